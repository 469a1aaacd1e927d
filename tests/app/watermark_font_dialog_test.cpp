// The watermark's font dialog, answered as a user would: what it starts from
// comes back when accepted (face, size, style and a colour whose channels
// stay in place), a cancel gives nothing.
#include "app/watermark_font_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace zv {
namespace {

// Runs answer on the dialog once it is shown, then the dialog is ended by it.
bool ChooseAnswering(const std::optional<TWmFont>& start, TWmFont& chosen,
                     const std::function<void(QDialog&, QFontDialog&)>& answer) {
    QTimer poll;
    bool answered = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QFontDialog* fonts = dialog ? dialog->findChild<QFontDialog*>() : nullptr;
        if (!fonts || answered) return;
        answered = true;
        answer(*dialog, *fonts);
    });
    poll.start(10);
    return ChooseWatermarkFont(nullptr, start, chosen);
}

void Press(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    box->button(which)->click();
}

TEST(WatermarkFontDialog, AnAcceptedDialogGivesBackTheStartFontAndColour) {
    ASSERT_TRUE(QFontDatabase::hasFamily("DejaVu Serif"));
    TWmFont start;
    start.Name = "DejaVu Serif";
    start.Size = 24;
    start.Color = 0x3366CC;  // red 0xCC, green 0x66, blue 0x33
    start.Style = fsBold | fsItalic | fsUnderline;
    TWmFont chosen;
    QColor shown;
    ASSERT_TRUE(ChooseAnswering(start, chosen, [&](QDialog& d, QFontDialog& fonts) {
        shown = fonts.currentFont().family() == "DejaVu Serif" ? QColor(Qt::green) : QColor();
        Press(d, QDialogButtonBox::Ok);
    }));
    EXPECT_EQ(shown, QColor(Qt::green)) << "the dialog did not start on the watermark's face";
    EXPECT_EQ(chosen.Name, "DejaVu Serif");
    EXPECT_EQ(chosen.Size, 24);
    EXPECT_EQ(chosen.Color, 0x3366CCu);
    EXPECT_EQ(chosen.Style, fsBold | fsItalic | fsUnderline);
}

TEST(WatermarkFontDialog, WithoutAFontItStartsOnTheOutputsSizeInWhite) {
    TWmFont chosen;
    // The face (Tahoma) and so its bold style may be missing on the machine:
    // the dialog then falls back to a face of its own.
    int startSize = 0;
    ASSERT_TRUE(ChooseAnswering(std::nullopt, chosen, [&](QDialog& d, QFontDialog& fonts) {
        startSize = fonts.currentFont().pointSize();
        Press(d, QDialogButtonBox::Ok);
    }));
    EXPECT_EQ(startSize, 18);
    EXPECT_EQ(chosen.Color, 0xFFFFFFu);
    EXPECT_EQ(chosen.Size, 18);
}

TEST(WatermarkFontDialog, ACancelledDialogGivesNothing) {
    TWmFont start;
    start.Name = "DejaVu Serif";
    start.Size = 12;
    start.Color = 0x0000FF;
    TWmFont chosen;
    chosen.Name = "untouched";
    EXPECT_FALSE(ChooseAnswering(
        start, chosen, [](QDialog& d, QFontDialog&) { Press(d, QDialogButtonBox::Cancel); }));
    EXPECT_EQ(chosen.Name, "untouched");
}

}  // namespace
}  // namespace zv
