// The conversion preview window over the main window during a conversion with
// "显示转换预览" checked, taken from a real X server into OUTPUT_FOLDER/previewer.png.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <clocale>
#include <cstdio>
#include <functional>
#include <string>

#include "app/main_app.h"
#include "app/qt_main_thread.h"
#include "app/shots/shot_kit.h"
#include "app/skin.h"
#include "app/video_item_frm.h"
#include "app/video_list_frm.h"
#include "profiles/data_adapter.h"
#include "profiles/entities.h"
#include "support/media.h"

namespace {

using zv::shots::ProfileNamed;
using zv::shots::SpinUntil;

// Converts a 30 second clip with the preview switched on, waits until the preview is visible and
// the row's progress has reached 20, pauses, and grabs the part of the screen that holds both
// windows. PreviewWindow finds the preview by object name among the visible top-level widgets and
// gives null when there is none. It is asked again after each stretch of event handling, because
// the preview goes with its task.
QWidget* PreviewWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "TPreviewer" && w->isVisible()) return w;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return zv::shots::Usage(argv[0]);
    QApplication app(argc, argv);
    const QString out = zv::shots::SetUp(app, argv[1]);

    zv::test::TempDir dir;
    const QString file = QString::fromStdString(
        zv::test::MakeMedia(dir.file("旅行记录.mp4"), zv::shots::CameraClip(30.0, 480, 270)));

    zv::TMainApp window(zv::shots::ShippedAdapter(dir));
    zv::shots::UseShotSkin(app);
    window.move(20, 20);
    if (!zv::shots::ShowExposed(window)) return 1;

    window.AddPaths({file});
    if (!SpinUntil(
            [&] { return window.List()->PendingFiles() == 0 && window.List()->RowCount() == 1; }))
        return 1;
    window.actSelectAll->trigger();
    const zv::TProfile* profile = ProfileNamed(window.Adapter(), "AVI");
    if (!profile) return 1;
    window.Adapter().ChooseProfile(profile);
    window.PreviewItem()->trigger();
    window.actConvert->trigger();
    if (!window.ListConverting()) return 1;

    QWidget* preview = nullptr;
    // Ends when the preview is up with progress at 20 or more, when the conversion is over, or at
    // the two minute limit. The result isn't used: the check below tells these cases apart from
    // preview and the list's state.
    SpinUntil([&] {
        preview = PreviewWindow();
        return (preview && window.List()->Row(0)->sprgrsbrCvt()->value() >= 20) ||
               !window.ListConverting();
    });
    if (!preview || !window.ListConverting()) {
        std::fprintf(stderr, "no preview window during the conversion\n");
        return 1;
    }
    // Held while the picture is taken: the conversion of this small file is quick,
    // and the window goes with its task.
    window.actCvtPause->trigger();
    // The condition is never true, so this handles events for the full 300 ms, in which the pause
    // can take effect and a preview that was about to close can go.
    SpinUntil([] { return false; }, 300);
    // Looked up anew, since the widget found before the pause may have been deleted while events
    // ran.
    preview = PreviewWindow();
    if (!preview) {
        std::fprintf(stderr, "the conversion ended before the picture was taken\n");
        return 1;
    }
    // The smallest rectangle around both frames: 1000x700 at (20,20) and 400x300 at (900,600) give
    // 1280x880 at (20,20). Window 0 below stands for the whole screen, so the windows appear
    // stacked as they are there.
    const QRect r = window.frameGeometry().united(preview->frameGeometry());
    QPixmap shot = window.screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    const QString path = out + "/previewer.png";
    const bool ok = !shot.isNull() && shot.save(path, "PNG");
    std::printf("%s %s (%dx%d), preview \"%s\" %dx%d\n", ok ? "saved" : "FAILED", qPrintable(path),
                shot.width(), shot.height(), qPrintable(preview->windowTitle()), preview->width(),
                preview->height());
    // The rest of the conversion, so that the program ends as a user's would.
    window.actCvtPause->trigger();
    // The second trigger of the pause action lets the conversion run on. Without it this wait
    // would last until its limit.
    SpinUntil([&] { return !window.ListConverting(); });
    return ok ? 0 : 1;
}
