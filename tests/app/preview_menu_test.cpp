// "显示转换预览" in the Convert menu: the encoder's Preview, also for a running
// batch, whose pictures then show in the conversion preview window.
#include <QAction>
#include <QMenu>
#include <QRegularExpression>
#include <QWidget>
#include <mutex>

#include "app_fixture.h"
#include "encoder/encoder.h"
#include "engine/control.h"

namespace zv::test {
namespace {

// Top-level widgets include hidden ones, hence the visibility check. Returns null when no preview
// window is on screen.
QWidget* VisiblePreviewWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "TPreviewer" && w->isVisible()) return w;
    return nullptr;
}

// Counts hidden preview windows too, so it tells when the windows are really destroyed and not
// just closed.
int PreviewWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "TPreviewer") ++n;
    return n;
}

// The flags are read under their lock, as a conversion may be running at the same time. With no
// first task the result is false, which also covers a batch whose tasks are already cleared.
bool TaskShowsPreview(TFFEncoder& encoder) {
    std::lock_guard lk(PostHookFlagsLock());
    return encoder.Task(0) && (encoder.Task(0)->PostHookFlags & 1);
}

TEST_F(AppTest, TheConvertMenuOffersThePreviewSwitchOffByDefault) {
    QAction* item = window->PreviewItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QString("显示转换预览"));
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(item->isVisible());
    EXPECT_FALSE(window->List()->Encoder().Preview());
    // After the conversion commands and their separator, before "转换后动作".
    const QList<QAction*> entries = window->ConvertMenu()->actions();
    const qsizetype at = entries.indexOf(item);
    // Covers a missing item as well, since indexOf then returns -1, and keeps the two look-backs
    // below inside the list.
    ASSERT_GE(at, 2);
    EXPECT_EQ(entries[at - 2], window->actCvtStop);
    EXPECT_TRUE(entries[at - 1]->isSeparator());
    ASSERT_LT(at + 1, entries.size());
    EXPECT_EQ(entries[at + 1], window->AfterConvertMenu()->menuAction());

    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(window->List()->Encoder().Preview());
    item->trigger();
    EXPECT_FALSE(window->List()->Encoder().Preview());
}

TEST_F(AppTest, SwitchedOnDuringABatchItShowsTheRunningConversionInAPreviewWindow) {
    const int windowsBefore = PreviewWindows();
    ASSERT_NO_FATAL_FAILURE(StartALongBatch());
    window->actCvtPause->trigger();
    TFFEncoder& encoder = window->List()->Encoder();
    EXPECT_FALSE(TaskShowsPreview(encoder));
    EXPECT_EQ(VisiblePreviewWindow(), nullptr);

    window->PreviewItem()->trigger();
    EXPECT_TRUE(TaskShowsPreview(encoder));
    window->actCvtPause->trigger();  // resume
    QWidget* shown = nullptr;
    ASSERT_TRUE(
        SpinUntil([&] { return (shown = VisiblePreviewWindow()) || !window->ListConverting(); }));
    ASSERT_NE(shown, nullptr) << "the batch ended before a picture was shown";
    // The caption names the item's file beside the picture's time.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^long\\.mp4 - \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"))
            .match(shown->windowTitle())
            .hasMatch())
        << shown->windowTitle().toStdString();
    EXPECT_FALSE(shown->size().isEmpty());

    // Closed by the user: that task shows no more pictures.
    shown->close();
    ASSERT_TRUE(SpinUntil([&] { return !TaskShowsPreview(encoder) || !window->ListConverting(); }));
    EXPECT_EQ(VisiblePreviewWindow(), nullptr);
    window->answer = true;
    window->actCvtStop->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));
    // The tasks are cleared after the batch, and their windows with them.
    ASSERT_TRUE(SpinUntil([&] { return PreviewWindows() == windowsBefore; }));
    EXPECT_TRUE(window->PreviewItem()->isChecked());
}

}  // namespace
}  // namespace zv::test
