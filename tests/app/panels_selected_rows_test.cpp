// The parameter panels change every selected row that has the current row's
// profile, each keeping what the change does not touch; rows with another
// profile and rows outside the selection keep theirs.
#include <QComboBox>

#include "app_fixture.h"
#include "item/media_item.h"
#include "profiles/ui/all_params_frm.h"
#include "profiles/ui/quick_params_frm.h"

namespace zv {
namespace {

using test::AppTest;

void Pick(QComboBox* box, const QString& text) {
    int i = box->findText(text);
    if (i < 0) {
        // Typed in by the user.
        box->addItem(text);
        i = box->count() - 1;
    }
    box->setCurrentIndex(i);
    emit box->activated(i);
}

class SelectedRowsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        QStringList files;
        for (int i = 0; i < 4; ++i)
            files << QString::fromStdString(
                test::MakeMedia(dir.file("s" + std::to_string(i) + ".mp4"), test::VideoAudio(0.4)));
        AddAndWait(files, 4);
        avi = test::ShippedProfile(window->Adapter(), "AVI");
        ASSERT_NE(avi, nullptr);
        for (const auto& c : window->Adapter().General().Catalogs)
            for (const auto& p : c.Adp->Profiles)
                if (!other && p.get() != avi && !p->VideoCodecs.empty()) other = p.get();
        ASSERT_NE(other, nullptr);
        list = window->List();
        // Rows 0-2 get AVI, row 3 another profile.
        SelectOnly(3);
        window->Adapter().ChooseProfile(other);
        SelectOnly(0);
        Add(1);
        Add(2);
        window->Adapter().ChooseProfile(avi);
    }
    void SelectOnly(int row) {
        list->UnselectAll();
        list->Select(list->Row(row)->ItemName(), false, false);
    }
    void Add(int row) { list->Select(list->Row(row)->ItemName(), true, false); }
    TMediaInfo& Info(int row) { return list->Row(row)->Info(); }

    const TProfile* avi = nullptr;
    const TProfile* other = nullptr;
    TVideoListFrm* list = nullptr;
};

TEST_F(SelectedRowsTest, AChangeReachesEverySelectedRowWithTheSameProfile) {
    ASSERT_EQ(Info(0).Profile, avi);
    ASSERT_EQ(Info(3).Profile, other);
    // Row 1 gets a frame size of its own first.
    SelectOnly(1);
    QComboBox* size = window->AllParams()->Video()->cbbFrmSize;
    ASSERT_GE(size->count(), 2);
    Pick(size, size->itemText(size->count() - 1));
    const std::string ownSize = Info(1).FrameSize;
    const std::string size0 = Info(0).FrameSize;
    ASSERT_NE(ownSize, size0);
    const std::string rate2 = Info(2).VideoBitrate;
    const std::string rate3 = Info(3).VideoBitrate;

    // Rows 0, 1 and 3 selected, row 1 current; row 2 is left out.
    SelectOnly(0);
    Add(3);
    Add(1);
    ASSERT_EQ(window->Adapter().CurrentItem(), &Info(1));
    Pick(window->AllParams()->Video()->cbbBitrate, "8000K");
    EXPECT_EQ(Info(1).VideoBitrate, "8000K");
    EXPECT_EQ(Info(0).VideoBitrate, "8000K");
    EXPECT_EQ(Info(2).VideoBitrate, rate2);  // not selected
    EXPECT_EQ(Info(3).VideoBitrate, rate3);  // another profile
    // Each keeps what the change did not touch.
    EXPECT_EQ(Info(1).FrameSize, ownSize);
    EXPECT_EQ(Info(0).FrameSize, size0);
    // The rows show it: the size estimate of row 0 follows.
    EXPECT_EQ(list->Row(0)->lblSize_C()->text(), list->Row(1)->lblSize_C()->text());

    // The quick panel too.
    QComboBox* quality = window->QuickParams()->cbbAQuality();
    const std::string audio0 = Info(0).AudioBitrate;
    for (int i = 0; i < quality->count() && Info(1).AudioBitrate == audio0; ++i)
        Pick(quality, quality->itemText(i));
    ASSERT_NE(Info(1).AudioBitrate, audio0);
    EXPECT_EQ(Info(0).AudioBitrate, Info(1).AudioBitrate);
    EXPECT_NE(Info(2).AudioBitrate, Info(1).AudioBitrate);
    // The panels show the current row.
    EXPECT_EQ(window->AllParams()->Video()->cbbFrmSize->currentIndex(), size->count() - 1);
}

}  // namespace
}  // namespace zv
