// What the screenshot programs share: waiting on the event loop, grabbing a
// window off the screen, finding a shipped profile.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>

#include "profiles/data_adapter.h"
#include "profiles/entities.h"

namespace zv::shots {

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
