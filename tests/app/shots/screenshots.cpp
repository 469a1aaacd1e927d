// Drives the application on a real X server as a user would and saves the
// pictures of the README: the main window empty, with items, converting and
// finished, the profile chooser and the detail window, a row's context menu,
// the toolbar, a file dialog in Chinese and the list restored after a restart.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app/main_app.h"
#include "app/qt_main_thread.h"
#include "app/qt_translations.h"
#include "app/shots/shot_kit.h"
#include "app/skin.h"
#include "app/video_item_frm.h"
#include "app/video_list_frm.h"
#include "profiles/data_adapter.h"
#include "profiles/entities.h"
#include "profiles/ui/float_convert_form.h"
#include "support/media.h"

namespace {

using zv::shots::ProfileNamed;
using zv::shots::SaveScreen;
using zv::shots::Settle;
using zv::shots::SpinUntil;

using zv::TMainApp;

}  // namespace

// Runs one session from an empty window to a finished conversion and takes a picture at each
// stage, then destroys the window and opens a second one on the same list file. Files, selection,
// chosen profile and conversion state carry over from stage to stage, so the order is fixed. A
// stage that can't be reached returns 1 at once, while a failed picture is only counted and the
// run goes on. The exit status is 0 only when no picture failed and the window's title and client
// size are the expected ones.
int main(int argc, char** argv) {
    if (argc < 2) return zv::shots::Usage(argv[0]);
    QApplication app(argc, argv);
    const QString out = zv::shots::SetUp(app, argv[1]);
    zv::UseQtTranslations(app);

    zv::test::TempDir dir;
    QStringList files;
    for (const char* name : {"旅行记录.mp4", "会议录像.mkv", "产品演示.avi"}) {
        files << QString::fromStdString(
            zv::test::MakeMedia(dir.file(name), zv::shots::CameraClip(12.0, 640, 360)));
    }

    // Held by pointer so that it can be destroyed before the end of main, ahead of the second
    // window. The reference window must not be used after that reset.
    auto window_ = std::make_unique<zv::TMainApp>(zv::shots::ShippedAdapter(dir));
    zv::TMainApp& window = *window_;
    const QString keptFile = QString::fromStdString(dir.file("state/zentrava/list.json"));
    // The list file is in the temporary folder, and the second window is given the same path.
    window.KeepListIn(keptFile);
    zv::shots::UseShotSkin(app);
    window.move(20, 20);
    if (!zv::shots::ShowExposed(window)) return 1;
    // Copied now, since the first window is gone when the size is compared at the end.
    const QSize client = window.centralWidget()->size();
    std::printf("window \"%s\", client area %dx%d\n", qPrintable(window.windowTitle()),
                client.width(), client.height());
    int failures = 0;
    failures += !SaveScreen(&window, out + "/main_empty.png");

    window.AddPaths(files);
    if (!SpinUntil(
            [&] { return window.List()->PendingFiles() == 0 && window.List()->RowCount() == 3; }))
        return 1;
    window.actSelectAll->trigger();
    failures += !SaveScreen(&window, out + "/main_items.png");

    const zv::TProfile* profile = ProfileNamed(window.Adapter(), "AVI");
    if (!profile) return 1;
    window.SetChooserFromRow(false);
    window.actPopupCvtWnd->trigger();
    if (zv::TFloatConvertForm* chooser = window.Chooser()) {
        // Hover the first category, then a profile, as the mouse would.
        Settle();
        QListWidget* cats = chooser->lstCatelog();
        // An empty list has no item 0 to point at. The move goes to the viewport because that is
        // the widget in which the list gets its mouse events and in which visualItemRect() is
        // measured.
        if (cats->count() > 0)
            QTest::mouseMove(cats->viewport(), cats->visualItemRect(cats->item(0)).center());
        // Lets the events of the first hover run before the profiles are read, so that the list is
        // looked at in its new state.
        Settle();
        QListWidget* profiles = chooser->lstProfiles();
        // Item 3 is the fourth, so at least four profiles are needed. With fewer the picture is
        // taken without this hover.
        if (profiles->count() > 3)
            QTest::mouseMove(profiles->viewport(),
                             profiles->visualItemRect(profiles->item(3)).center());
    }
    failures += !SaveScreen(&window, out + "/chooser.png");
    // A click on the hovered profile chooses it and hides the chooser.
    if (zv::TFloatConvertForm* chooser = window.Chooser()) {
        QListWidget* profiles = chooser->lstProfiles();
        // Clicks only when the current row is the wanted profile; currentRow() is -1 when there is
        // none. Otherwise the chooser stays visible, and the branch below hides it and sets the
        // profile on the adapter directly.
        if (profiles->currentRow() >= 0 && chooser->ProfileAt(profiles->currentRow()) == profile)
            QTest::mouseClick(profiles->viewport(), Qt::LeftButton, {},
                              profiles->visualItemRect(profiles->currentItem()).center());
        if (chooser->isVisible()) {
            chooser->hide();
            window.Adapter().ChooseProfile(profile);
        }
    }
    Settle();

    window.SetDetailText(QString::fromStdString(window.List()->Row(0)->Info().InfoText));
    window.actItemProperty->trigger();
    failures += !SaveScreen(&window, out + "/detail.png");
    // Other windows left open would lie over the main window in the pictures that follow, as those
    // are grabbed from the screen.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &window && w->isVisible()) w->hide();

    window.actConvert->trigger();
    // No events are handled between the trigger and this check, so the conversion must count as
    // running by the time the action returns.
    if (!window.ListConverting()) return 1;
    // The first row a third of the way: the batch is still running, the last row waits.
    SpinUntil([&] { return window.List()->Row(0)->sprgrsbrCvt()->value() >= 30; });
    failures += !SaveScreen(&window, out + "/main_converting.png");
    if (!SpinUntil([&] { return !window.ListConverting(); })) return 1;
    failures += !SaveScreen(&window, out + "/main_finished.png");

    // The toolbar alone.
    {
        Settle();
        QWidget* bar = window.ToolBarHost();
        // The bar is a child widget, so its geometry is relative to its parent, while the grab
        // wants screen coordinates. A bar whose corner is at (20,80) on the screen gives r that
        // corner and the bar's own size.
        QRect r(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        QPixmap shot = bar->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
        const bool ok = !shot.isNull() && shot.save(out + "/toolbar.png", "PNG");
        std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(out + "/toolbar.png"));
        failures += !ok;
    }

    // A right click on the first row.
    {
        zv::TVidoeItemFrm* row = window.List()->Row(0);
        const QPoint at = row->rect().center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
        // sendEvent() returns when the handler is done, so the picture depends on a menu that
        // opens without waiting for a choice.
        QApplication::sendEvent(row, &click);
        failures += !SaveScreen(&window, out + "/context_menu.png");
        // An open popup would keep the mouse and keyboard and show up in the next picture.
        for (QMenu* m : window.findChildren<QMenu*>("pmRow")) m->close();
        Settle();
    }

    // Qt's own file dialog, in Chinese.
    {
        QFileDialog dialog(&window, QString(), dir.path().c_str());
        // Makes Qt draw the dialog itself, so that its texts come from the translations installed
        // at the start.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Filters are separated by ";;", so "A (*.x);;B (*.y)" leaves "A (*.x)".
        dialog.setNameFilter(zv::QtMediaFileFilter().split(";;").first());
        // show() returns at once, where exec() would hold the program until the dialog was
        // answered.
        dialog.show();
        dialog.move(window.pos() + QPoint(150, 100));
        failures += !SaveScreen(&window, out + "/file_dialog.png");
        dialog.hide();
    }

    // Closed and started again: the list comes back.
    window.SaveKept();
    window_.reset();
    zv::TMainApp again(zv::shots::ShippedAdapter(dir));
    again.move(20, 20);
    again.KeepListIn(keptFile);
    again.show();
    // Nothing pending could also be true of a list that is still empty, so the three rows are
    // asked for as well.
    if (!SpinUntil([&] {
            return again.windowHandle() && again.windowHandle()->isExposed() &&
                   again.List()->PendingRestores() == 0 && again.List()->RowCount() == 3;
        }))
        return 1;
    failures += !SaveScreen(&again, out + "/main_restored.png");
    return failures == 0 && again.windowTitle() == "Zentrava 2.0.1" && client == QSize(1199, 650)
               ? 0
               : 1;
}
