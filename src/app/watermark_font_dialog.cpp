/*
 * Runs a modal dialog that embeds Qt's font chooser above a colour row and its own Ok and Cancel
 * buttons. The start font and colour are unpacked into Qt types, edited there, and packed into the
 * caller's struct only after Ok. The colour is one local variable that the row's handlers change
 * by reference, so it must outlast the modal loop.
 */
#include "app/watermark_font_dialog.h"

#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdint>

#include "player/ui/ui_text.h"

namespace zv {

namespace {

// Colour values keep red in the low byte.
QColor ColorOf(uint32_t value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, value >> 16); }
// Packs red into bits 0-7, green into 8-15 and blue into 16-23, the reverse of ColorOf: red 255,
// green 128, blue 0 gives 255 + 128 * 256 = 33023.
uint32_t ValueOf(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
           static_cast<uint32_t>(c.blue()) << 16;
}

QFont FontOf(const TWmFont& f) {
    QFont font(U8(f.Name));
    if (f.Size > 0) font.setPointSize(f.Size);
    font.setBold(f.Style & fsBold);
    font.setItalic(f.Style & fsItalic);
    font.setUnderline(f.Style & fsUnderline);
    font.setStrikeOut(f.Style & fsStrikeOut);
    return font;
}

// The colour row: a swatch and the button that picks the colour.
void AddColorRow(QDialog& dialog, QHBoxLayout* row, QColor& color) {
    auto* swatch = new QLabel(&dialog);
    swatch->setFixedSize(40, 20);
    auto paintSwatch = [swatch, &color] {
        swatch->setStyleSheet(QString("background: %1; border: 1px solid #667;").arg(color.name()));
    };
    paintSwatch();
    auto* pick = new QPushButton(U8("颜色..."), &dialog);
    QObject::connect(pick, &QPushButton::clicked, &dialog, [&dialog, &color, paintSwatch] {
        QColor c = QColorDialog::getColor(color, &dialog, U8("颜色"));
        // A cancelled colour dialog returns an invalid colour; the earlier choice then stays.
        if (c.isValid()) {
            color = c;
            paintSwatch();
        }
    });
    row->addWidget(new QLabel(U8("颜色："), &dialog));
    row->addWidget(swatch);
    row->addWidget(pick);
    row->addStretch(1);
}

}  // namespace

bool ChooseWatermarkFont(QWidget* parent, const std::optional<TWmFont>& start, TWmFont& chosen) {
    QDialog dialog(parent);
    dialog.setWindowTitle(U8("字体"));
    auto* col = new QVBoxLayout(&dialog);
    auto* fonts = new QFontDialog(&dialog);
    // A QDialog is a window of its own by default; the plain widget flag lets the layout place it
    // inside this one.
    fonts->setWindowFlags(Qt::Widget);
    // A native dialog cannot be embedded, and a second set of buttons would compete with the Ok
    // and Cancel below.
    fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    QColor color = Qt::white;
    if (start) {
        fonts->setCurrentFont(FontOf(*start));
        color = ColorOf(start->Color);
    } else {
        // The output's own letters when the watermark has no font.
        QFont plain(QStringLiteral("Tahoma"));
        plain.setPointSize(18);
        plain.setBold(true);
        fonts->setCurrentFont(plain);
    }
    col->addWidget(fonts);
    auto* row = new QHBoxLayout;
    AddColorRow(dialog, row, color);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    row->addWidget(buttons);
    col->addLayout(row);
    if (dialog.exec() != QDialog::Accepted) return false;
    QFont f = fonts->currentFont();
    chosen.Name = f.family().toStdString();
    // pointSize() is -1 for a font sized in pixels; 9 then keeps the stored size positive.
    chosen.Size = f.pointSize() > 0 ? f.pointSize() : 9;
    chosen.Color = ValueOf(color);
    chosen.Style = (f.bold() ? fsBold : 0) | (f.italic() ? fsItalic : 0) |
                   (f.underline() ? fsUnderline : 0) | (f.strikeOut() ? fsStrikeOut : 0);
    return true;
}

}  // namespace zv
