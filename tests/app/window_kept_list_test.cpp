// The list kept across restarts: rows come back in their order with their
// profiles, settings, effects and end states; vanished sources are said and
// left out; an item cut off while converting comes back unconverted without
// its partial output; and the 转换 menu's setting turns keeping off.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <filesystem>

#include "app/list_store.h"
#include "app_fixture.h"
#include "item/media_item.h"
#include "profiles/ui/all_params_frm.h"
#include "runtime/output_file.h"

namespace zv {
namespace {

using test::AppTest;
using test::SpinUntil;

// Checks what the list file holds and what a new window makes of it. A test points the window at
// the file, changes rows, and waits until the JSON on disk shows the change. Restart then destroys
// the window and builds another on the same file, and the rows count as back once nothing is
// pending and their number is right. Pointers to rows, the list or profiles belong to one window,
// so they are fetched again after a restart.
class KeptListTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        file = QString::fromStdString(dir.file("state/zentrava/list.json"));
    }
    // A new window, as at the next start, keeping the list in file.
    void Restart() {
        // The old window is gone before the new one opens the file, so the two never work on it at
        // the same time.
        window.reset();
        auto adapter = std::make_unique<TPfDataAdapter>();
        adapter->SetOutputDir(dir.file("out"));
        window = std::make_unique<test::TTestMainApp>(std::move(adapter));
        // Has to come before KeepListIn, which starts bringing rows back, so that the test's
        // answers are already in place by then.
        window->List()->SetDialogs(listAnswers);
        window->KeepListIn(file);
    }
    // Reads the file anew at each call. A file that is missing or not valid JSON gives an empty
    // object, so a waiting loop just sees no items and tries again.
    QJsonObject Kept() const {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // All three must hold, since the count alone could be right while another source is still
    // being read.
    bool RowsRead(int n) {
        return SpinUntil([&] {
            return window->List()->PendingRestores() == 0 && window->List()->PendingFiles() == 0 &&
                   window->List()->RowCount() == n;
        });
    }
    // Rows of a.mp4, b.mp4 and c.mp4 in that order; their paths.
    std::vector<std::string> AddABC() {
        const std::vector<std::string> paths = {
            test::MakeMedia(dir.file("a.mp4"), test::VideoAudio(0.6)),
            test::MakeMedia(dir.file("b.mp4"), test::VideoAudio(0.4)),
            test::MakeMedia(dir.file("c.mp4"), test::VideoAudio(0.4))};
        // Added singly so that the order is fixed. The count waited for is i + 1, so the list must
        // be empty at the start.
        for (size_t i = 0; i < paths.size(); ++i)
            AddAndWait({QString::fromStdString(paths[i])}, static_cast<int>(i) + 1);
        return paths;
    }
    std::string Name(int row) const {
        return window->List()->Row(row)->lblSourceName()->text().toStdString();
    }
    QString file;
};

// The three rows cover three cases: a carries settings and effects, b is converted, and c loses
// its source file before the restart, so three rows are kept and two come back.
TEST_F(KeptListTest, TheListComesBackAfterARestart) {
    window->KeepListIn(file);
    const std::string c = AddABC()[2];
    TVideoListFrm* list = window->List();
    const TProfile* avi = test::ShippedProfile(window->Adapter(), "AVI");
    ASSERT_NE(avi, nullptr);

    // b converts; a gets a bitrate, a clip, a crop and a watermark of its
    // own; c stays as it is.
    list->Select(list->Row(1)->ItemName(), false, false);
    window->Adapter().ChooseProfile(avi);
    window->actConvert->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));
    ASSERT_EQ(list->Row(1)->lblStatu()->text(), QString("转换完成"));
    list->Select(list->Row(0)->ItemName(), false, false);
    window->Adapter().ChooseProfile(avi);
    QComboBox* rate = window->AllParams()->Video()->cbbBitrate;
    rate->addItem("8000K");
    rate->setCurrentIndex(rate->count() - 1);
    // Qt sends activated only when a user picks an entry, not on setCurrentIndex, so the signal is
    // sent by hand with the index of the entry just added.
    emit rate->activated(rate->count() - 1);
    // Start and duration in microseconds: the clip runs from 0.1 s for 0.3 s and ends at 0.4 s,
    // inside the 0.6 s source.
    ASSERT_TRUE(list->Row(0)->Item().SetClip(100000, 300000));
    ASSERT_TRUE(list->Row(0)->Item().SetCrop(12.5, 7.25, 3.75, 20));
    TWarterMarkEft mark;
    mark.Text = "片头 © Zentrava";
    mark.LeftPercent = 62.5;
    mark.TopPercent = 81.25;
    mark.FontName = "DejaVu Serif";
    mark.FontSize = 27;
    mark.FontColor = 0x00C08040;  // unequal channels, so a swapped order shows
    mark.FontStyle = fsBold | fsUnderline;
    ASSERT_TRUE(list->Row(0)->Item().SetWatermark(mark));
    // The effects were set straight on the item, so the list is told of the change here.
    list->RowChanged(&list->Row(0)->Item());
    // Written as it changes, before any close.
    ASSERT_TRUE(SpinUntil([&] {
        // An earlier save may already hold three rows, so the wait also asks for the clip, crop
        // and watermark keys of the first one.
        const QJsonArray rows = Kept()["items"].toArray();
        return rows.size() == 3 && rows[0].toObject().contains("clip") &&
               rows[0].toObject().contains("crop") && rows[0].toObject().contains("watermark");
    }));

    // Removed only after the list was written, so the file still names c when the new window reads
    // it.
    std::filesystem::remove(c);
    Restart();
    ASSERT_TRUE(RowsRead(2));
    list = window->List();
    EXPECT_EQ(Name(0), "a.mp4");
    EXPECT_EQ(Name(1), "b.mp4");
    const TMediaInfo& ia = list->Row(0)->Info();
    // The profile is looked up again in the new window's adapter. The pointer from before the
    // restart must not be used here.
    EXPECT_EQ(ia.Profile, test::ShippedProfile(window->Adapter(), "AVI"));
    EXPECT_EQ(ia.VideoBitrate, "8000K");
    ASSERT_TRUE(ia.Clip);
    EXPECT_EQ(ia.Clip->StartTime, 100000);
    EXPECT_EQ(ia.Clip->Duration, 300000);
    ASSERT_TRUE(ia.Crop);
    EXPECT_TRUE(ia.Crop->Enabled);
    // Exact comparison works because 12.5, 7.25 and 3.75 have exact binary forms and so lose
    // nothing as doubles or in the JSON text.
    EXPECT_EQ(ia.Crop->LeftPercent, 12.5L);
    EXPECT_EQ(ia.Crop->TopPercent, 7.25L);
    EXPECT_EQ(ia.Crop->RightPercent, 3.75L);
    EXPECT_EQ(ia.Crop->BottomPercent, 20.0L);
    ASSERT_TRUE(ia.Watermark);
    EXPECT_TRUE(ia.Watermark->Enabled);
    EXPECT_EQ(ia.Watermark->Text, mark.Text);
    EXPECT_EQ(ia.Watermark->LeftPercent, 62.5L);
    EXPECT_EQ(ia.Watermark->TopPercent, 81.25L);
    EXPECT_EQ(ia.Watermark->FontName, "DejaVu Serif");
    EXPECT_EQ(ia.Watermark->FontSize, 27);
    EXPECT_EQ(ia.Watermark->FontColor, 0x00C08040u);
    EXPECT_EQ(ia.Watermark->FontStyle, fsBold | fsUnderline);
    // b, given no effects, has none after the restart either.
    EXPECT_FALSE(list->Row(1)->Info().Crop && list->Row(1)->Info().Crop->Enabled);
    EXPECT_FALSE(list->Row(1)->Info().Watermark && list->Row(1)->Info().Watermark->Enabled);
    EXPECT_EQ(list->Row(0)->lblStatu()->text(), QString("未转换"));
    EXPECT_EQ(list->Row(1)->lblStatu()->text(), QString("转换完成"));
    EXPECT_FALSE(list->OutputFolderOf(list->Row(1)).isEmpty());
    const std::vector<std::string> log = LogLines();
    // The message and the path of c must stand in the same log line, so a message about another
    // file would not do.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
        return l.find("源文件已不存在") != std::string::npos && l.find(c) != std::string::npos;
    }));
    EXPECT_TRUE(window->KeepListItem()->isChecked());
}

// Writes by hand the list file that a window ending in the middle of a conversion would leave,
// together with a half-written output, and then lets the window read it.
TEST_F(KeptListTest, AnItemCutOffWhileConvertingComesBackUnconverted) {
    const std::string a = test::MakeMedia(dir.file("a.mp4"), test::VideoAudio(0.4));
    const std::string output = dir.file("out/a_(new)_ABCD.avi");
    std::filesystem::create_directories(dir.file("out"));
    const std::string partial = PartialFileName(output);
    test::MakeTextFile(partial, "half an output");
    TKeptList kept;
    // Only the path, state and output are given, so reading must also cope with a row that lacks
    // the other keys.
    kept.Rows.append(QJsonObject{{"path", QString::fromStdString(a)},
                                 {"state", "converting"},
                                 {"output", QString::fromStdString(output)}});
    ASSERT_TRUE(WriteKeptList(file, kept));

    window->KeepListIn(file);
    ASSERT_TRUE(RowsRead(1));
    EXPECT_EQ(window->List()->Row(0)->lblStatu()->text(), QString("未转换"));
    EXPECT_FALSE(std::filesystem::exists(partial));
    // And the file is written again as the list now is.
    ASSERT_TRUE(SpinUntil([&] {
        const QJsonArray rows = Kept()["items"].toArray();
        // An unconverted row is written without a state key, so its absence shows that the old
        // converting state is gone from the file.
        return rows.size() == 1 && !rows[0].toObject().contains("state");
    }));
}

TEST_F(KeptListTest, AJoinedRowAndFurtherProfilesComeBack) {
    window->KeepListIn(file);
    const std::string c = AddABC()[2];
    TVideoListFrm* list = window->List();
    const TProfile* avi = test::ShippedProfile(window->Adapter(), "AVI");
    const TProfile* mp3 = test::ShippedProfile(window->Adapter(), "MP3");
    ASSERT_TRUE(avi && mp3);
    list->Select(list->Row(0)->ItemName(), false, false);
    window->Adapter().ChooseProfile(avi);
    // Joining on the item itself leaves row 2 in the list, so three rows are kept and c is both a
    // part of the first row and a row of its own.
    ASSERT_TRUE(list->Row(0)->Item().JoinWith({&list->Row(2)->Item()}));
    list->RowChanged(&list->Row(0)->Item());
    list->Select(list->Row(1)->ItemName(), false, false);
    window->Adapter().ChooseProfile(avi);
    TMediaItem* extra = list->Row(1)->Item().AddExtraProfile(mp3);
    ASSERT_NE(extra, nullptr);
    // Set on the further item only, to show that its settings are kept apart from those of the
    // row's own profile.
    ASSERT_TRUE(extra->SetAudioBitrate("96K"));
    list->RowChanged(&list->Row(1)->Item());
    ASSERT_TRUE(SpinUntil([&] {
        const QJsonArray rows = Kept()["items"].toArray();
        return rows.size() == 3 && rows[0].toObject().contains("join") &&
               rows[1].toObject().contains("extraProfiles");
    }));

    Restart();
    ASSERT_TRUE(RowsRead(3));
    list = window->List();
    const TMediaItem& joined = list->Row(0)->Item();
    ASSERT_TRUE(joined.Joined());
    ASSERT_EQ(joined.JoinParts().size(), 2u);
    EXPECT_EQ(joined.JoinParts()[1].Path, c);
    EXPECT_TRUE(joined.JoinParts()[1].HasAudio);
    EXPECT_EQ(joined.SourceNameText(), "a.mp4 等2个文件 (合并)");
    // The parts are 0.6 s and 0.4 s long, so the sum is 1.0 s, with 0.1 s allowed for what
    // encoding adds or drops.
    EXPECT_NEAR(joined.SourceDuration() / 1e6, 1.0, 0.1);
    const TMediaItem& two = list->Row(1)->Item();
    EXPECT_FALSE(two.Joined());
    ASSERT_EQ(two.ExtraProfiles().size(), 1u);
    EXPECT_EQ(two.ExtraProfiles()[0]->Info().Profile,
              test::ShippedProfile(window->Adapter(), "MP3"));
    EXPECT_EQ(two.ExtraProfiles()[0]->Info().AudioBitrate, "96K");
    // One set of options for the row's own profile and one for the further profile.
    EXPECT_EQ(two.AllOutputOptions().size(), 2u);
}

TEST_F(KeptListTest, TurnedOffTheListIsNotKept) {
    window->KeepListIn(file);
    AddAndWait({QString::fromStdString(test::MakeMedia(dir.file("a.mp4"), test::VideoAudio(0.4)))},
               1);
    ASSERT_TRUE(SpinUntil([&] { return Kept()["items"].toArray().size() == 1; }));
    window->KeepListItem()->setChecked(false);
    // The default is true, so a file without this key fails the check. It is read without waiting,
    // so switching off must write the file at once.
    EXPECT_FALSE(Kept()["keep"].toBool(true));
    EXPECT_TRUE(Kept()["items"].toArray().isEmpty());

    Restart();
    // Gives a wrongly started restore the chance to show itself before the counts are checked.
    QApplication::processEvents();
    EXPECT_EQ(window->List()->RowCount(), 0);
    EXPECT_EQ(window->List()->PendingFiles(), 0);
    EXPECT_FALSE(window->KeepListItem()->isChecked());
    // Back on: kept again from now.
    window->KeepListItem()->setChecked(true);
    EXPECT_TRUE(Kept()["keep"].toBool(false));
}

TEST_F(KeptListTest, AnItemsSubtitlesAndAudioTrackComeBack) {
    window->KeepListIn(file);
    test::MediaSpec spec = test::VideoAudio(0.4);
    // A second audio stream, so that there is a track to choose other than the first.
    spec.audio.push_back(test::Audio("aac"));
    const std::string a = test::MakeMedia(dir.file("a.mkv"), spec);
    const std::string srt =
        test::MakeTextFile(dir.file("片 a.srt"), "1\n00:00:00,000 --> 00:00:00,300\n你好\n");
    AddAndWait({QString::fromStdString(a)}, 1);
    TMediaItem& item = window->List()->Row(0)->Item();
    TSubtitleSetting sub;
    sub.File = srt;
    sub.BurnFile = false;
    sub.Source = TSubtitleTracks::kNone;
    sub.FontSize = 30;
    // On failure the item's own error text is printed, which tells why the setting was refused.
    ASSERT_TRUE(item.SetSubtitles(sub)) << item.LastError();
    ASSERT_TRUE(item.SetAudioTrack({2, false})) << item.LastError();
    window->List()->RowChanged(&item);
    ASSERT_TRUE(SpinUntil([&] {
        const QJsonArray rows = Kept()["items"].toArray();
        return rows.size() == 1 && rows[0].toObject().contains("subtitles") &&
               rows[0].toObject().contains("audioTrack");
    }));

    Restart();
    ASSERT_TRUE(RowsRead(1));
    const TMediaInfo& info = window->List()->Row(0)->Info();
    // Compares the whole setting at once, so a field that is lost on the way to the file and back
    // shows here.
    EXPECT_EQ(info.Subtitles, sub);
    EXPECT_EQ(info.AudioTrack.Track, 2);
    EXPECT_FALSE(info.AudioTrack.KeepAll);
}

}  // namespace
}  // namespace zv
