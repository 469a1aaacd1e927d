// What the screenshot programs share: their start, waiting on the event loop,
// the main window shown on the shipped catalog, grabbing a window off the
// screen, finding a shipped profile.
#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "app/main_app.h"
#include "app/qt_main_thread.h"
#include "app/skin.h"
#include "app/video_item_frm.h"
#include "app/video_list_frm.h"
#include "profiles/data_adapter.h"
#include "profiles/entities.h"
#include "support/media.h"

namespace zv::shots {

inline int Usage(const char* program) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", program);
    return 2;
}

// After the program's QApplication: numbers in the C locale, main-thread calls,
// the interface font and the media libraries. The output folder (made when
// missing), absolute.
inline QString SetUp(QApplication& app, const char* folder) {
    std::setlocale(LC_NUMERIC, "C");
    InstallQtMainThreadBackend();
    UseInterfaceFont(app);
    const QString out = QDir(QString::fromLocal8Bit(folder)).absolutePath();
    QDir().mkpath(out);
    test::LoadLibraries();
    return out;
}

inline bool SpinUntil(const std::function<bool()>& done, int limitMs = 120000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

inline void Settle(int ms = 400) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Shows w and waits until the server has put it on the screen.
inline bool ShowExposed(QWidget& w) {
    w.show();
    return SpinUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed(); });
}

// The shipped catalog, its outputs into dir's "Video Converter".
inline std::unique_ptr<TPfDataAdapter> ShippedAdapter(const test::TempDir& dir) {
    auto adapter = std::make_unique<TPfDataAdapter>(DefaultAppDir());
    adapter->SetOutputDir(dir.file("Video Converter"));
    return adapter;
}

// The skin the README's pictures show.
inline void UseShotSkin(QApplication& app) {
    ActivateSkin(app, QString::fromStdString(DefaultAppDir() + "Skin"), QStringLiteral("Fashion"));
}

// A clip as a camera gives it: H.264 and AAC in the given size.
inline test::MediaSpec CameraClip(double seconds, int width, int height) {
    test::MediaSpec spec = test::VideoAudio(seconds, "libx264", "aac");
    spec.video->width = width;
    spec.video->height = height;
    return spec;
}

// Adds file to the window's empty list and selects its row once it is there;
// null when the row never comes.
inline TVidoeItemFrm* AddAndSelect(TMainApp& window, const std::string& file) {
    window.AddPaths({QString::fromStdString(file)});
    if (!SpinUntil([&] { return window.List()->RowCount() == 1; })) return nullptr;
    TVidoeItemFrm* row = window.List()->Row(0);
    window.List()->Select(row->ItemName(), false, false);
    return row;
}

// What the screen shows over the widget's area, popups included.
inline bool SaveScreen(QWidget* w, const QString& path) {
    Settle();
    QRect r = w->frameGeometry();
    QPixmap shot = w->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    bool ok = !shot.isNull() && shot.save(path, "PNG");
    std::printf("%s %s (%dx%d)\n", ok ? "saved" : "FAILED", qPrintable(path), shot.width(),
                shot.height());
    return ok;
}

// The first shipped profile whose full name starts with prefix.
inline const TProfile* ProfileNamed(TPfDataAdapter& adapter, const std::string& prefix) {
    for (const auto& c : adapter.General().Catalogs)
        for (const auto& p : c.Adp->Profiles)
            if (p->FullName.rfind(prefix, 0) == 0) return p.get();
    return nullptr;
}

}  // namespace zv::shots
