// An item of the batch converted in chunks: its watermark is drawn on every
// picture of every chunk, pause holds all the chunks and resume lets them go
// on, and the item ends finished at 100 % with the whole joined output.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/encoder.h"
#include "engine/chunk_plan.h"
#include "item/batch.h"
#include "item/media_item.h"
#include "probe/probe.h"
#include "profiles/entities.h"
#include "runtime/ffapi.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "runtime/unicode_io.h"
#include "support/file_limit.h"
#include "support/media.h"
#include "support/profile_builder.h"
#include "support/waits.h"
#include <signal.h>
#include <sys/resource.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zv {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<TProfile> Mp4Profile() {
    return test::TProfileBuilder("MP4", "mp4")
        .Video("V", "libx264", "320x240", "400K")
        .FrameRate("25")  // the source's own: no new grid of times
        .Audio("A", "aac", "128K", "44100", "2")
        .Build();
}

// Counts the pictures it is given; slow, so that the chunks are still running
// when they are paused.
class TSlowDrawer : public IWatermarkDrawer {
  public:
    explicit TSlowDrawer(std::atomic<int>& count) : count_(count) {}
    bool Draw(TBitmap&) const override {
        ++count_;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return false;
    }

  private:
    std::atomic<int>& count_;
};

bool WaitFor(const std::function<bool()>& pred) { return test::PumpUntil(pred); }

void Serve(std::chrono::milliseconds d) {
    auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
        PumpMainThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The video packets of a file and the times (µs) of its key pictures.
void VideoPackets(const std::string& file, int& count, std::vector<int64_t>& keys) {
    count = 0;
    keys.clear();
    AVFormatContext* ic = nullptr;
    if (OpenInputFile(&ic, file, nullptr, nullptr) < 0) return;
    AVPacket* pkt = ff::av_packet_alloc();
    while (ff::av_read_frame(ic, pkt) >= 0) {
        const AVStream* st = ic->streams[pkt->stream_index];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++count;
            if (pkt->flags & AV_PKT_FLAG_KEY)
                keys.push_back(ff::av_rescale_q(pkt->pts, st->time_base, {1, 1000000}));
        }
        ff::av_packet_unref(pkt);
    }
    ff::av_packet_free(&pkt);
    CloseInputFile(&ic);
}

// A 12 s source with a key picture every second, converted into out/.
class BatchChunks : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMainThreadToCurrent();
        test::LoadLibraries();
        TFFLogger::Default().SetLogLevel(llQuiet);
        fs::create_directories(outDir);
        test::MediaSpec spec = test::VideoAudio(12.0);
        spec.video->options["x264-params"] = "keyint=25:min-keyint=25:scenecut=0";
        src = test::MakeMedia(dir.file("twelve.mp4"), spec);
        ASSERT_TRUE(probe.OpenMedia(src)) << probe.LastErrMsg();
    }
    // The source as an item for profile, written into out/.
    void Fill(TMediaItem& item, const TProfile* profile) {
        item.OutputDir = outDir;
        item.FillFromProbe(&probe);
        item.ApplyProfile(profile);
    }

    test::TempDir dir;
    const std::string outDir = dir.file("out");
    std::string src;
    TFFDecoder probe;
};

TEST_F(BatchChunks, WatermarkOnEveryPicturePauseHoldsAllChunksAndTheItemEndsWhole) {
    const TChunkPlan plan = PlanChunks(src, 3);
    ASSERT_EQ(plan.Pieces.size(), 3u) << plan.Error;

    auto profile = Mp4Profile();
    TMediaItem item;
    Fill(item, profile.get());
    TWarterMarkEft wm;
    wm.Text = "chunks";
    ASSERT_TRUE(item.SetWatermark(wm));

    TFFEncoder encoder;
    encoder.SetChunks(3);
    encoder.SetProgressInterval(100);
    TConvertBatch batch(encoder, nullptr);
    std::atomic<int> drawn{0};
    batch.SetWatermarkDrawerFactory(
        [&](const TWarterMarkEft&) { return std::make_unique<TSlowDrawer>(drawn); });
    ASSERT_TRUE(batch.Add(item));
    std::vector<int> percents;
    bool over = false;
    batch.OnItemProgress = [&](TBatchEntry& e) { percents.push_back(e.Percent); };
    batch.OnBatchOver = [&] { over = true; };
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    const TBatchEntry& e = *batch.Entries().front();
    ASSERT_TRUE(WaitFor([&] { return e.CurrentDuration > 0 || over; }));
    ASSERT_FALSE(over) << "ended before the pause";

    batch.Pause();
    EXPECT_EQ(item.StateView().StatusText, "暂停中");
    // Each chunk finishes the picture it is on, then holds.
    Serve(std::chrono::milliseconds(300));
    const int held = drawn;
    const int64_t at = e.CurrentDuration;
    Serve(std::chrono::milliseconds(500));
    EXPECT_EQ(drawn, held) << "a chunk went on drawing while paused";
    EXPECT_EQ(e.CurrentDuration, at);
    EXPECT_FALSE(over);
    batch.Resume();
    ASSERT_TRUE(WaitFor([&] { return over; }));

    EXPECT_EQ(e.End, TItemEnd::Finished) << e.ErrorMsg;
    EXPECT_EQ(e.Percent, 100);
    EXPECT_EQ(item.StateView().StatusText, "转换完成");
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_GE(percents[i], percents[i - 1]);
    EXPECT_EQ(drawn, 300) << "every picture of every chunk once";
    int pictures = 0;
    std::vector<int64_t> keys;
    VideoPackets(e.OutputFile, pictures, keys);
    EXPECT_EQ(pictures, 300);
    for (const TChunkPiece& p : plan.Pieces)
        EXPECT_NE(std::find(keys.begin(), keys.end(), p.Start), keys.end()) << p.Start;
    // The chunks' folder is gone: the output is all there is.
    int files = 0;
    for (const auto& f : fs::directory_iterator(outDir)) {
        (void)f;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(BatchChunks, AFailedChunkFailsTheItemAndLeavesNoFile) {
    auto profile = Mp4Profile();
    profile->VideoCodecs.front()->Bitrate = "20000K";
    TMediaItem item;
    Fill(item, profile.get());

    TFFEncoder encoder;
    encoder.SetChunks(3);
    TConvertBatch batch(encoder, nullptr);
    ASSERT_TRUE(batch.Add(item));
    bool over = false;
    batch.OnBatchOver = [&] { over = true; };
    // Writes past 200 kB fail from here on, as on a full disk.
    test::TFileSizeLimit limit(200 * 1024);
    ASSERT_TRUE(limit.Set());
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    const bool done = WaitFor([&] { return over; });
    limit.Lift();
    ASSERT_TRUE(done);
    const TBatchEntry& e = *batch.Entries().front();
    ASSERT_EQ(e.End, TItemEnd::Failed);
    EXPECT_NE(e.ErrorMsg.find("chunk "), std::string::npos) << e.ErrorMsg;
    EXPECT_EQ(item.StateView().StatusHint, e.ErrorMsg);
    EXPECT_FALSE(fs::exists(e.OutputFile));
    EXPECT_TRUE(fs::is_empty(outDir)) << "no chunk, no sound, no temporary output is left";
}

TEST_F(BatchChunks, StoppedWhilePausedFromTheStartEndsStoppedWithoutError) {
    auto profile = Mp4Profile();
    TMediaItem item;
    Fill(item, profile.get());

    TFFEncoder encoder;
    encoder.SetChunks(3);
    TConvertBatch batch(encoder, nullptr);
    ASSERT_TRUE(batch.Add(item));
    bool over = false;
    batch.OnBatchOver = [&] { over = true; };
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    // Held as it starts: its chunks are made and paused before they write.
    ASSERT_TRUE(batch.PauseItem(item));
    Serve(std::chrono::milliseconds(500));
    batch.Stop();
    ASSERT_TRUE(WaitFor([&] { return over; }));
    const TBatchEntry& e = *batch.Entries().front();
    EXPECT_EQ(e.End, TItemEnd::Stopped) << e.ErrorMsg;
    EXPECT_TRUE(e.ErrorMsg.empty()) << e.ErrorMsg;
    // Nothing was written: no output, and the chunks' folder is gone.
    for (const auto& f : fs::directory_iterator(outDir)) ADD_FAILURE() << "left: " << f.path();
}

}  // namespace
}  // namespace zv
