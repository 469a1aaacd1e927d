// zentrava: the desktop application.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/desktop_signals.h"
#include "app/list_store.h"
#include "app/load_fm.h"
#include "app/main_app.h"
#include "app/qt_main_thread.h"
#include "app/qt_translations.h"
#include "app/skin.h"
#include "item/app_settings.h"
#include "profiles/data_adapter.h"

namespace {

// One non-empty variable is enough; a variable set to nothing counts as unset. QT_QPA_PLATFORM is
// asked as well because a platform such as offscreen needs no display server.
bool HaveDisplay() {
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(var);
        if (v && *v) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication is made: its constructor aborts the process when it can open
    // no platform, and this text would not be seen.
    if (!HaveDisplay()) {
        std::printf(
            "zentrava: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
            "without one, use zentrava-cli:\n"
            "  zentrava-cli profiles                  list the conversion profiles\n"
            "  zentrava-cli info FILE                 show what a media file holds\n"
            "  zentrava-cli convert --help            convert files with a profile\n");
        return 0;
    }
    // On Unix the constructor takes over the user's locale, so the number format can be set back
    // only after it. With a decimal comma, "0.5" would be read as 0.
    QApplication app(argc, argv);
    // The engine and the libraries read "0.5" with the C locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("zentrava"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zentrava"));
    zv::InstallQtMainThreadBackend();
    zv::UseInterfaceFont(app);
    zv::UseQtTranslations(app);

    const QString appDir = QString::fromStdString(zv::DefaultAppDir());
    QApplication::setWindowIcon(
        QIcon(QDir(appDir).filePath(QStringLiteral("Resource/zentrava.svg"))));
    auto* splash = new zv::TLoadFm(QDir(appDir).filePath(QStringLiteral("Resource/splash.svg")));
    splash->show();
    // The event loop does not run yet, so the splash is painted at once, before the constructor
    // below keeps the thread busy.
    splash->repaint();
    QApplication::processEvents();

    std::unique_ptr<zv::TMainApp> window;
    try {
        window = std::make_unique<zv::TMainApp>(
            std::make_unique<zv::TPfDataAdapter>(appDir.toStdString()));
    } catch (const std::exception& e) {
        // FadeOut, which would delete the splash, is not reached on this path.
        delete splash;
        QMessageBox::critical(
            nullptr, QStringLiteral("Zentrava 2.0.1"),
            QStringLiteral("无法读取转换方案目录: ") + QString::fromUtf8(e.what()));
        return 1;
    }
    // The settings of the last run, the skin among them; then the list of
    // the last run comes back, and is kept from now on.
    window->UseSettings(QString::fromStdString(zv::AppSettingsFile()));
    window->KeepListIn(zv::ListStateFile());
    window->SetDesktopSignals(new zv::TDesktopSignals(QDBusConnection::sessionBus()));

    // Files named on the command line are added once the window is up.
    QStringList files;
    for (const QString& arg : QApplication::arguments().mid(1))
        if (!arg.startsWith('-')) files << arg;
    // With the window as context object the timer's call is dropped if the window is gone by then.
    QTimer::singleShot(1000, window.get(), [&window, splash, files] {
        if (QScreen* screen = window->screen()) {
            QRect area = screen->availableGeometry();
            window->adjustSize();
            // The window moves by the distance between the two centres: area centre (960, 540),
            // frame centre (400, 300) and position (0, 0) give (560, 240).
            window->move(area.center() - window->frameGeometry().center() + window->pos());
        }
        window->show();
        splash->FadeOut();
        if (!files.isEmpty()) window->AddPaths(files);
    });
    int rc = app.exec();
    // Widgets have to be destroyed while the QApplication still exists.
    window.reset();
    return rc;
}
