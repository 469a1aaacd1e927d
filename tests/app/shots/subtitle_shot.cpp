// The effects editor's "字幕" page on a real X server: a Chinese subtitle file
// in GBK chosen as a user would, burnt, its look laid over the paused preview.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QWindow>
#include <cstdio>
#include <string>

#include "app/effect_form.h"
#include "app/main_app.h"
#include "app/shots/shot_kit.h"
#include "app/subtitle_page_frm.h"
#include "app/video_item_frm.h"
#include "app/video_list_frm.h"
#include "item/media_item.h"
#include "profiles/data_adapter.h"
#include "support/media.h"

using zv::shots::SaveScreen;
using zv::shots::Settle;
using zv::shots::ShowExposed;
using zv::shots::SpinUntil;

// Makes a clip and a subtitle file, opens the effects editor on its subtitle page for the clip's
// row, chooses the file, sets the size and seeks to 3 seconds, where the text is shown. Once the
// text for that time is ready, it pauses and grabs the editor. The OK button is pressed only
// afterwards, and the row's subtitle settings are then printed. The exit status depends on the
// picture alone.
int main(int argc, char** argv) {
    if (argc < 2) return zv::shots::Usage(argv[0]);
    QApplication app(argc, argv);
    const QString out = zv::shots::SetUp(app, argv[1]);

    zv::test::TempDir dir;
    auto spec = zv::shots::CameraClip(10.0, 640, 360);
    // A key frame at least every 25 frames, so that the seek below finds one close to its target.
    spec.video->options = {{"g", "25"}};
    const std::string file = zv::test::MakeMedia(dir.file("海边的夏天.mp4"), spec);
    // As such files are often downloaded: in GBK ("今晚的月亮真圆啊 / 我们一起去海边看看吧").
    const std::string srt = zv::test::MakeTextFile(
        dir.file("海边的夏天.chs.srt"),
        "1\n00:00:01,000 --> 00:00:08,000\n"
        "\xbd\xf1\xcd\xed\xb5\xc4\xd4\xc2\xc1\xc1\xd5\xe6\xd4\xb2\xb0\xa1\n"
        "\xce\xd2\xc3\xc7\xd2\xbb\xc6\xf0\xc8\xa5\xba\xa3\xb1\xdf\xbf\xb4\xbf\xb4\xb0\xc9\n");

    zv::TMainApp window(zv::shots::ShippedAdapter(dir));
    zv::shots::UseShotSkin(app);
    window.move(20, 20);
    if (!ShowExposed(window)) return 1;
    zv::TVidoeItemFrm* row = zv::shots::AddAndSelect(window, file);
    if (!row) return 1;

    zv::TEffectForm form(&window.Adapter(), &row->Item(), zv::TEffectEditor::pgSubtitle, &window);
    if (!ShowExposed(form)) return 1;
    const zv::TTimeBar& bar = form.Editor().Bar();
    // The duration is a divisor in the seek below, so it has to be known first.
    if (!SpinUntil([&] { return bar.Duration() > 0; })) return 1;
    zv::TSubtitlePageFrm* page = form.frmSubtitle;
    // Stands in for the file dialog and must be set before the click, which would otherwise wait
    // for someone to answer.
    page->FileDialog = [&] { return QString::fromStdString(srt); };
    page->btnSubFile->click();
    page->editSubSize->setValue(30);
    Settle(300);
    // Turns 3 seconds, in microseconds, into a slider position. With a maximum of 1000 and a 10
    // second clip, 3,000,000 * 1000 / 10,000,000 = 300. The LL keeps the product in 64 bits, as
    // 3,000,000,000 is already too large for a 32-bit int.
    form.strckbrProcess->setValue(static_cast<int>(3'000'000LL * bar.Maximum() / bar.Duration()));
    // The look may be null at first, may be blank, or may belong to a time before the seek, so all
    // three are ruled out.
    if (!SpinUntil([&] {
            const zv::TSubtitleLook* look = form.Editor().Subtitles().Look();
            return look && !look->Blank() && look->Time() >= 3'000'000;
        }))
        return 1;
    Settle(400);
    form.btnPlayPause->click();  // pause on the picture with the text
    Settle(600);
    const bool ok = SaveScreen(&form, out + "/effect_subtitle.png");
    page->sbtbtnSubOK->click();
    std::printf("subtitles: %s, burnt %s, size %d\n", row->Info().Subtitles.File.c_str(),
                row->Info().Subtitles.BurnFile ? "yes" : "no", row->Info().Subtitles.FontSize);
    return ok ? 0 : 1;
}
