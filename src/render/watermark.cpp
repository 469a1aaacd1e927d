#include "render/watermark.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <clocale>
#include <cstdio>

#include "render/bitmap_image.h"
#include "render/watermark_font.h"
#include "runtime/bitmap.h"

namespace zv {

namespace {

// The application object EnsureTextRendering made, if any (main thread only).
QGuiApplication* g_made = nullptr;

}  // namespace

bool EnsureTextRendering() {
    if (QGuiApplication::instance()) return true;
    // A display is never needed to draw into frames, and a display that is set
    // but not reachable would abort the process.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "zentrava";
    static char* argv[] = {name, nullptr};
    // Start-up notes of Qt (a missing runtime folder and the like) are no
    // business of a conversion.
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            if (type != QtDebugMsg && type != QtInfoMsg && type != QtWarningMsg)
                std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
        });
    g_made = new QGuiApplication(argc, argv);
    qInstallMessageHandler(previous);
    // Qt took the user's locale; option values such as "0.5" are parsed the C way.
    std::setlocale(LC_NUMERIC, "C");
    return true;
}

void EndTextRendering() {
    // Qt frees its font caches (and fontconfig's patterns) only with the application.
    delete g_made;
    g_made = nullptr;
}

struct TWatermarkDrawer::Impl {
    TWarterMarkEft wm;
    QFont font;
    QColor color;
    QString text;
};

namespace {

// Screen points at 96 dots per inch, as on the desktop the font sizes come from.
int PointsToPixels(int points) { return points * 96 / 72; }

bool HasFont(const TWarterMarkEft& w) { return !w.FontName.empty() && w.FontSize != 0; }

}  // namespace

QFont WatermarkFont(const TWarterMarkEft& watermark) {
    if (!HasFont(watermark)) {
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(PointsToPixels(18));
        font.setBold(true);
        return font;
    }
    QFont font(QString::fromUtf8(watermark.FontName.c_str()));
    font.setPixelSize(
        PointsToPixels(watermark.FontSize < 0 ? -watermark.FontSize : watermark.FontSize));
    font.setBold(watermark.FontStyle & fsBold);
    font.setItalic(watermark.FontStyle & fsItalic);
    font.setUnderline(watermark.FontStyle & fsUnderline);
    font.setStrikeOut(watermark.FontStyle & fsStrikeOut);
    return font;
}

QColor WatermarkColor(const TWarterMarkEft& watermark) {
    if (!HasFont(watermark)) return QColor(255, 255, 255);
    const uint32_t c = watermark.FontColor;
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TWatermarkDrawer::TWatermarkDrawer(const TWarterMarkEft& watermark)
    : impl_(std::make_unique<Impl>()) {
    impl_->wm = watermark;
    impl_->text = QString::fromUtf8(watermark.Text.c_str());
    impl_->font = WatermarkFont(watermark);
    impl_->color = WatermarkColor(watermark);
    // Resolves the face now, on this thread, rather than on the first frame.
    QFontMetrics metrics(impl_->font);
    (void)metrics.height();
}

TWatermarkDrawer::~TWatermarkDrawer() = default;

bool TWatermarkDrawer::Active() const { return impl_->wm.Enabled && !impl_->text.isEmpty(); }

bool TWatermarkDrawer::Draw(TBitmap& bitmap) const {
    if (!Active() || bitmap.Width() <= 0 || bitmap.Height() <= 0) return false;
    TBitmapImage view = BitmapImageView(bitmap);
    if (view.Image.isNull()) return false;
    QImage& image = view.Image;
    QColor color = view.ViewColor(impl_->color);
    TPoint at = WatermarkPosition(impl_->wm, bitmap.Width(), bitmap.Height());
    QPainter painter(&image);
    painter.setFont(impl_->font);
    painter.setPen(color);
    // Letters only: no background box behind the text.
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(
        QRect(at.X, at.Y, std::max(1, bitmap.Width() - at.X), std::max(1, bitmap.Height() - at.Y)),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, impl_->text);
    return true;
}

TWatermarkDrawerFactory WatermarkDrawerFactory() {
    return [](const TWarterMarkEft& wm) -> std::unique_ptr<IWatermarkDrawer> {
        return std::make_unique<TWatermarkDrawer>(wm);
    };
}

}  // namespace zv
