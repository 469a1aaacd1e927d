// The context menu of a row: its entries for the row's state, and per-item
// pause, continue and stop acting on one item while the others go on.
#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <filesystem>
#include <memory>

#include "list_fixture.h"

namespace zv::test {
namespace {

// The tests click entries by object name, because a caption can change with the row's state: the
// pause entry reads 暂停 or 继续.
class ListRowMenuTest : public ListTest {
  protected:
    // The entries as "text" with "#" for disabled ones, "-" for separators.
    static QStringList Entries(QMenu& menu) {
        // The texts come back as copies, so the list outlives a menu that is only a temporary in
        // the caller's expression.
        QStringList out;
        for (QAction* a : menu.actions())
            out << (a->isSeparator() ? QString("-") : a->text() + (a->isEnabled() ? "" : "#"));
        return out;
    }
    // ADD_FAILURE does not end the test: it records the name that was looked for, and the caller
    // then gets null.
    static QAction* Entry(QMenu& menu, const char* name) {
        for (QAction* a : menu.actions())
            if (a->objectName() == name) return a;
        ADD_FAILURE() << name;
        return nullptr;
    }
    // The unique_ptr takes over the raw pointer that MakeRowMenu returns. The tests build a new
    // menu after each change of state, and they trigger its entries directly without ever popping
    // it up.
    std::unique_ptr<QMenu> Menu(TVidoeItemFrm* row) {
        return std::unique_ptr<QMenu>(list->MakeRowMenu(row));
    }
    // Looks a row up by its file name, because the order of the rows is not the order in which the
    // files were passed. Null means that no row has the name.
    TVidoeItemFrm* RowNamed(const std::string& name) {
        for (int i = 0; i < list->RowCount(); ++i)
            if (RowNameText(i) == name) return list->Row(i);
        return nullptr;
    }
};

TEST_F(ListRowMenuTest, EntriesFollowTheRowsState) {
    AddAndWait(MakeClips(1));
    TVidoeItemFrm* row = list->Row(0);
    // With no profile chosen and nothing converted yet, converting, pausing, stopping and opening
    // the output folder are all off.
    EXPECT_EQ(Entries(*Menu(row)),
              (QStringList{"播放", "媒体信息", "媒体剪辑", "-", "开始转换#", "暂停#", "停止#", "-",
                           "移除", "打开输出文件所在目录#"}));
    // A spy records only what is emitted after it is made, so all three have to exist before the
    // entries are triggered.
    QSignalSpy info(list.get(), &TVideoListFrm::ItemPropertyRequested);
    QSignalSpy play(list.get(), &TVideoListFrm::PlayRequested);
    QSignalSpy clip(list.get(), &TVideoListFrm::ClipRequested);
    {
        auto m = Menu(row);
        Entry(*m, "rowInfo")->trigger();
        Entry(*m, "rowPlay")->trigger();
        Entry(*m, "rowClip")->trigger();
    }
    // Fatal, because the next line reads the first recorded signal.
    ASSERT_EQ(info.count(), 1);
    EXPECT_EQ(info[0][0].toString().toStdString(), row->Info().InfoText);
    EXPECT_EQ(play.count(), 1);
    EXPECT_EQ(clip.count(), 1);
    // Played and clipped items become the current one.
    EXPECT_EQ(adapter->CurrentItem(), &row->Info());

    auto profile = FastProfile();
    list->OnProfileChosen(profile.get());
    QSignalSpy convert(list.get(), &TVideoListFrm::ConvertRequested);
    {
        // Built after the profile was chosen; the convert entry, off in the first menu, is now on.
        auto m = Menu(row);
        EXPECT_TRUE(Entry(*m, "rowConvert")->isEnabled());
        Entry(*m, "rowConvert")->trigger();
    }
    EXPECT_EQ(convert.count(), 1);
    // Converting from the menu leaves exactly this row selected.
    EXPECT_EQ(list->Selection().Names(), std::vector<std::string>{row->ItemName()});

    // A menu whose row went meanwhile does nothing.
    auto stale = Menu(row);
    // The row is removed through its own menu while the test still holds that menu. The info entry
    // triggered next must emit nothing, so the count stays at the 1 from the first click.
    Entry(*stale, "rowRemove")->trigger();
    EXPECT_EQ(list->RowCount(), 0);
    Entry(*stale, "rowInfo")->trigger();
    EXPECT_EQ(info.count(), 1);
}

TEST_F(ListRowMenuTest, OneItemPausedAndStoppedWhileTheOtherFinishes) {
    // Twenty seconds against 0.4, so that the long clip is still unfinished when the short one is
    // done.
    std::string longClip = MakeMedia(dir.file("long.mp4"), VideoAudio(20.0, "mpeg4", "aac"));
    std::string shortClip = MakeMedia(dir.file("short.mp4"), VideoAudio(0.4, "mpeg4", "aac"));
    AddAndWait({longClip, shortClip});
    ASSERT_EQ(list->RowCount(), 2);
    TVidoeItemFrm* longRow = RowNamed("long.mp4");
    TVidoeItemFrm* shortRow = RowNamed("short.mp4");
    ASSERT_TRUE(longRow && shortRow);
    list->SelectAll();
    auto profile = FastProfile();
    list->OnProfileChosen(profile.get());
    ASSERT_TRUE(list->Start());

    // The long one paused alone (waiting or running, whichever it is now).
    {
        auto m = Menu(longRow);
        EXPECT_EQ(Entry(*m, "rowPause")->text(), "暂停");
        EXPECT_FALSE(Entry(*m, "rowRemove")->isEnabled());
        EXPECT_FALSE(Entry(*m, "rowConvert")->isEnabled());
        Entry(*m, "rowPause")->trigger();
    }
    EXPECT_EQ(longRow->lblStatu()->text().toStdString(), "暂停中");
    // The short item completes although the other is paused, and the list still counts as
    // converting because the paused item has not ended.
    ASSERT_TRUE(WaitFor([&] { return shortRow->lblStatu()->text() == "转换完成"; }));
    EXPECT_TRUE(list->Converting());
    EXPECT_EQ(longRow->lblStatu()->text().toStdString(), "暂停中");

    // The finished one's folder opens; without a file manager the user is told.
    std::vector<QString> opened;
    bool opens = true;
    list->OpenFolder = [&](const QString& f) {
        opened.push_back(f);
        return opens;
    };
    {
        auto m = Menu(shortRow);
        ASSERT_TRUE(Entry(*m, "rowOpenFolder")->isEnabled());
        Entry(*m, "rowOpenFolder")->trigger();
        opens = false;
        Entry(*m, "rowOpenFolder")->trigger();
    }
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(std::filesystem::path(opened[0].toStdString()), std::filesystem::path(dir.path()));
    ASSERT_EQ(dialogs->Warnings.size(), 1u);
    EXPECT_NE(dialogs->Warnings[0].find("没有可以打开该目录的程序"), std::string::npos);

    {
        auto m = Menu(longRow);
        EXPECT_EQ(Entry(*m, "rowPause")->text(), "继续");
        Entry(*m, "rowPause")->trigger();
    }
    // Only the end of the pause is checked, since the continued item may be waiting or running at
    // this moment.
    EXPECT_NE(longRow->lblStatu()->text().toStdString(), "暂停中");

    // Stop asks first; No leaves it running.
    dialogs->Answer = false;
    EXPECT_FALSE(list->StopItem(longRow));
    EXPECT_TRUE(list->ItemRunning(longRow));
    dialogs->Answer = true;
    {
        auto m = Menu(longRow);
        Entry(*m, "rowStop")->trigger();
    }
    // Two questions: the direct StopItem call that was refused, and the menu's stop entry that was
    // confirmed.
    ASSERT_EQ(dialogs->Confirms.size(), 2u);
    EXPECT_EQ(dialogs->Confirms[1], "确定要停止此任务吗？");
    // The other item is already done, so stopping this one ends the whole batch.
    ASSERT_TRUE(WaitFor([&] { return !list->Converting(); }));
    EXPECT_EQ(longRow->lblStatu()->text().toStdString(), "已终止");
    EXPECT_EQ(shortRow->lblStatu()->text().toStdString(), "转换完成");
    EXPECT_FALSE(Entry(*Menu(longRow), "rowOpenFolder")->isEnabled());
}

}  // namespace
}  // namespace zv::test
