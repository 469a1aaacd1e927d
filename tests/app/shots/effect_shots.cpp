// Drives the effects editor on a real X server as a user would and saves a
// picture of each page: the clip marked on a paused source, the crop box
// dragged over the playing picture, a watermark text in its font at the
// scale the output frame has over the shown picture.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QWindow>
#include <clocale>
#include <cstdio>
#include <functional>
#include <string>

#include "app/effect_form.h"
#include "app/main_app.h"
#include "app/qt_main_thread.h"
#include "app/shots/shot_kit.h"
#include "app/skin.h"
#include "app/video_item_frm.h"
#include "app/video_list_frm.h"
#include "item/media_item.h"
#include "player/player.h"
#include "profiles/data_adapter.h"
#include "support/media.h"

namespace {

using zv::shots::SaveScreen;
using zv::shots::Settle;
using zv::shots::ShowExposed;
using zv::shots::SpinUntil;

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void Drag(QWidget* box, QPoint from, QPoint to) {
    Mouse(box, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Mouse(box, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(box, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return zv::shots::Usage(argv[0]);
    QApplication app(argc, argv);
    const QString out = zv::shots::SetUp(app, argv[1]);

    zv::test::TempDir dir;
    auto spec = zv::shots::CameraClip(12.0, 640, 360);
    spec.video->options = {{"g", "25"}};  // a key frame each second: seeks land near
    const std::string file = zv::test::MakeMedia(dir.file("旅行记录.mp4"), spec);

    zv::TMainApp window(zv::shots::ShippedAdapter(dir));
    zv::shots::UseShotSkin(app);
    window.move(20, 20);
    if (!ShowExposed(window)) return 1;
    zv::TVidoeItemFrm* row = zv::shots::AddAndSelect(window, file);
    if (!row) return 1;

    int failures = 0;
    zv::TEffectForm form(&window.Adapter(), &row->Item(), zv::TEffectEditor::pgClip, &window);
    if (!ShowExposed(form)) return 1;
    const zv::TTimeBar& bar = form.Editor().Bar();
    if (bar.Duration() <= 0) return 1;
    auto at = [&](int64_t t) {
        return static_cast<int>((t * bar.Maximum() + bar.Duration() - 1) / bar.Duration());
    };

    // Clip: marks at 2 s and 7 s, the picture held at about 4 s.
    Settle(600);
    form.strckbrProcess->setValue(at(2'000'000));
    form.btnSetBegin->click();
    form.strckbrProcess->setValue(at(7'000'000));
    form.btnSetEnd->click();
    form.strckbrProcess->setValue(at(4'000'000));
    Settle(800);
    form.btnPlayPause->click();  // pause
    failures += !SaveScreen(&form, out + "/effect_clip.png");
    form.btnPlayPause->click();  // play on

    // Crop: the box made smaller by its corners, then moved, over the playing picture.
    form.pgcEffects->setCurrentIndex(zv::TEffectEditor::pgCrop);
    Drag(form.pbPreview, {1, 1}, {40, 32});
    QRect box = form.pbPreview->geometry();
    Drag(form.pbPreview, {box.width() - 2, box.height() - 2},
         {box.width() - 40, box.height() - 30});
    Drag(form.pbPreview, {120, 100}, {110, 104});
    Settle(800);
    // Caught while the box is dragged on: the dotted outline shows where it goes.
    Mouse(form.pbPreview, QEvent::MouseButtonPress, {120, 100}, Qt::LeftButton, Qt::LeftButton);
    Mouse(form.pbPreview, QEvent::MouseMove, {150, 80}, Qt::NoButton, Qt::LeftButton);
    failures += !SaveScreen(&form, out + "/effect_crop.png");
    Mouse(form.pbPreview, QEvent::MouseButtonRelease, {150, 80}, Qt::LeftButton, Qt::NoButton);

    // Watermark: a text in a font and colour of the user's choice.
    form.pgcEffects->setCurrentIndex(zv::TEffectEditor::pgWatermark);
    form.editWMContent->setText(QStringLiteral("Zentrava 水印"));
    form.editWRLeft->setValue(10);
    form.editWRTop->setValue(80);
    form.FontDialog = [](const std::optional<zv::TWmFont>&, zv::TWmFont& chosen) {
        chosen = zv::TWmFont{"Noto Sans CJK SC", 28, 0x00D7FF, zv::fsBold};  // gold
        return true;
    };
    form.btnWMFont->click();
    Settle(800);
    failures += !SaveScreen(&form, out + "/effect_watermark.png");
    form.btnAllEffect->click();
    window.List()->UpdateEffectButton();
    Settle(200);
    // Crop on a portrait phone clip: the box and masks lie on the picture between its bars.
    auto tall = zv::test::VideoAudio(6.0, "libx264", "aac");
    tall.video->width = 360;
    tall.video->height = 640;
    const std::string tallFile = zv::test::MakeMedia(dir.file("竖屏.mp4"), tall);
    window.AddPaths({QString::fromStdString(tallFile)});
    if (!SpinUntil([&] { return window.List()->RowCount() == 2; })) return 1;
    zv::TVidoeItemFrm* tallRow = window.List()->Row(1);
    window.List()->Select(tallRow->ItemName(), false, false);
    {
        zv::TEffectForm crop(&window.Adapter(), &tallRow->Item(), zv::TEffectEditor::pgCrop,
                             &window);
        crop.show();
        if (!SpinUntil([&] { return crop.windowHandle() && crop.windowHandle()->isExposed(); }))
            return 1;
        Settle(800);
        Drag(crop.pbPreview, {1, 1}, {16, 30});
        QRect b = crop.pbPreview->geometry();
        Drag(crop.pbPreview, {b.width() - 2, b.height() - 2}, {b.width() - 14, b.height() - 40});
        Settle(800);
        failures += !SaveScreen(&crop, out + "/effect_crop_portrait.png");
    }
    // Crop on a 16:9 DVD picture (720x576, pixels 64:45 wide): shown and cropped at 16:9.
    auto dvd = zv::test::VideoAudio(6.0, "libx264", "aac");
    dvd.video->width = 720;
    dvd.video->height = 576;
    dvd.video->sarNum = 64;
    dvd.video->sarDen = 45;
    const std::string dvdFile = zv::test::MakeMedia(dir.file("宽银幕.mp4"), dvd);
    window.AddPaths({QString::fromStdString(dvdFile)});
    if (!SpinUntil([&] { return window.List()->RowCount() == 3; })) return 1;
    zv::TVidoeItemFrm* dvdRow = window.List()->Row(2);
    window.List()->Select(dvdRow->ItemName(), false, false);
    {
        zv::TEffectForm crop(&window.Adapter(), &dvdRow->Item(), zv::TEffectEditor::pgCrop,
                             &window);
        crop.show();
        if (!SpinUntil([&] { return crop.windowHandle() && crop.windowHandle()->isExposed(); }))
            return 1;
        Settle(800);
        Drag(crop.pbPreview, {1, 1}, {36, 22});
        QRect b = crop.pbPreview->geometry();
        Drag(crop.pbPreview, {b.width() - 2, b.height() - 2}, {b.width() - 34, b.height() - 20});
        Settle(800);
        failures += !SaveScreen(&crop, out + "/effect_crop_anamorphic.png");
    }
    std::printf("effects: clip %s, crop %s, watermark %s; effect button \"%s\"\n",
                row->Info().Clip && row->Info().Clip->Enabled ? "yes" : "no",
                row->Info().Crop ? "yes" : "no", row->Info().Watermark ? "yes" : "no",
                qPrintable(row->btnPopupEffect()->toolTip()));
    return failures == 0 ? 0 : 1;
}
