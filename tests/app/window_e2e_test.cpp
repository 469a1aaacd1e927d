// Through the window, as a user works: files added by the dialog and by a
// drop, a profile chosen, the batch converted, the outputs on disk.
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QUrl>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace zv {
namespace {

using test::AppTest;
using test::SpinUntil;

// Sends the enter event before the drop, as a real drag does, and gives up when the enter is
// refused. sendEvent delivers at once, so the mime data on the stack outlives both events. A
// failed ASSERT here leaves this helper only; the calling test goes on.
void DropOnto(QWidget* target, const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
}

TEST_F(AppTest, ThreeFilesConvertedThroughTheWindowAndADamagedOneLogged) {
    std::string a = test::MakeMedia(dir.file("first.mp4"), test::VideoAudio(1.0));
    std::string b = test::MakeMedia(dir.file("second.mkv"), test::VideoAudio(1.0, "mpeg4", "mp2"));
    std::string c = test::MakeMedia(dir.file("third.avi"), test::VideoAudio(1.0, "mpeg4", "mp2"));
    // The name ends in .mp4 but the content is random bytes, so only opening the file can show
    // that it is damaged.
    std::string bad = test::MakeRandomBytesFile(dir.file("broken.mp4"), 20000);
    window->show();

    AddAndWait({QString::fromStdString(a), QString::fromStdString(b)}, 2);
    // The third comes by a drop onto the list's rows.
    DropOnto(window->List()->scrlbxVLContent()->viewport(), {QString::fromStdString(c)});
    ASSERT_TRUE(SpinUntil([&] { return window->List()->RowCount() == 3; }));
    // The damaged file is logged and not added.
    window->AddPaths({QString::fromStdString(bad)});
    // The count is read only when no file is pending; before that, 3 rows could just mean the
    // damaged file had not been looked at yet.
    ASSERT_TRUE(SpinUntil([&] { return window->List()->PendingFiles() == 0; }));
    EXPECT_EQ(window->List()->RowCount(), 3);
    bool logged = false;
    for (const auto& line : LogLines())
        if (line.rfind("***", 0) == 0 && line.find("broken.mp4") != std::string::npos)
            logged = true;
    EXPECT_TRUE(logged);

    window->actSelectAll->trigger();
    const TProfile* profile = test::ShippedProfile(window->Adapter(), "AVI");
    ASSERT_NE(profile, nullptr);
    window->SetChooserFromRow(false);
    window->Adapter().ChooseProfile(profile);
    // A disabled action ignores trigger(), so its state is checked first to give a clear failure.
    ASSERT_TRUE(window->actConvert->isEnabled());
    window->actConvert->trigger();
    // The conversion must already be under way when trigger() returns, otherwise the wait below
    // would end before it began.
    ASSERT_TRUE(window->ListConverting());
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(window->List()->Row(i)->lblStatu()->text(), QString("转换完成")) << i;
    EXPECT_TRUE(listAnswers->Warnings.empty());
    // Cutting at the marker turns a name such as first_(new)_1.avi into first. A set is used
    // because the order of the outputs does not matter; a name without the marker stays whole and
    // fails the comparison.
    std::set<std::string> stems;
    for (const auto& out : Outputs()) {
        EXPECT_EQ(out.extension(), ".avi");
        EXPECT_GT(std::filesystem::file_size(out), 1000u) << out;
        std::string name = out.filename().string();
        stems.insert(name.substr(0, name.find("_(new)_")));
    }
    EXPECT_EQ(stems, (std::set<std::string>{"first", "second", "third"}));
    EXPECT_FALSE(window->actConvert->isEnabled());
    EXPECT_TRUE(window->actClearAll->isEnabled());
}

}  // namespace
}  // namespace zv
