// zentrava-cli convert --chunks N: one file encoded as N chunks at once in the
// process and joined into its one output. The output is the conversion one
// piece gives: every source picture once, in order, at its own time; the
// sound packet for packet the same; the length, the bitrate and the quality
// as close as a chunk's own rate control allows. A stop leaves a finished
// file that plays to where the first chunk stopped; a failed chunk fails the
// file and leaves nothing behind.

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/chunked_task.h"
#include "engine/chunk_plan.h"
#include "item/cli_run.h"
#include "runtime/ffapi.h"
#include "runtime/unicode_io.h"
#include "support/media.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace zv {
namespace {

constexpr int kBits = 10;

// The packets of one kind of a file, in file order.
struct TPackets {
    uint32_t tag = 0;
    std::vector<int64_t> pts, sizes;
    std::vector<bool> keys;
    AVRational timeBase{0, 1};
    int64_t bytes = 0;
};

TPackets ReadPackets(const std::string& file, AVMediaType type) {
    TPackets out;
    AVFormatContext* ic = nullptr;
    if (OpenInputFile(&ic, file, nullptr, nullptr) < 0) return out;
    int index = -1;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        if (ic->streams[i]->codecpar->codec_type == type && index < 0) {
            index = static_cast<int>(i);
            out.timeBase = ic->streams[i]->time_base;
            out.tag = ic->streams[i]->codecpar->codec_tag;
        }
    }
    AVPacket* pkt = ff::av_packet_alloc();
    while (index >= 0 && ff::av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == index) {
            out.pts.push_back(pkt->pts);
            out.sizes.push_back(pkt->size);
            out.keys.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
            out.bytes += pkt->size;
        }
        ff::av_packet_unref(pkt);
    }
    ff::av_packet_free(&pkt);
    CloseInputFile(&ic);
    return out;
}

// The times (µs) of a file's key pictures.
std::vector<int64_t> KeyTimes(const std::string& file) {
    const TPackets v = ReadPackets(file, AVMEDIA_TYPE_VIDEO);
    std::vector<int64_t> keys;
    for (size_t i = 0; i < v.pts.size(); ++i) {
        if (v.keys[i]) keys.push_back(ff::av_rescale_q(v.pts[i], v.timeBase, {1, 1000000}));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The numbers and times (s) of the pictures of a file, in order.
struct TPicture {
    int number;
    double time;
};
std::vector<TPicture> NumberedPictures(const std::string& file) {
    std::vector<TPicture> out;
    test::ForEachVideoFrame(file, [&](const AVFrame& f, double t) {
        out.push_back({test::ReadPictureNumber(f, kBits), t});
    });
    return out;
}

// Mean PSNR of a file's pictures against the source's, picture by picture.
double MeanPsnr(const std::string& file, const std::string& source) {
    std::vector<test::FramePtr> src;
    test::ForEachVideoFrame(
        source, [&](const AVFrame& f, double) { src.emplace_back(ff::av_frame_clone(&f)); });
    double sum = 0;
    size_t n = 0;
    test::ForEachVideoFrame(file, [&](const AVFrame& f, double) {
        if (n < src.size()) sum += test::Psnr(&f, src[n].get());
        ++n;
    });
    return n ? sum / static_cast<double>(n) : 0;
}

// Seconds the container and its first stream of a kind last.
double Seconds(const std::string& file, AVMediaType type = AVMEDIA_TYPE_UNKNOWN) {
    AVFormatContext* ic = nullptr;
    if (OpenInputFile(&ic, file, nullptr, nullptr) < 0) return -1;
    double s = ic->duration / 1e6;
    for (unsigned i = 0; i < ic->nb_streams && type != AVMEDIA_TYPE_UNKNOWN; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->codecpar->codec_type == type) {
            s = st->duration * av_q2d(st->time_base);
            break;
        }
    }
    CloseInputFile(&ic);
    return s;
}

std::string OnlyOutput(const std::string& dir) {
    std::string found;
    int count = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        found = e.path().string();
        ++count;
    }
    return count == 1 ? found : std::string();
}

class CliChunks : public CliTest {
  protected:
    // Converts src with the given --chunks value into a folder of its own.
    std::string Convert(const std::string& src, const std::string& chunks,
                        const std::vector<std::string>& more = {}) {
        const std::string out = outDir_ + "-" + chunks;
        std::vector<std::string> args = {"convert",    "--profile", "MP4",      "--size", "source",
                                         "--vbitrate", "400K",      "--chunks", chunks};
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), {"-o", out, src});
        CliRun r = Cli(args, true);
        EXPECT_EQ(r.status, 0) << r.out;
        return OnlyOutput(out);
    }
};

TEST(ChunkRule, AutoCountFollowsFreeProcessorsLengthAndMemory) {
    constexpr int64_t s = 1000000;
    constexpr int64_t gb = int64_t{1} << 30;
    struct Case {
        int processors, running;
        int64_t duration, memory, chunkMemory;
        int want;
    } cases[] = {
        {15, 1, 60 * s, -1, 0, 5},            // the 15-core machine, one file
        {16, 1, 600 * s, -1, 0, 5},           // long file: one chunk per 3 processors
        {64, 1, 600 * s, -1, 0, 8},           // never more than eight
        {15, 1, 25 * s, -1, 0, 2},            // 10 s of video per chunk at least
        {15, 1, 15 * s, -1, 0, 1},            // too short: one piece
        {15, 3, 60 * s, -1, 0, 1},            // the batch fills the processors
        {15, 2, 60 * s, -1, 0, 2},            // two files: two chunks each
        {2, 1, 600 * s, -1, 0, 1},            // a 2-core machine: one piece
        {5, 1, 600 * s, -1, 0, 1},            // not two chunks' worth
        {6, 1, 600 * s, -1, 0, 2},            // a 6-core machine: two
        {16, 1, 600 * s, 2 * gb, gb / 2, 2},  // half the free memory holds two
        {16, 1, -1, -1, 0, 1},                // unknown length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.processors << " processors, " << c.running
                                        << " running, " << c.duration / s << " s");
        EXPECT_EQ(AutoChunkCount(c.processors, c.running, c.duration, c.memory, c.chunkMemory),
                  c.want);
    }
}

TEST_F(CliChunks, EverySourcePictureOnceInOrderAtItsTime) {
    test::MediaSpec spec = test::VideoAudio(12.0);
    spec.video->filters = test::NumberedPictureFilter(kBits);
    spec.video->options["x264-params"] = "keyint=25:min-keyint=25:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("numbered.mp4"), spec);
    const TChunkPlan plan = PlanChunks(src, 3);
    ASSERT_EQ(plan.Pieces.size(), 3u) << plan.Error;

    const std::string chunked = Convert(src, "3");
    const std::string whole = Convert(src, "1");
    ASSERT_FALSE(chunked.empty());
    ASSERT_FALSE(whole.empty());

    // Chunked: each chunk starts with a key picture at its cut.
    const std::vector<int64_t> keys = KeyTimes(chunked);
    for (const TChunkPiece& p : plan.Pieces) {
        EXPECT_NE(std::find(keys.begin(), keys.end(), p.Start), keys.end())
            << "no key picture at the cut " << p.Start;
    }
    const auto pictures = NumberedPictures(chunked);
    ASSERT_EQ(pictures.size(), 300u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pictures[i].number, static_cast<int>(i));
        EXPECT_NEAR(pictures[i].time, i / 25.0, 1e-3);
    }
    EXPECT_EQ(NumberedPictures(whole).size(), pictures.size());

    // The sound is encoded once, whole: the same packets as one piece's.
    const TPackets a = ReadPackets(chunked, AVMEDIA_TYPE_AUDIO);
    const TPackets b = ReadPackets(whole, AVMEDIA_TYPE_AUDIO);
    ASSERT_FALSE(a.pts.empty());
    EXPECT_EQ(a.pts, b.pts);
    EXPECT_EQ(a.sizes, b.sizes);
    // And the file lasts as long, within a picture.
    EXPECT_NEAR(Seconds(chunked), Seconds(whole), 1 / 25.0);
    EXPECT_NEAR(Seconds(chunked, AVMEDIA_TYPE_VIDEO), Seconds(whole, AVMEDIA_TYPE_VIDEO), 1 / 25.0);
}

TEST_F(CliChunks, FewKeyFramesStillGiveEvenChunks) {
    // 20 s at 25 pictures a second with a key frame every 250 (at 0 and 10 s):
    // the cuts fall between them, at a third and two thirds of the pictures.
    test::MediaSpec spec = test::VideoAudio(20.0);
    spec.video->filters = test::NumberedPictureFilter(kBits);
    spec.video->options["x264-params"] = "keyint=250:min-keyint=250:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("sparse.mp4"), spec);
    ASSERT_EQ(KeyTimes(src).size(), 2u);
    const TChunkPlan plan = PlanChunks(src, 3);
    ASSERT_EQ(plan.Pieces.size(), 3u) << plan.Error;
    EXPECT_EQ(plan.Pictures, 500);
    EXPECT_EQ(plan.Pieces[1].Start, 167 * 40000);
    EXPECT_EQ(plan.Pieces[2].Start, 333 * 40000);
    for (size_t k = 0; k < 3; ++k) {
        const int64_t end = k + 1 < 3 ? plan.Pieces[k].End : 20000000;
        EXPECT_NEAR(end - plan.Pieces[k].Start, 20000000 / 3, 40000) << "chunk " << k;
    }

    const std::string chunked = Convert(src, "3");
    const std::string whole = Convert(src, "1");
    ASSERT_FALSE(chunked.empty());
    ASSERT_FALSE(whole.empty());
    const std::vector<int64_t> keys = KeyTimes(chunked);
    for (const TChunkPiece& p : plan.Pieces)
        EXPECT_NE(std::find(keys.begin(), keys.end(), p.Start), keys.end())
            << "no key picture at the cut " << p.Start;
    // Every picture once, in order, at its time: none before a cut is doubled
    // by the next chunk's run up from its key frame, none after lost.
    const auto pictures = NumberedPictures(chunked);
    ASSERT_EQ(pictures.size(), 500u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pictures[i].number, static_cast<int>(i));
        EXPECT_NEAR(pictures[i].time, i / 25.0, 1e-3);
    }
    const TPackets a = ReadPackets(chunked, AVMEDIA_TYPE_AUDIO);
    const TPackets b = ReadPackets(whole, AVMEDIA_TYPE_AUDIO);
    ASSERT_FALSE(a.pts.empty());
    EXPECT_EQ(a.pts, b.pts);
    EXPECT_EQ(a.sizes, b.sizes);
    // The pictures a chunk shows before its end were decoded with the ones
    // they refer to: the quality is one piece's.
    const double qa = MeanPsnr(chunked, src), qb = MeanPsnr(whole, src);
    EXPECT_GT(qa, qb - 0.3) << "chunked " << qa << " dB, one piece " << qb << " dB";
}

TEST_F(CliChunks, BitrateAndQualityAsOnePiece) {
    test::MediaSpec spec = test::VideoAudio(30.0);
    spec.video->width = 640;
    spec.video->height = 360;
    spec.video->options["crf"] = "12";
    const std::string src = test::MakeMedia(dir_.file("moving.mp4"), spec);
    const std::string chunked = Convert(src, "3");
    const std::string whole = Convert(src, "1");
    ASSERT_FALSE(chunked.empty());
    ASSERT_FALSE(whole.empty());
    ASSERT_GE(KeyTimes(chunked).size(), 3u);

    const TPackets a = ReadPackets(chunked, AVMEDIA_TYPE_VIDEO);
    const TPackets b = ReadPackets(whole, AVMEDIA_TYPE_VIDEO);
    ASSERT_EQ(a.pts.size(), b.pts.size());
    const double rateA = a.bytes * 8 / 30.0, rateB = b.bytes * 8 / 30.0;
    EXPECT_NEAR(rateA, 400000, 400000 * 0.05) << "chunked";
    EXPECT_NEAR(rateA, rateB, rateB * 0.05);
    const double qa = MeanPsnr(chunked, src), qb = MeanPsnr(whole, src);
    EXPECT_GT(qa, qb - 0.3) << "chunked " << qa << " dB, one piece " << qb << " dB";
}

TEST_F(CliChunks, StopLeavesAFileThatPlaysToTheFirstCut) {
    test::MediaSpec spec = test::VideoAudio(24.0);
    spec.video->width = 640;
    spec.video->height = 360;
    // Noise that costs the encoder time and leaves the numbers readable.
    spec.video->filters = test::NumberedPictureFilter(kBits) + ",noise=alls=12:allf=t";
    spec.video->options["x264-params"] = "keyint=25:min-keyint=25:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("long.mp4"), spec);
    // Slow enough that the stop comes first.
    int fd = -1;
    const pid_t pid = Spawn({"convert", "--profile", "MP4", "--size", "source", "--chunks", "3",
                             "--opt", "preset=veryslow", "-o", outDir_, src},
                            fd, true);
    ASSERT_GT(pid, 0);
    // Once the first chunk has coded pictures.
    bool writing = false;
    for (int i = 0; i < 6000 && !writing; ++i) {
        std::error_code ec;
        if (fs::is_directory(outDir_, ec)) {
            for (const auto& e : fs::recursive_directory_iterator(outDir_, ec)) {
                if (e.path().filename().string().rfind("chunk-1.", 0) == 0 &&
                    fs::file_size(e.path(), ec) > 40000)
                    writing = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(writing);
    kill(pid, SIGINT);
    const std::string out = ReadAll(fd);
    EXPECT_EQ(Wait(pid), 130) << out;

    const std::string file = OnlyOutput(outDir_);
    ASSERT_FALSE(file.empty()) << "the chunks' folder is gone, the output is there";
    const auto pictures = NumberedPictures(file);
    ASSERT_FALSE(pictures.empty());
    EXPECT_LT(pictures.size(), 600u);
    for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i].number, static_cast<int>(i));
    // The sound stops with the pictures.
    EXPECT_NEAR(Seconds(file, AVMEDIA_TYPE_AUDIO), Seconds(file, AVMEDIA_TYPE_VIDEO), 0.1);
    EXPECT_NEAR(Seconds(file, AVMEDIA_TYPE_VIDEO), pictures.size() / 25.0, 1 / 25.0);
}

TEST_F(CliChunks, FailedChunkFailsTheFileAndLeavesNothing) {
    test::MediaSpec spec = test::VideoAudio(6.0);
    spec.video->options["x264-params"] = "keyint=25:min-keyint=25:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("short.mp4"), spec);
    const std::string out = outDir_ + "-bad";
    CliRun r = Cli({"convert", "--profile", "MP4", "--chunks", "3", "--opt",
                    "x264opts=no-such-setting=1", "-o", out, src},
                   true);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("failed: chunk "), std::string::npos) << r.out;
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(out, ec)) << "nothing is left: " << OnlyOutput(out);
}

TEST_F(CliChunks, AClipIsCutLikeTheWhole) {
    test::MediaSpec spec = test::VideoAudio(12.0);
    spec.video->filters = test::NumberedPictureFilter(kBits);
    spec.video->options["x264-params"] = "keyint=25:min-keyint=25:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("clip.mp4"), spec);
    const TChunkPlan plan = PlanChunksIn(src, 3, 1500000, 10500000);
    ASSERT_EQ(plan.Pieces.size(), 3u) << plan.Error;
    EXPECT_EQ(plan.Pieces[0].Start, 1500000);

    const std::string chunked = Convert(src, "3", {"--clip", "1.5-10.5"});
    const std::string whole = Convert(src, "1", {"--clip", "1.5-10.5"});
    ASSERT_FALSE(chunked.empty());
    ASSERT_FALSE(whole.empty());
    const std::vector<int64_t> keys = KeyTimes(chunked);
    for (size_t k = 1; k < plan.Pieces.size(); ++k) {
        const int64_t at = plan.Pieces[k].Start - 1500000;
        EXPECT_NE(std::find(keys.begin(), keys.end(), at), keys.end())
            << "no key picture at the cut " << at;
    }
    const auto pictures = NumberedPictures(chunked);
    const auto expected = NumberedPictures(whole);
    ASSERT_EQ(pictures.size(), 225u);
    ASSERT_EQ(expected.size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pictures[i].number, expected[i].number);
        // The first picture at or after 1.5 s is the 38th (1.52 s).
        EXPECT_EQ(pictures[i].number, static_cast<int>(i) + 38);
        EXPECT_NEAR(pictures[i].time, expected[i].time, 1e-3);
    }
    const TPackets a = ReadPackets(chunked, AVMEDIA_TYPE_AUDIO);
    const TPackets b = ReadPackets(whole, AVMEDIA_TYPE_AUDIO);
    ASSERT_FALSE(a.pts.empty());
    EXPECT_EQ(a.pts, b.pts);
    EXPECT_EQ(a.sizes, b.sizes);
    EXPECT_NEAR(Seconds(chunked), Seconds(whole), 1 / 25.0);
}

// Each joinable encoder in its container, and one that stays one piece.
struct TProfileCase {
    const char* profile;
    bool chunked;
};

class CliChunkProfiles : public CliChunks, public testing::WithParamInterface<TProfileCase> {};

TEST_P(CliChunkProfiles, EveryPictureOnceOrOnePiece) {
    const TProfileCase& c = GetParam();
    test::MediaSpec spec = test::VideoAudio(6.0);
    spec.video->filters = test::NumberedPictureFilter(kBits);
    spec.video->options["x264-params"] = "keyint=25:min-keyint=25:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("numbered.mp4"), spec);
    const TChunkPlan plan = PlanChunks(src, 3);
    ASSERT_EQ(plan.Pieces.size(), 3u) << plan.Error;

    auto convert = [&](const char* chunks) {
        const std::string out = outDir_ + "-" + chunks;
        CliRun r = Cli({"convert", "--profile", c.profile, "--size", "source", "--chunks", chunks,
                        "-o", out, src},
                       true);
        EXPECT_EQ(r.status, 0) << r.out;
        return OnlyOutput(out);
    };
    const std::string chunked = convert("3");
    const std::string whole = convert("1");
    ASSERT_FALSE(chunked.empty());
    ASSERT_FALSE(whole.empty());
    // Every source picture once, in order, at its time (from the container's
    // first, which some containers do not put at 0).
    const auto pictures = NumberedPictures(chunked);
    ASSERT_EQ(pictures.size(), 150u);
    EXPECT_EQ(NumberedPictures(whole).size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pictures[i].number, static_cast<int>(i));
        if (c.chunked) {
            EXPECT_NEAR(pictures[i].time - pictures[0].time, i / 25.0, 1.5e-3);
        }
    }
    if (c.chunked) {
        EXPECT_NEAR(Seconds(chunked), Seconds(whole), 1 / 25.0);
        EXPECT_EQ(ReadPackets(chunked, AVMEDIA_TYPE_VIDEO).tag,
                  ReadPackets(whole, AVMEDIA_TYPE_VIDEO).tag);
        const std::vector<int64_t> keys = KeyTimes(chunked);
        const int64_t first = std::llround(pictures[0].time * 1e6);
        for (const TChunkPiece& p : plan.Pieces) {
            EXPECT_TRUE(
                std::any_of(keys.begin(), keys.end(),
                            [&](int64_t k) { return std::llabs(k - first - p.Start) <= 1000; }))
                << "no key picture at the cut " << p.Start;
        }
    } else {
        EXPECT_EQ(ReadPackets(chunked, AVMEDIA_TYPE_VIDEO).sizes,
                  ReadPackets(whole, AVMEDIA_TYPE_VIDEO).sizes)
            << "one encoder, as with --chunks 1";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliChunkProfiles,
                         testing::Values(TProfileCase{"zv.common.mkv", true},
                                         TProfileCase{"zv.common.mp4_h265", true},
                                         TProfileCase{"zv.common.avi_mpeg4", true},
                                         TProfileCase{"zv.common.webm_vp9", true},
                                         TProfileCase{"zv.common.mpegts", true},
                                         TProfileCase{"zv.common.wmv", false},
                                         TProfileCase{"zv.common.mpeg2", false}),
                         [](const auto& info) {
                             std::string n = info.param.profile;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

TEST_F(CliChunks, NewRatesAndTimedFiltersStayOnePiece) {
    test::MediaSpec spec = test::VideoAudio(6.0);
    spec.video->options["x264-params"] = "keyint=25:min-keyint=25:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("timed.mp4"), spec);
    // Subtitles drawn into the pictures go by the source's clock too.
    const std::string srt = dir_.file("timed.srt");
    std::ofstream(srt) << "1\n00:00:01,000 --> 00:00:05,000\nA line across the cuts\n";
    const std::vector<std::vector<std::string>> cases = {
        {"--rate", "30"},
        {"--opt", "vf=fade=t=in:st=0:d=1"},
        {"--subtitles", srt},
    };
    for (const auto& more : cases) {
        SCOPED_TRACE(more.back());
        const std::string chunked = Convert(src, "3", more);
        const std::string whole = Convert(src, "1", more);
        ASSERT_FALSE(chunked.empty());
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(ReadPackets(chunked, AVMEDIA_TYPE_VIDEO).sizes,
                  ReadPackets(whole, AVMEDIA_TYPE_VIDEO).sizes);
        EXPECT_EQ(KeyTimes(chunked), KeyTimes(whole));
        fs::remove_all(outDir_ + "-3");
        fs::remove_all(outDir_ + "-1");
    }
}

TEST_F(CliChunks, CopiedSoundGoesWithTheChunks) {
    // The profile copies what MP4 takes as it is: the AAC sound; the MPEG-4
    // pictures are coded to H.264.
    test::MediaSpec spec = test::VideoAudio(6.0, "mpeg4", "aac");
    spec.video->options["g"] = "25";
    const std::string src = test::MakeMedia(dir_.file("copied.mp4"), spec);
    const TChunkPlan plan = PlanChunks(src, 3);
    ASSERT_EQ(plan.Pieces.size(), 3u) << plan.Error;
    auto convert = [&](const std::string& chunks) {
        const std::string out = outDir_ + "-" + chunks;
        CliRun r =
            Cli({"convert", "--profile", "zv.common.mp4_copy", "--chunks", chunks, "-o", out, src},
                true);
        EXPECT_EQ(r.status, 0) << r.out;
        return OnlyOutput(out);
    };
    const std::string chunked = convert("3");
    const std::string whole = convert("1");
    ASSERT_FALSE(chunked.empty());
    ASSERT_FALSE(whole.empty());
    const std::vector<int64_t> keys = KeyTimes(chunked);
    for (const TChunkPiece& p : plan.Pieces)
        EXPECT_NE(std::find(keys.begin(), keys.end(), p.Start), keys.end()) << p.Start;
    const TPackets a = ReadPackets(chunked, AVMEDIA_TYPE_AUDIO);
    const TPackets b = ReadPackets(whole, AVMEDIA_TYPE_AUDIO);
    ASSERT_FALSE(a.pts.empty());
    EXPECT_EQ(a.pts, b.pts);
    EXPECT_EQ(a.sizes, b.sizes);
    EXPECT_EQ(a.sizes, ReadPackets(src, AVMEDIA_TYPE_AUDIO).sizes) << "copied as it is";
}

TEST_F(CliChunks, BadCountIsAUsageError) {
    for (const char* bad : {"0", "x", "-2", "65"}) {
        SCOPED_TRACE(bad);
        CliRun r =
            Cli({"convert", "--profile", "MP4", "--chunks", bad, "-o", outDir_, "a.mp4"}, true);
        EXPECT_EQ(r.status, 2) << r.out;
    }
}

}  // namespace
}  // namespace zv
