// A muted volume bar looks faded, so it does not pass for the live one (a
// disabled bar under the skins looks nearly the same as an enabled one).
#pragma once

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace zv {

inline void ShowMuted(QWidget* volumeBar, bool muted) {
    auto* faded = qobject_cast<QGraphicsOpacityEffect*>(volumeBar->graphicsEffect());
    if (muted && !faded) {
        faded = new QGraphicsOpacityEffect(volumeBar);
        faded->setOpacity(0.35);
        volumeBar->setGraphicsEffect(faded);  // the bar owns it
    } else if (!muted && faded) {
        volumeBar->setGraphicsEffect(nullptr);
    }
}

}  // namespace zv
