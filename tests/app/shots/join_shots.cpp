// The pictures of joined rows, further profiles and the settings dialog, on
// a real X server (scripts/screenshot-join): three phone and camera clips
// joined into one row, a concert with an MP4 and an MP3 of it, and 系统设置.
#include <QApplication>
#include <QWindow>
#include <cstdio>
#include <memory>
#include <string>

#include "app/main_app.h"
#include "app/settings_form.h"
#include "app/shots/shot_kit.h"
#include "app/video_item_frm.h"
#include "app/video_list_frm.h"
#include "item/app_settings.h"
#include "profiles/data_adapter.h"
#include "support/media.h"

// Makes four clips, loads them into a shown main window, joins the first three into one row, gives
// the fourth a second profile and grabs three pictures from the screen. The steps share the
// window, its list and its adapter, and work on the selection and row order left by the step
// before, so they can't be reordered. A step that doesn't come about ends the program at once with
// 1, while failed pictures are counted and the count is the exit status.
int main(int argc, char** argv) {
    if (argc < 2) return zv::shots::Usage(argv[0]);
    QApplication app(argc, argv);
    const QString out = zv::shots::SetUp(app, argv[1]);
    using zv::shots::SpinUntil;

    zv::test::TempDir dir;
    // The order is used below: the first three clips are joined, the fourth is the concert. The
    // three differ in frame size, sample rate or channels, and the second stands upright
    // (360x640).
    struct TClip {
        const char* name;
        double seconds;
        int width, height, fps, rate, channels;
    } clips[] = {{"手机片段_早晨.mp4", 8.0, 640, 360, 30, 48000, 2},
                 {"手机片段_午后.mp4", 11.0, 360, 640, 30, 44100, 2},
                 {"相机片段_黄昏.mov", 6.5, 720, 480, 25, 32000, 1},
                 {"音乐会现场.mkv", 14.0, 640, 360, 25, 48000, 2}};
    std::vector<std::string> files;
    for (const TClip& c : clips) {
        zv::test::MediaSpec spec;
        spec.seconds = c.seconds;
        spec.video = zv::test::Video("libx264", c.width, c.height, c.fps);
        spec.audio.push_back(zv::test::Audio("aac", c.rate, c.channels));
        files.push_back(zv::test::MakeMedia(dir.file(c.name), spec));
    }

    zv::TMainApp window(zv::shots::ShippedAdapter(dir));
    window.UseSettings(QString::fromStdString(dir.file("config/zentrava/settings.conf")));
    window.move(20, 20);
    if (!zv::shots::ShowExposed(window)) return 1;
    zv::TVideoListFrm& list = *window.List();
    // One file at a time, each waited for, so that row i is clip i. For i = 2 the wait ends when
    // nothing is pending and the list has 3 rows.
    for (size_t i = 0; i < files.size(); ++i) {
        window.AddPaths({QString::fromStdString(files[i])});
        if (!SpinUntil([&] { return list.PendingFiles() == 0 && list.RowCount() == int(i) + 1; }))
            return 1;
    }
    const zv::TProfile* mp4 = zv::shots::ProfileNamed(window.Adapter(), "MP4 视频 (H.264");
    const zv::TProfile* mp3 = zv::shots::ProfileNamed(window.Adapter(), "MP3 音频");
    if (!mp4 || !mp3) return 1;

    // The three clips, joined with the MP4 profile.
    list.Select(list.Row(0)->ItemName(), false, false);
    list.Select(list.Row(1)->ItemName(), true, false);
    list.Select(list.Row(2)->ItemName(), true, false);
    window.SetChooserFromRow(false);
    window.Adapter().ChooseProfile(mp4);
    window.actChain->trigger();
    // Three of the four rows became one, so 4 - 3 + 1 = 2 must be left. The concert is then at
    // index 1, where the next step takes it.
    if (list.RowCount() != 2) return 1;

    // The concert: an MP4 and an MP3 of it in one pass.
    zv::TVidoeItemFrm* concert = list.Row(1);
    list.Select(concert->ItemName(), false, false);
    window.Adapter().ChooseProfile(mp4);
    if (!list.AddExtraProfile(concert, mp3)) return 1;

    int failures = 0;
    list.Select(list.Row(0)->ItemName(), false, false);
    failures += !zv::shots::SaveScreen(&window, out + "/main_joined.png");
    list.Select(concert->ItemName(), false, false);
    failures += !zv::shots::SaveScreen(&window, out + "/main_two_profiles.png");

    // The form has window as its parent but lives on the stack. Declared after window, it is
    // destroyed first and leaves its parent's children, so window doesn't delete it a second time.
    zv::TSettingsForm form(window.Settings(), zv::TMainApp::SkinNames(), list.AutoJobs(),
                           QString::fromStdString(zv::DefaultOutputDir()), &window);
    form.show();
    // move() sets the top left corner, so half the form's size is taken off the window's centre.
    form.move(window.frameGeometry().center() - form.rect().center());
    // The handle is null until the native window exists, so it is tested before isExposed().
    if (!SpinUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }))
        return 1;
    failures += !zv::shots::SaveScreen(&form, out + "/settings.png");
    form.close();
    return failures;
}
