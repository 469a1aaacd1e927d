// Sources whose frame rate changes mid-file keep every picture: containers
// that store each picture's time keep the source's times, the others run at
// the source's top rate and repeat the slower pictures; a rate that was asked
// for still applies.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "encoder/encoder.h"
#include "engine/source_timing.h"
#include "item/media_item.h"
#include "item/profile_fit.h"
#include "probe/probe.h"
#include "profiles/data_adapter.h"
#include "run/run_fixture.h"
#include "runtime/ffapi.h"
#include "runtime/frame_rate.h"
#include "support/shipped.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zv::test {
namespace {

constexpr int kBits = 10;       // picture numbers up to 1023
constexpr int kTicks = 60;      // the fixture's pictures are numbered in 1/60 s
constexpr int kPictures = 168;  // 4 s at 30 fps and 4 s at 12 fps

struct Picture {
    int number;   // the source picture, kTicks a second
    double time;  // as the output stamps it
};

std::vector<Picture> Pictures(const std::string& path) {
    std::vector<Picture> out;
    ForEachVideoFrame(path, [&](const AVFrame& f, double t) {
        out.push_back({ReadPictureNumber(f, kBits), t});
    });
    return out;
}

// 4 s at 30 fps then 4 s at 12 fps, or the other way round.
MediaSpec VariableRate(bool slowFirst) {
    MediaSpec m;
    m.seconds = 8;
    m.video = Video("libx264", 320, 64);
    m.video->source = "color=c=black";
    m.video->filters = NumberedPictureFilter(kBits);
    m.video->rateParts = slowFirst ? std::vector<std::pair<double, int>>{{4, 12}, {4, 30}}
                                   : std::vector<std::pair<double, int>>{{4, 30}, {4, 12}};
    return m;
}

// One source of each order for the whole suite.
const std::string& Source(bool slowFirst) {
    static TempDir* dir = new TempDir;
    static const std::string fast = MakeMedia(dir->file("fast then slow.mp4"), VariableRate(false));
    static const std::string slow = MakeMedia(dir->file("slow then fast.mp4"), VariableRate(true));
    return slowFirst ? slow : fast;
}

std::set<int> Numbers(const std::vector<Picture>& pictures) {
    std::set<int> s;
    for (const auto& p : pictures) s.insert(p.number);
    return s;
}

// Source pictures that the output does not show.
std::vector<int> Missing(const std::vector<Picture>& source, const std::vector<Picture>& out) {
    const std::set<int> shown = Numbers(out);
    std::vector<int> missing;
    for (const auto& p : source)
        if (!shown.count(p.number)) missing.push_back(p.number);
    return missing;
}

class VariableRate : public RunTest {
  protected:
    // Converts src with the options and returns the output's pictures.
    std::vector<Picture> Convert(const std::string& src, const std::string& name,
                                 const std::string& options) {
        Fresh();
        const std::string out = dir_.file(name);
        Configure({src}, out, options);
        RunThreaded();
        EXPECT_FALSE(task_->Error()) << name << ": " << task_->ErrorMessage();
        if (task_->Error()) return {};
        return Pictures(out);
    }
};

TEST_F(VariableRate, TheSourceHasBothRates) {
    for (bool slowFirst : {false, true}) {
        const auto pics = Pictures(Source(slowFirst));
        ASSERT_EQ(pics.size(), static_cast<size_t>(kPictures));
        EXPECT_EQ(Numbers(pics).size(), pics.size()) << "every picture shows its own number";
        for (const auto& p : pics) EXPECT_NEAR(p.time, p.number / double(kTicks), 0.002);
        // The spacing is 1/30 s in the fast part and 1/12 s in the slow one.
        const size_t fastAt = slowFirst ? 100 : 20, slowAt = slowFirst ? 20 : 150;
        EXPECT_NEAR(pics[fastAt + 1].time - pics[fastAt].time, 1 / 30.0, 0.002);
        EXPECT_NEAR(pics[slowAt + 1].time - pics[slowAt].time, 1 / 12.0, 0.002);
    }
}

TEST_F(VariableRate, TheTopRateComesFromTheIndexOfEveryPicture) {
    for (bool slowFirst : {false, true}) {
        AVFormatContext* ic = nullptr;
        ASSERT_GE(OpenInputFile(&ic, Source(slowFirst), nullptr, nullptr), 0);
        {
            std::lock_guard<std::recursive_mutex> lock(CodecLock());
            ASSERT_GE(ff::avformat_find_stream_info(ic, nullptr), 0);
        }
        const AVRational top = SourceTopFrameRate(ic->streams[0]);
        EXPECT_EQ(top.num, 30) << (slowFirst ? "slow first" : "fast first");
        EXPECT_EQ(top.den, 1);
        // Neither the average nor a guess from the first pictures.
        EXPECT_LT(av_q2d(ic->streams[0]->avg_frame_rate), 29.0);
        CloseInputFile(&ic);
    }
}

TEST_F(VariableRate, AConstantRateSourceKeepsItsRate) {
    struct Case {
        const char* name;
        int fps;
    };
    for (Case c : {Case{"cfr.mp4", 25}, Case{"cfr.avi", 24}, Case{"cfr.mkv", 50}}) {
        SCOPED_TRACE(c.name);
        MediaSpec m;
        m.seconds = 1;
        m.video = Video(std::string(c.name).find(".avi") != std::string::npos ? "mpeg4" : "libx264",
                        160, 64, c.fps);
        const std::string path = MakeMedia(dir_.file(c.name), m);
        AVFormatContext* ic = nullptr;
        ASSERT_GE(OpenInputFile(&ic, path, nullptr, nullptr), 0);
        {
            std::lock_guard<std::recursive_mutex> lock(CodecLock());
            ASSERT_GE(ff::avformat_find_stream_info(ic, nullptr), 0);
        }
        const AVRational top = SourceTopFrameRate(ic->streams[0]);
        EXPECT_EQ(top.num, c.fps);
        EXPECT_EQ(top.den, 1);
        CloseInputFile(&ic);
    }
}

TEST(TopFrameRate, ReadsTheIndexOfEveryPicture) {
    LoadLibraries();
    struct Case {
        const char* name;
        std::vector<int64_t> gaps;  // between pictures, 1/90000 s; repeated to 300 pictures
        bool keyOnly;               // an index of key pictures only
        AVRational base;            // the stream's r_frame_rate
        AVRational expected;
    };
    const Case cases[] = {
        // A phone's 29.97 with its stamps a few ticks early or late: its own
        // base rate, else the common rate just above.
        {"jittered 29.97", {3003, 2990, 3016, 3001, 3005}, false, {30000, 1001}, {30000, 1001}},
        {"jittered, no base rate", {3003, 2990, 3016, 3001, 3005}, false, {0, 1}, {30, 1}},
        // One picture early, the next late: the rate stays.
        {"one early picture",
         {3000, 3000, 3000, 1500, 4500, 3000, 3000, 3000},
         false,
         {25, 1},
         {30, 1}},
        // Three fast pictures in a row among slow ones count.
        {"a fast burst", {7500, 7500, 1500, 1500, 1500, 1500, 7500, 7500}, false, {25, 1}, {60, 1}},
        // 12 then 30 fps: the faster.
        {"slow then fast",
         {7500, 7500, 7500, 7500, 3000, 3000, 3000, 3000},
         false,
         {12, 1},
         {30, 1}},
        // Key pictures only say nothing of the rate: the base rate counts.
        {"keys only", {3000}, true, {25, 1}, {25, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AVFormatContext* ctx = ff::avformat_alloc_context();
        ASSERT_NE(ctx, nullptr);
        AVStream* st = ff::avformat_new_stream(ctx, nullptr);
        ASSERT_NE(st, nullptr);
        st->time_base = {1, 90000};
        st->r_frame_rate = c.base;
        int64_t t = 0;
        for (int i = 0; i < 300; ++i) {
            const int flags = c.keyOnly || i % 30 == 0 ? AVINDEX_KEYFRAME : 0;
            ASSERT_GE(ff::av_add_index_entry(st, i * 1000, t, 1000, 0, flags), 0);
            t += c.gaps[static_cast<size_t>(i) % c.gaps.size()];
        }
        const AVRational top = SourceTopFrameRate(st);
        EXPECT_EQ(top.num, c.expected.num);
        EXPECT_EQ(top.den, c.expected.den);
        ff::avformat_free_context(ctx);
    }
}

struct ContainerCase {
    const char* ext;
    const char* options;
    bool ownTimes;  // the container keeps each picture's time
};

// Every container of the catalog, with a codec the catalog puts in it.
const ContainerCase kContainers[] = {
    {"mp4", "vcodec=libx264\n", true},
    {"mkv", "vcodec=libx264\n", true},
    {"mov", "vcodec=libx264\n", true},
    {"ts", "vcodec=libx264\n", true},
    {"webm", "vcodec=libvpx\n", true},
    {"3gp", "vcodec=h263\ns=352x288\nqscale=2\n", true},
    {"flv", "vcodec=flv\nqscale=2\n", true},
    {"wmv", "vcodec=wmv2\nqscale=2\n", true},
    {"m4v", "vcodec=mpeg4\nqscale=2\n", true},
    {"avi", "vcodec=mpeg4\nqscale=2\n", false},
    {"mpg", "vcodec=mpeg1video\nqscale=2\n", false},
    {"ogv", "vcodec=libtheora\nqscale=8\n", false},
};

TEST_F(VariableRate, EveryContainerKeepsEveryPicture) {
    for (bool slowFirst : {false, true}) {
        const std::string& src = Source(slowFirst);
        const auto source = Pictures(src);
        for (const ContainerCase& c : kContainers) {
            SCOPED_TRACE(std::string(c.ext) + (slowFirst ? ", slow part first" : ", fast first"));
            const auto out = Convert(src, std::string(slowFirst ? "s." : "f.") + c.ext, c.options);
            EXPECT_EQ(Missing(source, out), std::vector<int>{});
            EXPECT_EQ(task_->FrameDrops.load(), 0);
            if (c.ownTimes) {
                // Nothing repeated; each picture at its source time, on the
                // clock of the codec (the top rate's for the H.263 family).
                EXPECT_EQ(out.size(), source.size());
                EXPECT_EQ(task_->FrameDups.load(), 0);
                for (const auto& p : out)
                    ASSERT_NEAR(p.time - out.front().time, p.number / double(kTicks),
                                0.5 / 30 + 0.002)
                        << "picture " << p.number;
            } else {
                // 30 fps throughout: the slow part's pictures are repeated
                // (Theora writes a repeat as an empty packet, shown by none).
                EXPECT_NEAR(static_cast<double>(task_->FrameDups.load()), 8 * 30 - kPictures, 3);
                if (std::string(c.ext) != "ogv") {
                    EXPECT_NEAR(static_cast<double>(out.size()), 8 * 30, 3);
                }
            }
        }
    }
}

TEST_F(VariableRate, FineClockTimesArePrecise) {
    // Encoders that take any clock keep the source's times to the millisecond.
    const auto source = Pictures(Source(false));
    const auto out = Convert(Source(false), "precise.mp4", "vcodec=libx264\n");
    ASSERT_EQ(out.size(), source.size());
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].number, source[i].number);
        EXPECT_NEAR(out[i].time, source[i].time, 0.002) << "picture " << i;
    }
}

TEST_F(VariableRate, AnAskedForRateStillApplies) {
    const std::string& src = Source(false);
    const auto source = Pictures(src);
    // 25 fps asked for: the 30 fps part loses pictures, the 12 fps part has
    // them repeated (a constant rate in MP4), or stamped later (Matroska).
    auto mp4 = Convert(src, "asked.mp4", "vcodec=libx264\nr=25\n");
    EXPECT_NEAR(static_cast<double>(mp4.size()), 8 * 25, 3);
    EXPECT_FALSE(Missing(source, mp4).empty());
    auto mkv = Convert(src, "asked.mkv", "vcodec=libx264\nr=25\n");
    EXPECT_NEAR(static_cast<double>(mkv.size()), 4 * 25 + 48, 3);
    EXPECT_GT(task_->FrameDrops.load(), 0);
    // A constant rate asked for with vsync 1: the top rate, nothing dropped.
    auto cfr = Convert(src, "constant.mp4", "vcodec=libx264\nvsync=1\n");
    EXPECT_EQ(Missing(source, cfr), std::vector<int>{});
    EXPECT_NEAR(static_cast<double>(cfr.size()), 8 * 30, 3);
}

TEST_F(VariableRate, StatisticsCountAPictureAsOneOfTheTopRate) {
    // On the fine clock a tick is not a picture: a picture's bit rate is its
    // size over the top rate's picture time.
    const std::string stats = dir_.file("vstats.log");
    Fresh();
    task_->SetOption("vstats_file", stats);
    Configure({Source(false)}, dir_.file("stats.mp4"), "vcodec=libx264\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    std::ifstream f(stats);
    std::string line;
    int lines = 0;
    while (std::getline(f, line)) {
        ++lines;
        int size = 0;
        double br = 0;
        const size_t s = line.find("f_size="), b = line.find(" br=");
        ASSERT_NE(s, std::string::npos) << line;
        ASSERT_NE(b, std::string::npos) << line;
        size = std::atoi(line.c_str() + s + 7);
        br = std::atof(line.c_str() + b + 4);
        EXPECT_NEAR(br, size * 8 * 30 / 1000.0, 0.1) << line;
    }
    // The pictures libx264 still holds at the end are written without a line.
    EXPECT_GT(lines, kPictures / 2);
}

TEST(SourceTiming, ChoosesTheClockByContainerAndCodec) {
    LoadLibraries();
    struct Case {
        const char* format;
        const char* codec;
        bool ownTimes;
        AVRational timeBase;
    };
    // A stream without an index: its base rate counts.
    AVFormatContext* ctx = ff::avformat_alloc_context();
    ASSERT_NE(ctx, nullptr);
    AVStream& st = *ff::avformat_new_stream(ctx, nullptr);
    st.time_base = {1, 90000};
    st.r_frame_rate = {30, 1};
    st.avg_frame_rate = {21, 1};
    const Case cases[] = {
        {"mp4", "libx264", true, {1, 90000}},   {"matroska", "libvpx", true, {1, 90000}},
        {"mp4", "mpeg4", true, {1, 30}},        {"flv", "flv", true, {1, 30}},
        {"avi", "mpeg4", false, {1, 30}},       {"avi", "libx264", false, {1, 30}},
        {"ogg", "libtheora", false, {1, 30}},   {"mpegts", "mpeg2video", true, {1, 30}},
        {"mpeg", "mpeg1video", false, {1, 30}}, {"h264", "libx264", false, {1, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.codec);
        const AVOutputFormat* f = ff::av_guess_format(c.format, nullptr, nullptr);
        const AVCodec* codec = ff::avcodec_find_encoder_by_name(c.codec);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(codec, nullptr);
        TSourceTiming t = ChooseSourceTiming(f, codec, &st, {25, 1}, -1, false);
        EXPECT_EQ(t.ownTimes, c.ownTimes);
        EXPECT_EQ(t.timeBase.num, c.timeBase.num);
        EXPECT_EQ(t.timeBase.den, c.timeBase.den);
        EXPECT_EQ(t.frameRate.num, 30);
        // vsync 1 asks for a constant rate everywhere.
        EXPECT_FALSE(ChooseSourceTiming(f, codec, &st, {25, 1}, 1, false).ownTimes);
    }
    // MPEG-1 runs at its slowest standard rate that is not slower: 12 fps as 23.976.
    st.r_frame_rate = {12, 1};
    TSourceTiming t =
        ChooseSourceTiming(ff::av_guess_format("mpeg", nullptr, nullptr),
                           ff::avcodec_find_encoder_by_name("mpeg1video"), &st, {25, 1}, -1, false);
    EXPECT_EQ(t.frameRate.num, 24000);
    EXPECT_EQ(t.frameRate.den, 1001);
    ff::avformat_free_context(ctx);
}

// Through the catalog, the media item and the encoder, as the application
// and the command line convert.
class VariableRateProfile : public ParamConversionTest<std::string> {};

TEST_P(VariableRateProfile, KeepsEveryPictureUnlessItFixesARate) {
    const TProfile* profile = FindShippedProfile(GetParam());
    ASSERT_NE(profile, nullptr) << GetParam();
    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(Source(false))) << probe.LastErrMsg();
    EXPECT_EQ(ReadSourceFacts(&probe, "").RateNum, 30) << "the top rate, not the average";
    TMediaItem item;
    item.OutputDir = dir_.path();
    item.FillFromProbe(&probe);
    item.ApplyProfile(profile);
    if (!item.Info().VideoSettings) GTEST_SKIP() << "no pictures";
    TInputOptions in = item.InputOptions();
    TOutputOptions out = item.OutputOptions();
    // The profile's own rate, or a device's limit, applies as it is.
    const bool rateFixed = !out.FrameRate.empty() || out.Target != 0;

    TFFEncoder enc;
    TTerminateInfo result;
    ASSERT_NO_FATAL_FAILURE(RunTaskAlone(enc, in, out, result));
    ASSERT_FALSE(result.Exception) << result.ExceptionMsg;
    ASSERT_TRUE(result.Finished);
    if (rateFixed) return;

    const auto source = Pictures(Source(false));
    const auto pics = Pictures(out.FileName);
    // Cutting the picture to fill a size loses the number's outer columns.
    if (item.Info().Zoom != "crop") {
        EXPECT_EQ(Missing(source, pics), std::vector<int>{});
    }
    const AVOutputFormat* muxer = ff::av_guess_format(nullptr, out.FileName.c_str(), nullptr);
    ASSERT_NE(muxer, nullptr);
    // Theora writes its repeats as empty packets, which no decoder shows.
    if (StoresPictureTimes(muxer)) {
        EXPECT_EQ(pics.size(), source.size()) << muxer->name;
    } else if (std::string(muxer->name) != "ogv" && std::string(muxer->name) != "ogg") {
        EXPECT_NEAR(static_cast<double>(pics.size()), 8 * 30, 3) << muxer->name;
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedProfiles, VariableRateProfile,
                         ::testing::ValuesIn(ShippedProfileIds(true)),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return TestNamePart(info.param);
                         });

}  // namespace
}  // namespace zv::test
