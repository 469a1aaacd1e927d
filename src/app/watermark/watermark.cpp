#include "app/watermark/watermark.h"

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

#include "runtime/bitmap.h"

namespace zv {

bool EnsureTextRendering() {
    if (QGuiApplication::instance()) return true;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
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
    // Lives until the process ends; tearing it down at exit buys nothing.
    auto* app = new QGuiApplication(argc, argv);
    qInstallMessageHandler(previous);
    // Qt took the user's locale; option values such as "0.5" are parsed the C way.
    std::setlocale(LC_NUMERIC, "C");
    return app != nullptr;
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

}  // namespace

TWatermarkDrawer::TWatermarkDrawer(const TWarterMarkEft& watermark)
    : impl_(std::make_unique<Impl>()) {
    impl_->wm = watermark;
    impl_->text = QString::fromUtf8(watermark.Text.c_str());
    if (!watermark.FontName.empty() && watermark.FontSize != 0) {
        uint32_t c = watermark.FontColor;
        impl_->color = QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        impl_->font = QFont(QString::fromUtf8(watermark.FontName.c_str()));
        impl_->font.setPixelSize(
            PointsToPixels(watermark.FontSize < 0 ? -watermark.FontSize : watermark.FontSize));
        impl_->font.setBold(watermark.FontStyle & fsBold);
        impl_->font.setItalic(watermark.FontStyle & fsItalic);
        impl_->font.setUnderline(watermark.FontStyle & fsUnderline);
        impl_->font.setStrikeOut(watermark.FontStyle & fsStrikeOut);
    } else {
        impl_->color = QColor(255, 255, 255);
        impl_->font = QFont(QStringLiteral("Tahoma"));
        impl_->font.setPixelSize(PointsToPixels(18));
        impl_->font.setBold(true);
    }
    // Resolves the face now, on this thread, rather than on the first frame.
    QFontMetrics metrics(impl_->font);
    (void)metrics.height();
}

TWatermarkDrawer::~TWatermarkDrawer() = default;

bool TWatermarkDrawer::Active() const { return impl_->wm.Enabled && !impl_->text.isEmpty(); }

bool TWatermarkDrawer::Draw(TBitmap& bitmap) const {
    if (!Active() || bitmap.Width() <= 0 || bitmap.Height() <= 0) return false;
    QImage::Format format;
    QColor color = impl_->color;
    switch (bitmap.Format()) {
        case TPixelBits::pf24bit:
            format = QImage::Format_BGR888;
            break;
        case TPixelBits::pf32bit:
            format = QImage::Format_RGB32;
            break;
        // The 16-bit layouts keep blue in the high bits, Qt's keep red there.
        case TPixelBits::pf16bit:
            format = QImage::Format_RGB16;
            color = QColor(color.blue(), color.green(), color.red());
            break;
        case TPixelBits::pf15bit:
            format = QImage::Format_RGB555;
            color = QColor(color.blue(), color.green(), color.red());
            break;
        default:
            return false;
    }
    QImage image(bitmap.Data(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), format);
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

}  // namespace zv
