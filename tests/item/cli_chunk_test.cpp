// zentrava-cli convert --chunk K/N as a farm job runs it: each job writes its
// chunk as one named file, pictures only, starting on a key frame; together
// the chunks hold every source picture once, in order. Bad chunk arguments
// are usage errors.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "item/chunk_checks.h"
#include "item/cli_run.h"
#include "probe/probe.h"
#include "runtime/main_thread.h"
#include "support/media.h"

namespace zv {
namespace {

class CliChunk : public CliTest {};

TEST_F(CliChunk, ChunksHoldEverySourcePictureOnceInOrder) {
    test::MediaSpec spec = test::VideoAudio(6.0);
    spec.video->options["x264-params"] = "keyint=12:min-keyint=12:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("six.mp4"), spec);
    bool key = false;
    const auto source = Pictures(src, key);
    ASSERT_EQ(source.size(), 150u);

    // Cut at 2.00 s and 4.00 s, between key frames (1.92 and 2.40 s, 3.84
    // and 4.32 s): 50 pictures each.
    const size_t expected[] = {50, 50, 50};
    size_t at = 0;
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const std::string chunk = "--chunk=" + std::to_string(k) + "/3";
        CliRun r = Cli(
            {"convert", "--profile", "MP4", "--size", "source", chunk, "-o", outDir_, src}, true);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string file = outDir_ + "/six.chunk-" + std::to_string(k) + "-of-3.mp4";
        ASSERT_TRUE(fs::exists(file)) << r.out;
        EXPECT_NE(r.out.find("-> " + file), std::string::npos) << r.out;

        TFFDecoder probe;
        ASSERT_TRUE(probe.OpenMedia(file)) << probe.LastErrMsg();
        EXPECT_EQ(probe.AudioStreamCount(), 0) << "the sound is the join's";
        EXPECT_EQ(probe.VideoStreamCount(), 1);

        const auto pictures = Pictures(file, key);
        EXPECT_TRUE(key) << "a chunk starts on a key frame";
        ASSERT_EQ(pictures.size(), expected[k - 1]);
        // Each picture looks most like the source picture at its place, not
        // like a neighbour: none doubled or lost at the cuts.
        for (size_t i = 0; i < pictures.size(); ++i, ++at) {
            const double here = Mad(pictures[i], source[at]);
            for (size_t other : {at - 1, at + 1, at - 2, at + 2}) {
                if (other >= source.size()) continue;
                EXPECT_LT(here, Mad(pictures[i], source[other]))
                    << "picture " << i << " of chunk " << k << " is not source picture " << at;
            }
        }
    }
    EXPECT_EQ(at, source.size());
    EXPECT_EQ(FilesIn(outDir_).size(), 3u) << "one file per chunk, nothing else";
}

TEST_F(CliChunk, BadChunkArgumentsAreUsageErrors) {
    const std::string a = test::MakeMedia(dir_.file("a.mkv"), test::VideoAudio(0.5));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--chunk", "0/3", a}, "bad --chunk '0/3'"},
        {{"--chunk", "4/3", a}, "bad --chunk '4/3'"},
        {{"--chunk", "x/y", a}, "bad --chunk 'x/y'"},
        {{"--chunk", "3", a}, "bad --chunk '3'"},
        {{"--chunk", "1/2", a, a}, "--chunk converts exactly one file"},
        {{"--chunk", "1/2", "--clip", "0-1", a}, "--chunk and --clip cannot be used together"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"convert", "--profile", "MKV", "-o", outDir_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun r = Cli(args, true);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    // A file with fewer key frames than chunks: said so, nothing written.
    CliRun r = Cli({"convert", "--profile", "MKV", "--chunk", "2/500", "-o", outDir_, a}, true);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("too few for 500 chunks"), std::string::npos) << r.out;
    EXPECT_TRUE(!fs::exists(outDir_) || FilesIn(outDir_).empty());
}

// The farm recipe on one machine: GNU parallel runs the three chunk jobs at
// once, each its own process reading the source alone; the join makes the
// one output, its sound encoded once.
TEST_F(CliChunk, GnuParallelChunkJobsAndAJoinMakeTheWholeConversion) {
    ASSERT_TRUE(fs::exists("/usr/bin/parallel")) << "GNU parallel (scripts/deps.sh installs it)";
    test::MediaSpec spec = test::VideoAudio(6.0);
    spec.video->options["x264-params"] = "keyint=12:min-keyint=12:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("farm source.mp4"), spec);
    bool key = false;
    const auto source = Pictures(src, key);
    ASSERT_EQ(source.size(), 150u);
    const std::string cli = fs::absolute("./zentrava-cli").string();
    // -q quotes every word for the shell that parallel runs the job in.
    CliRun r =
        CliIn(dir_.path(),
              {"--will-cite", "-q",        "--halt", "now,fail=1", "-j",     "3",       cli,
               "convert",     "--profile", "MP4",    "--size",     "source", "--chunk", "{}/3",
               "-o",          outDir_,     src,      ":::",        "1",      "2",       "3"},
              true, "/usr/bin/parallel");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> chunks;
    for (int k = 3; k >= 1; --k)  // any order will do
        chunks.push_back(outDir_ + "/farm source.chunk-" + std::to_string(k) + "-of-3.mp4");
    EXPECT_EQ(FilesIn(outDir_).size(), 3u);

    const std::string joinDir = dir_.file("joined");
    std::vector<std::string> args = {"join",   "--profile", "MP4",   "--size",
                                     "source", "-o",        joinDir, src};
    args.insert(args.end(), chunks.begin(), chunks.end());
    r = Cli(args, true);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> outs = FilesIn(joinDir);
    ASSERT_EQ(outs.size(), 1u);
    const std::string out = outs[0];
    EXPECT_EQ(fs::path(out).filename().string().rfind("farm source_(new)_", 0), 0u) << out;
    EXPECT_NE(r.out.find(src + " -> " + out), std::string::npos) << r.out;

    ExpectTheWholeConversion(out, src, source, 6.0, dir_.file("one piece"));
}

// Wrong, missing or mismatched chunks are refused before anything is written.
TEST_F(CliChunk, TheJoinRefusesWrongChunksAndWritesNothing) {
    test::MediaSpec spec = test::VideoAudio(6.0);
    spec.video->options["x264-params"] = "keyint=12:min-keyint=12:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("src.mp4"), spec);
    // The same name, another source: 4 s of other pictures.
    fs::create_directories(dir_.file("other"));
    test::MediaSpec shorter = spec;
    shorter.seconds = 4.0;
    const std::string other = test::MakeMedia(dir_.file("other/src.mp4"), shorter);
    for (int k = 1; k <= 3; ++k) {
        const std::string chunk = "--chunk=" + std::to_string(k) + "/3";
        ASSERT_EQ(Cli({"convert", "--profile", "MP4", chunk, "-o", outDir_, src}).status, 0);
        ASSERT_EQ(Cli({"convert", "--profile", "MP4", chunk, "-o", dir_.file("oc"), other}).status,
                  0);
    }
    // Coded differently: a bigger picture.
    ASSERT_EQ(Cli({"convert", "--profile", "MP4", "--size", "640x480", "--chunk", "2/3", "-o",
                   dir_.file("big"), src})
                  .status,
              0);
    auto chunk = [&](const std::string& dir, int k) {
        return dir + "/src.chunk-" + std::to_string(k) + "-of-3.mp4";
    };
    struct Case {
        std::vector<std::string> chunks;
        std::string message;
    } cases[] = {
        {{chunk(outDir_, 1), chunk(outDir_, 2)}, "is chunk 1 of 3, but 2 chunks are given"},
        {{chunk(outDir_, 1), chunk(outDir_, 1), chunk(outDir_, 3)}, "chunk 1 of 3 is given twice"},
        {{chunk(outDir_, 1), src, chunk(outDir_, 3)}, "is not a chunk of"},
        {{chunk(outDir_, 1), chunk(dir_.file("oc"), 2), chunk(outDir_, 3)},
         "it was made from another source or with other settings"},
        {{chunk(outDir_, 1), chunk(dir_.file("big"), 2), chunk(outDir_, 3)},
         "chunk 2 is coded differently from chunk 1"},
        {{chunk(outDir_, 1), chunk(outDir_, 2), dir_.file("src.chunk-3-of-3.mp4")},
         "No such file or directory"},
    };
    const std::string joinDir = dir_.file("joined");
    for (const Case& c : cases) {
        std::vector<std::string> args = {"join", "--profile", "MP4", "-o", joinDir, src};
        args.insert(args.end(), c.chunks.begin(), c.chunks.end());
        CliRun r = Cli(args, true);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_TRUE(!fs::exists(joinDir) || FilesIn(joinDir).empty()) << c.message;
    }
}

// A source without sound: the join's output is the chunks' pictures alone.
TEST_F(CliChunk, ASilentSourceIsJoinedFromItsPicturesAlone) {
    test::MediaSpec spec;
    spec.seconds = 4.0;
    spec.video = test::Video("libx264", 320, 240, 25);
    spec.video->options["x264-params"] = "keyint=12:min-keyint=12:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("mute.mp4"), spec);
    std::vector<std::string> args = {"join", "--profile", "MP4", "-o", dir_.file("joined"), src};
    for (int k = 1; k <= 2; ++k) {
        const std::string chunk = "--chunk=" + std::to_string(k) + "/2";
        ASSERT_EQ(Cli({"convert", "--profile", "MP4", chunk, "-o", outDir_, src}).status, 0);
        args.push_back(outDir_ + "/mute.chunk-" + std::to_string(k) + "-of-2.mp4");
    }
    CliRun r = Cli(args, true);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> outs = FilesIn(dir_.file("joined"));
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(fs::path(outs[0]).filename().string().rfind("mute_(new)_", 0), 0u) << outs[0];
    EXPECT_NE(r.out.find(src + " -> " + outs[0]), std::string::npos) << r.out;
    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(outs[0])) << probe.LastErrMsg();
    EXPECT_EQ(probe.AudioStreamCount(), 0);
    bool key = false;
    EXPECT_EQ(Pictures(outs[0], key).size(), 100u);
}

// Picture times that do not fall on whole microseconds (30 a second) and
// chunk files whose packets carry no durations still join.
TEST_F(CliChunk, ThirtyPicturesASecondJoin) {
    test::MediaSpec spec = test::VideoAudio(4.0);
    spec.video = test::Video("libx264", 320, 240, 30);
    spec.video->options["x264-params"] = "keyint=30:min-keyint=30:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("thirty.mp4"), spec);
    std::vector<std::string> args = {"join", "--profile", "MP4", "-o", dir_.file("joined"), src};
    for (int k = 1; k <= 3; ++k) {
        const std::string chunk = "--chunk=" + std::to_string(k) + "/3";
        ASSERT_EQ(Cli({"convert", "--profile", "MP4", chunk, "-o", outDir_, src}).status, 0);
        args.push_back(outDir_ + "/thirty.chunk-" + std::to_string(k) + "-of-3.mp4");
    }
    CliRun r = Cli(args, true);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> outs = FilesIn(dir_.file("joined"));
    ASSERT_EQ(outs.size(), 1u);
    bool key = false;
    EXPECT_EQ(Pictures(outs[0], key).size(), 120u);
    const auto video = Packets(outs[0], "v");
    ASSERT_EQ(video.size(), 120u);
    for (size_t i = 0; i < video.size(); ++i)
        EXPECT_NEAR(video[i].first, static_cast<double>(i) / 30, 0.001) << "picture " << i;
}

}  // namespace
}  // namespace zv
