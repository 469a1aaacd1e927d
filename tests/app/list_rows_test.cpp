// Adding files to the conversion list: rows in the order of the walk, files
// that cannot be opened logged and skipped, the header's width rule, moving
// and removing rows.
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>
#include <cstdlib>

#include "list_fixture.h"
#include "runtime/logger.h"

namespace zv::test {
namespace {

// The files go in as clip0, damaged, clip1 and are walked from the last to the first, which gives
// the rows clip1, clip0.
TEST_F(ListTest, UnopenableFileIsLoggedAndSkippedAndTheWalkRunsFromTheEnd) {
    std::vector<std::string> clips = MakeClips(2);
    // Random bytes under a media extension, so the file fails when it is opened and not because of
    // its name.
    std::string damaged = MakeRandomBytesFile(dir.file("damaged.mp4"), 20000);
    // The guide picture shows only while the list is empty; it must be gone once rows exist.
    EXPECT_FALSE(list->imgGuideInfo()->isHidden());
    AddAndWait({clips[0], damaged, clips[1]});

    ASSERT_EQ(list->RowCount(), 2);
    EXPECT_EQ(RowNameText(0), "clip1.mp4");
    EXPECT_EQ(RowNameText(1), "clip0.mp4");
    EXPECT_TRUE(log.Has("***文件打开失败: " + damaged));
    EXPECT_TRUE(log.Has("添加 2 个, 跳过 1 个"));
    EXPECT_TRUE(list->imgGuideInfo()->isHidden());
    EXPECT_TRUE(list->imgIdxpic()->isHidden());

    // Item names: sixteen letters and the file's place in the chosen list.
    const std::string& name = list->Row(1)->ItemName();
    // Sixteen letters and one digit. The digit is the index in the list as passed, so clip0 ends
    // in 0 and clip1 in 2: the damaged file at index 1 leaves a gap and nothing is renumbered.
    ASSERT_EQ(name.size(), 17u);
    EXPECT_EQ(name.back(), '0');
    EXPECT_EQ(list->Row(0)->ItemName().back(), '2');
}

TEST_F(ListTest, RowShowsTheProbedItem) {
    // A white 4:3 picture, so that the black bars beside it show where it went.
    MediaSpec spec = VideoAudio(1.0, "mpeg4", "aac");
    spec.video->source = "color=c=white";
    AddAndWait({MakeMedia(dir.file("clip0.mp4"), spec)});
    ASSERT_EQ(list->RowCount(), 1);
    TVidoeItemFrm* row = list->Row(0);
    EXPECT_EQ(row->height(), TVidoeItemFrm::kRowHeight);
    EXPECT_EQ(row->lblExt()->text().toStdString(), "mp4");
    EXPECT_EQ(row->lblLength()->text().toStdString(), "00:00:01");
    EXPECT_EQ(row->lblProfileName()->text().toStdString(), "请选择转换方案");
    EXPECT_EQ(row->lblStatu()->text().toStdString(), "未转换");
    EXPECT_EQ(row->imgProfile()->toolTip().toStdString(), "选择转换方案");
    EXPECT_EQ(row->imgSlit()->toolTip().toStdString(), "点击查看媒体信息");
    EXPECT_TRUE(row->sprgrsbrCvt()->isHidden());
    EXPECT_TRUE(row->btnDel()->isHidden());
    // 320x240 fitted into the picture area with its aspect kept, centred on
    // black: the area is wider than 4:3, so it fills the height.
    const QImage& shown = row->ThumbnailImage();
    ASSERT_FALSE(shown.isNull());
    ASSERT_EQ(shown.size(), row->imgSlit()->size());
    const int areaW = shown.width(), areaH = shown.height();
    // The test for "wider than 4:3" in whole numbers. It has to hold, as the sums below assume
    // bars at the left and right, not above and below.
    ASSERT_GT(areaW * 3, areaH * 4);
    // An area of 100x60, for example, gives a picture 80 wide starting at x 10. Columns 11 to 88
    // must then be bright, 0 to 8 and 91 to 99 dark, and the two columns around each edge (9, 10
    // and 89, 90) are not judged, since rounding and smoothing can blur them.
    const int picW = areaH * 4 / 3, left = (areaW - picW) / 2;
    int misplaced = 0;
    for (int y = 0; y < areaH; ++y) {
        for (int x = 0; x < areaW; ++x) {
            const bool inside = x >= left + 1 && x < left + picW - 1;
            const bool outside = x < left - 1 || x >= left + picW + 1;
            // The limits 200 and 30 leave room for the small changes that lossy coding and scaling
            // make to pure white and black.
            const int grey = qGray(shown.pixel(x, y));
            if ((inside && grey < 200) || (outside && grey > 30)) ++misplaced;
        }
    }
    EXPECT_EQ(misplaced, 0) << "picture expected at x " << left << ".." << left + picW << " of "
                            << areaW << "x" << areaH;
}

TEST_F(ListTest, HeaderHasItsColumnsAndTheNameColumnFollowsTheWidth) {
    QHeaderView* h = list->shdrcntrlHeader();
    ASSERT_EQ(h->count(), 7);
    const char* captions[] = {" 预览",    "文件名称", "格式", "总计时长",
                              "转换方案", "输出大小", "状态"};
    const int widths[] = {108, 150, 60, 80, 166, 68, 100};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(h->model()->headerData(i, Qt::Horizontal).toString().toStdString(), captions[i]);
        EXPECT_EQ(h->sectionSize(i), widths[i]) << i;  // the list is 740 wide here
    }
    EXPECT_FALSE(h->sectionsClickable());

    // The cases lie on both sides of the step: up to 800 the name column keeps its 150, at 801 it
    // jumps to 226, and it grows from there to 282 at 1000. Each width is checked in the rule
    // itself and then in the real header.
    struct Case {
        int width, expected;
    } cases[] = {{500, 150}, {800, 150}, {801, 226}, {1000, 282}};
    for (const Case& c : cases) {
        EXPECT_EQ(TVideoListFrm::NameColumnWidth(c.width), c.expected) << c.width;
        list->resize(c.width, 400);
        // Lets the pending resize and layout events run, so that the header has its new sizes
        // before they are read.
        QApplication::processEvents();
        // The content has to be as wide as the list, or the name column would be computed from
        // another width than the one expected.
        ASSERT_EQ(list->scrlbxVLContent()->width(), c.width);
        EXPECT_EQ(h->sectionSize(1), c.expected) << c.width;
    }
}

TEST_F(ListTest, MoveAndRemoveKeepTheOrder) {
    AddAndWait(MakeClips(3));
    ASSERT_EQ(list->RowCount(), 3);
    // Rows: clip2, clip1, clip0.
    list->MoveUp(list->Row(0));  // the first stays
    EXPECT_EQ(RowNameText(0), "clip2.mp4");
    list->MoveDown(list->Row(0));
    EXPECT_EQ(RowNameText(0), "clip1.mp4");
    EXPECT_EQ(RowNameText(1), "clip2.mp4");
    list->MoveDown(list->Row(2));  // the last stays
    EXPECT_EQ(RowNameText(2), "clip0.mp4");
    // The layout places the rows when its events run. The positions show that the widgets moved on
    // screen too, not just in the list's own order.
    QApplication::processEvents();
    EXPECT_LT(list->Row(0)->y(), list->Row(1)->y());
    EXPECT_LT(list->Row(1)->y(), list->Row(2)->y());

    // With the second argument false this selects the row alone; the test after this one passes
    // true to add a row to the selection.
    list->Select(list->Row(1)->ItemName(), false, false);
    EXPECT_EQ(adapter->CurrentItem(), &list->Row(1)->Info());
    list->RemoveItem(list->Row(1));
    ASSERT_EQ(list->RowCount(), 2);
    // The current item is a pointer to the row's own Info, so it must not outlive the row.
    EXPECT_EQ(adapter->CurrentItem(), nullptr);
    EXPECT_TRUE(list->Selection().Empty());
    EXPECT_EQ(RowNameText(0), "clip1.mp4");
    EXPECT_EQ(RowNameText(1), "clip0.mp4");

    list->ClearAll();
    EXPECT_EQ(list->RowCount(), 0);
}

// Both rows are selected and the one selected last is current. Removing it keeps the other
// selected but does not make that one current in its place.
TEST_F(ListTest, RemovingTheCurrentItemLeavesNoCurrentItem) {
    AddAndWait(MakeClips(2));
    list->Select(list->Row(0)->ItemName(), false, false);
    list->Select(list->Row(1)->ItemName(), true, false);
    ASSERT_EQ(adapter->CurrentItem(), &list->Row(1)->Info());
    list->RemoveItem(list->Row(1));
    EXPECT_EQ(list->Selection().Count(), 1);
    EXPECT_EQ(adapter->CurrentItem(), nullptr);
}

TEST_F(ListTest, LogLinesCarryThreadAndLevel) {
    TFFLogger* logger = TFFLogger::Current();
    ASSERT_NE(logger, nullptr);
    logger->Log(nullptr, llWarning, "hello list");
    // The line may reach the log a little after the call, so the test waits for it before checking
    // its prefix.
    ASSERT_TRUE(WaitFor([&] { return log.Has("hello list"); }));
    // The prefix is "#", the calling thread's id, a dot and the level, which is 4 for llWarning.
    std::string expected = "#" + std::to_string(TFFLogger::CurrentThreadId()) + ".4: hello list";
    EXPECT_TRUE(log.Has(expected)) << log.Lines.back();
}

TEST_F(ListTest, PicturesAreDrawnFromTheResourceFolder) {
    EXPECT_FALSE(list->imgGuideInfo()->pixmap().isNull());
    EXPECT_FALSE(list->imgIdxpic()->pixmap().isNull());
    // Taken before any file is added, since the empty list cannot be shown again once the rows are
    // there.
    QImage empty = list->grab().toImage();
    AddAndWait(MakeClips(2, 1.0));
    TVidoeItemFrm* row = list->Row(0);
    EXPECT_FALSE(row->imgProfile()->pixmap().isNull());
    for (QToolButton* b : {row->btnPopupEffect(), row->btnDel(), row->btnUp(), row->btnDown()})
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
    // Selected so that the saved picture also shows how a selected row looks.
    list->Select(row->ItemName(), false, false);
    QApplication::processEvents();
    // A look at the list for people: ZV_LIST_SHOT=folder saves two pictures there.
    if (const char* shots = std::getenv("ZV_LIST_SHOT")) {
        empty.save(QString(shots) + "/list_empty.png");
        list->grab().save(QString(shots) + "/list_rows.png");
    }
}

}  // namespace
}  // namespace zv::test
