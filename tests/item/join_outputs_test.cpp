// One task over several sources or into several outputs, through the batch,
// the encoder and the engine on real files: a join of sources that differ
// in size, rate and sound, and two outputs of one source decoded once.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "encoder/encoder.h"
#include "item/batch.h"
#include "item/media_item.h"
#include "probe/probe.h"
#include "profiles/entities.h"
#include "runtime/bitmap.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "support/media.h"
#include "support/profile_builder.h"
#include "support/waits.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<TProfile> Mp4Profile() {
    return test::TProfileBuilder("MP4", "mp4")
        .Video("V", "mpeg4", kSourceFrameSize, "600K")
        .FrameRate(kSourceFrameSize)
        .Aspect(kSourceFrameSize)
        .Audio("A", "aac", "128K", "44100", "2")
        .Build();
}

std::unique_ptr<TProfile> Mp3Profile() {
    return test::TProfileBuilder("MP3", "mp3")
        .Audio("A", "libmp3lame", "96K", "44100", "2")
        .Build();
}

// What a command prints on standard output.
std::string Output(const std::string& command) {
    std::string text;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    return text;
}

// The sound of a file as mono 16-bit samples at 44.1 kHz, decoded by the
// ffmpeg program.
std::vector<int16_t> MonoSamples(const std::string& path) {
    const std::string raw =
        Output("ffmpeg -v error -i '" + path + "' -map 0:a:0 -f s16le -ac 1 -ar 44100 -");
    std::vector<int16_t> s(raw.size() / 2);
    std::memcpy(s.data(), raw.data(), s.size() * 2);
    return s;
}

// Loudness and pitch of a tenth of a second from t.
struct TWindow {
    double Rms = 0;
    double Hertz = 0;
};
TWindow Listen(const std::vector<int16_t>& s, double t) {
    TWindow w;
    const size_t from = static_cast<size_t>(t * 44100), n = 4410;
    if (from + n > s.size()) return w;
    double sum = 0;
    int crossings = 0;
    for (size_t i = from; i < from + n; ++i) {
        sum += double(s[i]) * s[i];
        if (i > from && (s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    }
    w.Rms = std::sqrt(sum / n);
    w.Hertz = crossings / 2.0 / 0.1;
    return w;
}

// Where the sound first turns loud after t (s), or -1.
double LoudFrom(const std::vector<int16_t>& s, double t) {
    for (size_t i = static_cast<size_t>(t * 44100); i + 441 < s.size(); i += 44) {
        double sum = 0;
        for (size_t k = i; k < i + 441; ++k) sum += double(s[k]) * s[k];
        if (std::sqrt(sum / 441) > 500) return i / 44100.0;
    }
    return -1;
}

// The luma of a picture's row y, or column x, on average.
double RowLuma(const AVFrame& f, int y) {
    double sum = 0;
    for (int x = 0; x < f.width; ++x) sum += f.data[0][y * f.linesize[0] + x];
    return sum / f.width;
}
double ColumnLuma(const AVFrame& f, int x) {
    double sum = 0;
    for (int y = 0; y < f.height; ++y) sum += f.data[0][y * f.linesize[0] + x];
    return sum / f.height;
}

// Counts the pictures it is asked to draw on, slowly: the task runs long
// enough to be paused and stopped on any machine.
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

class OneTask : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMainThreadToCurrent();
        test::LoadLibraries();
        TFFLogger::Default().SetLogLevel(llQuiet);
        outDir_ = dir_.file("out");
        fs::create_directories(outDir_);
    }

    TMediaItem& Item(const std::string& path) {
        probes_.push_back(std::make_unique<TFFDecoder>());
        EXPECT_TRUE(probes_.back()->OpenMedia(path)) << probes_.back()->LastErrMsg();
        items_.push_back(std::make_unique<TMediaItem>());
        TMediaItem& item = *items_.back();
        item.OutputDir = outDir_;
        item.FillFromProbe(probes_.back().get(), nullptr, TThumbnail::None);
        return item;
    }

    // Converts the item in a batch of its own; its entry's copy.
    TBatchEntry Convert(TMediaItem& item) {
        TFFEncoder encoder;
        TConvertBatch batch(encoder, nullptr);
        EXPECT_TRUE(batch.Add(item)) << batch.LastError();
        bool over = false;
        batch.OnBatchOver = [&] { over = true; };
        EXPECT_EQ(batch.Start(), TStartResult::Started);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!over && std::chrono::steady_clock::now() < giveUp) {
            PumpMainThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(over);
        TBatchEntry copy;
        if (batch.Entries().empty()) return copy;
        const TBatchEntry& e = *batch.Entries().front();
        copy.OutputFile = e.OutputFile;
        copy.OutputFiles = e.OutputFiles;
        copy.End = e.End;
        copy.ErrorMsg = e.ErrorMsg;
        copy.DecodedFrames = e.DecodedFrames;
        copy.EndedEarly = e.EndedEarly;
        return copy;
    }

    test::TempDir dir_;
    std::string outDir_;
    std::vector<std::unique_ptr<TFFDecoder>> probes_;
    std::vector<std::unique_ptr<TMediaItem>> items_;
};

TEST_F(OneTask, JoinBringsDifferingSourcesToTheOutputsPicturesAndSound) {
    // 2 s of 4:3 at 25 a second with stereo 44.1 kHz sound at 440 Hz; 1 s of
    // 16:9 at 30 a second without sound; 1.5 s of 11:9 at 15 a second with
    // mono 48 kHz sound at 880 Hz; then the second again, at the end.
    test::MediaSpec first = test::VideoAudio(2.0, "mpeg4", "aac");
    first.video = test::Video("mpeg4", 320, 240, 25);
    first.audio = {test::Audio("aac", 44100, 2)};
    test::MediaSpec second;
    second.seconds = 1.0;
    second.video = test::Video("mpeg4", 640, 360, 30);
    test::MediaSpec third;
    third.seconds = 1.5;
    third.video = test::Video("mpeg4", 176, 144, 15);
    third.audio = {test::Audio("mp2", 48000, 1)};
    third.audio[0].frequency = 880;
    TMediaItem& a = Item(test::MakeMedia(dir_.file("a.mp4"), first));
    TMediaItem& b = Item(test::MakeMedia(dir_.file("b.mkv"), second));
    TMediaItem& c = Item(test::MakeMedia(dir_.file("c.mkv"), third));
    auto profile = Mp4Profile();
    a.ApplyProfile(profile.get());
    ASSERT_TRUE(a.JoinWith({&b, &c, &b})) << a.LastError();

    const TBatchEntry e = Convert(a);
    ASSERT_EQ(e.End, TItemEnd::Finished) << e.ErrorMsg;
    EXPECT_FALSE(e.EndedEarly);
    ASSERT_EQ(e.OutputFiles.size(), 1u);
    ASSERT_TRUE(fs::exists(e.OutputFile));

    // Every picture in the first part's size, at its steady rate, as many as
    // the parts last; the 16:9 part letterboxed, the 11:9 one pillarboxed.
    int pictures = 0;
    double last = -1;
    bool steady = true;
    double boxedFrom = -1;
    test::ForEachVideoFrame(e.OutputFile, [&](const AVFrame& f, double t) {
        ++pictures;
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.height, 240);
        if (last >= 0 && std::fabs(t - last - 0.04) > 0.001) steady = false;
        last = t;
        const bool bars = RowLuma(f, 4) < 24 && RowLuma(f, 120) > 40;
        const bool sideBars = ColumnLuma(f, 2) < 24 && ColumnLuma(f, 160) > 40;
        if ((t > 2.1 && t < 2.9) || (t > 4.6 && t < 5.4)) {
            EXPECT_TRUE(bars) << "at " << t;
        }
        if (t > 3.1 && t < 4.4) {
            EXPECT_TRUE(sideBars) << "at " << t;
        }
        if (t < 1.9) {
            EXPECT_FALSE(bars || sideBars) << "at " << t;
        }
        if (sideBars && boxedFrom < 0) boxedFrom = t;
    });
    EXPECT_TRUE(steady);
    EXPECT_NEAR(pictures, 5.5 * 25, 3);

    TFFDecoder out;
    ASSERT_TRUE(out.OpenMedia(e.OutputFile)) << out.LastErrMsg();
    EXPECT_NEAR(out.ReadStreamInfo().Duration / 1e6, 5.5, 0.15);

    // The sound: the first part's tone, silence for the part without sound,
    // the third part's tone from where its pictures start, silence to the
    // end of the last part.
    const std::vector<int16_t> s = MonoSamples(e.OutputFile);
    EXPECT_NEAR(s.size() / 44100.0, 5.5, 0.15);
    for (double t : {0.2, 1.0, 1.8}) {
        const TWindow w = Listen(s, t);
        EXPECT_GT(w.Rms, 1000) << "at " << t;
        EXPECT_NEAR(w.Hertz, 440, 30) << "at " << t;
    }
    for (double t : {2.2, 2.5, 2.8, 4.7, 5.0, 5.3}) EXPECT_LT(Listen(s, t).Rms, 30) << "at " << t;
    for (double t : {3.3, 3.8, 4.2}) {
        const TWindow w = Listen(s, t);
        EXPECT_GT(w.Rms, 1000) << "at " << t;
        EXPECT_NEAR(w.Hertz, 880, 40) << "at " << t;
    }
    const double onset = LoudFrom(s, 2.5);
    EXPECT_NEAR(onset, 3.0, 0.1);
    EXPECT_NEAR(boxedFrom, onset, 0.09);  // in step with the pictures: two at most

    // No gap and no overlap in the sound's packets at the joins.
    const std::string packets = Output(
        "ffprobe -v error -select_streams a:0 -show_entries packet=pts,duration -of csv=p=0 '" +
        e.OutputFile + "'");
    long long expect = -1, count = 0;
    bool contiguous = true;
    for (size_t at = 0; at < packets.size();) {
        size_t nl = packets.find('\n', at);
        if (nl == std::string::npos) nl = packets.size();
        long long pts = 0, duration = 0;
        if (std::sscanf(packets.substr(at, nl - at).c_str(), "%lld,%lld", &pts, &duration) == 2) {
            if (expect >= 0 && pts != expect) contiguous = false;
            expect = pts + duration;
            ++count;
        }
        at = nl + 1;
    }
    EXPECT_GT(count, 150);
    EXPECT_TRUE(contiguous);
}

TEST_F(OneTask, APartWithoutPicturesHoldsTheLastPictureBeforeIt) {
    test::MediaSpec first = test::VideoAudio(1.0, "mpeg4", "aac");
    first.video = test::Video("mpeg4", 320, 240, 25);
    test::MediaSpec song = test::AudioOnly("libmp3lame", 1.0, 22050, 1);
    song.audio[0].frequency = 880;
    TMediaItem& a = Item(test::MakeMedia(dir_.file("a.mp4"), first));
    TMediaItem& b = Item(test::MakeMedia(dir_.file("b.mp3"), song));
    auto profile = Mp4Profile();
    a.ApplyProfile(profile.get());
    ASSERT_TRUE(a.JoinWith({&b})) << a.LastError();
    const TBatchEntry e = Convert(a);
    ASSERT_EQ(e.End, TItemEnd::Finished) << e.ErrorMsg;

    // Pictures all through the sound, steady, the last one of the first part
    // repeated while the second plays.
    std::vector<double> times;
    std::vector<std::vector<uint8_t>> lumas;
    test::ForEachVideoFrame(e.OutputFile, [&](const AVFrame& f, double t) {
        times.push_back(t);
        std::vector<uint8_t> row(f.data[0] + 120 * f.linesize[0],
                                 f.data[0] + 120 * f.linesize[0] + f.width);
        lumas.push_back(row);
    });
    ASSERT_GE(times.size(), 48u);
    EXPECT_NEAR(times.back(), 2.0, 0.1);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 0.04, 0.001);
    const size_t lastOfFirst = 24;  // 0.96 s
    for (size_t i = lastOfFirst + 2; i < times.size(); ++i) {
        double diff = 0;
        for (size_t x = 0; x < lumas[i].size(); ++x)
            diff += std::abs(int(lumas[i][x]) - int(lumas[lastOfFirst][x]));
        EXPECT_LT(diff / lumas[i].size(), 3.0) << "picture " << i;
    }
    const std::vector<int16_t> sound = MonoSamples(e.OutputFile);
    EXPECT_NEAR(Listen(sound, 1.5).Hertz, 880, 40);
}

TEST_F(OneTask, AJoinedItemPausesAndStopsLikeAnyOther) {
    test::MediaSpec spec = test::VideoAudio(3.0, "mpeg4", "aac");
    spec.video = test::Video("mpeg4", 160, 120, 25);
    TMediaItem& a = Item(test::MakeMedia(dir_.file("a.mp4"), spec));
    TMediaItem& b = Item(test::MakeMedia(dir_.file("b.mp4"), spec));
    auto profile = Mp4Profile();
    a.ApplyProfile(profile.get());
    TWarterMarkEft mark;
    mark.Text = "zv";
    ASSERT_TRUE(a.SetWatermark(mark));
    ASSERT_TRUE(a.JoinWith({&b}));

    TFFEncoder encoder;
    encoder.SetProgressInterval(100);
    TConvertBatch batch(encoder, nullptr);
    std::atomic<int> drawn{0};
    batch.SetWatermarkDrawerFactory(
        [&](const TWarterMarkEft&) { return std::make_unique<TSlowDrawer>(drawn); });
    ASSERT_TRUE(batch.Add(a)) << batch.LastError();
    bool over = false;
    batch.OnBatchOver = [&] { over = true; };
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    ASSERT_TRUE(WaitFor([&] { return drawn > 10; }));
    ASSERT_TRUE(batch.PauseItem(a));
    EXPECT_EQ(a.StateView().StatusText, "暂停中");
    // Paused: no picture is drawn any more (the one in hand at most).
    const int atPause = drawn;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(drawn - atPause, 1);
    ASSERT_TRUE(batch.ResumeItem(a));
    ASSERT_TRUE(WaitFor([&] { return drawn > atPause + 5; }));
    ASSERT_TRUE(batch.StopItem(a));
    ASSERT_TRUE(WaitFor([&] { return over; }));
    ASSERT_EQ(batch.Entries().size(), 1u);
    const TBatchEntry& e = *batch.Entries().front();
    EXPECT_EQ(e.End, TItemEnd::Stopped);
    EXPECT_EQ(a.StateView().StatusText, "已终止");
    // Finalised up to the stop, well before the end of the joined parts.
    ASSERT_TRUE(fs::exists(e.OutputFile));
    TFFDecoder out;
    ASSERT_TRUE(out.OpenMedia(e.OutputFile)) << out.LastErrMsg();
    EXPECT_GT(out.ReadStreamInfo().Duration, 0);
    EXPECT_LT(out.ReadStreamInfo().Duration, 5500000);
}

TEST_F(OneTask, FurtherProfilesAreWrittenFromOneDecodingOfTheSource) {
    test::MediaSpec spec = test::VideoAudio(2.0, "mpeg4", "aac");
    spec.video = test::Video("mpeg4", 320, 240, 25);
    const std::string path = test::MakeMedia(dir_.file("src.mp4"), spec);
    // What the source holds, as the ffprobe program decodes it.
    const std::string counted =
        Output("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
               path + "'");
    long long video = 0, audio = 0;
    ASSERT_EQ(std::sscanf(counted.c_str(), "%lld %lld", &video, &audio), 2) << counted;
    ASSERT_EQ(video, 50);

    auto mp4 = Mp4Profile();
    auto mp3 = Mp3Profile();
    TMediaItem& item = Item(path);
    item.ApplyProfile(mp4.get());
    ASSERT_NE(item.AddExtraProfile(mp3.get()), nullptr);
    const TBatchEntry both = Convert(item);
    ASSERT_EQ(both.End, TItemEnd::Finished) << both.ErrorMsg;
    ASSERT_EQ(both.OutputFiles.size(), 2u);
    // Each picture and each chunk of sound decoded once for both outputs.
    EXPECT_EQ(both.DecodedFrames, video + audio);

    int pictures = 0;
    test::ForEachVideoFrame(both.OutputFiles[0], [&](const AVFrame&, double) { ++pictures; });
    EXPECT_EQ(pictures, 50);
    ASSERT_EQ(fs::path(both.OutputFiles[1]).extension(), ".mp3");
    TFFDecoder mp3Out;
    ASSERT_TRUE(mp3Out.OpenMedia(both.OutputFiles[1])) << mp3Out.LastErrMsg();
    EXPECT_EQ(mp3Out.VideoStreamCount(), 0);
    EXPECT_NEAR(mp3Out.ReadStreamInfo().Duration / 1e6, 2.0, 0.1);
    EXPECT_NEAR(MonoSamples(both.OutputFiles[1]).size() / 44100.0, 2.0, 0.1);

    // The MP4 alone decodes as much: the second output cost no decoding.
    item.RemoveExtraProfile(item.ExtraProfiles()[0].get());
    const TBatchEntry alone = Convert(item);
    ASSERT_EQ(alone.End, TItemEnd::Finished) << alone.ErrorMsg;
    EXPECT_EQ(alone.DecodedFrames, both.DecodedFrames);
}

}  // namespace
}  // namespace zv
