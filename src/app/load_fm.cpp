/*
 * A frameless splash window, centred on the primary screen, that stretches a picture file over
 * itself or, when none can be read, paints a plain panel with the program's name. The picture is
 * loaded anew at each paint, so the constructor checks the path before the first one. FadeOut ends
 * the window's life: it hides and deletes itself, so it must be made with new and not be used
 * afterwards.
 */
#include "app/load_fm.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSvgRenderer>

#include "runtime/media_utils.h"

namespace zv {

TLoadFm::TLoadFm(const QString& picturePath, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picturePath_(picturePath) {
    setObjectName(QStringLiteral("TLoadFm"));
    setFixedSize(kWidth, kHeight);
    // A pipe in its place would block the painting for ever: the drawn picture then.
    if (SpecialFileError(QFile::encodeName(picturePath_).toStdString()) != 0) picturePath_.clear();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

void TLoadFm::FadeOut() {
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        hide();
        deleteLater();
    });
    fade->start();
}

void TLoadFm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An .svg that does not load is not tried as a bitmap; it falls through to the drawn panel.
    if (picturePath_.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer svg(picturePath_);
        if (svg.isValid()) {
            svg.render(&p, rect());
            return;
        }
    } else if (QImage img(picturePath_); !img.isNull()) {
        p.drawImage(rect(), img);
        return;
    }
    p.fillRect(rect(), QColor(0x2b, 0x6c, 0xb0));
    p.setPen(Qt::white);
    QFont f = font();
    f.setPixelSize(28);
    p.setFont(f);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Zentrava 2.0.1"));
}

}  // namespace zv
