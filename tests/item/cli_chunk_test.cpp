// zentrava-cli convert --chunk K/N as a farm job runs it: each job writes its
// chunk as one named file, pictures only, starting on a key frame; together
// the chunks hold every source picture once, in order. Bad chunk arguments
// are usage errors.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "item/cli_run.h"
#include "probe/probe.h"
#include "runtime/main_thread.h"
#include "support/media.h"

namespace zv {
namespace {

// The luma plane of every picture of a file, in order.
std::vector<std::vector<uint8_t>> Pictures(const std::string& file, bool& keyFirst) {
    std::vector<std::vector<uint8_t>> out;
    TFFDecoder d;
    if (!d.OpenMedia(file)) return out;
    keyFirst = false;
    while (d.DecodeNextPicture(-1)) {
        if (out.empty()) keyFirst = d.PictureKeyFrame();
        const int w = d.PictureWidth(), h = d.PictureHeight();
        std::vector<uint8_t> y(static_cast<size_t>(w) * h);
        for (int r = 0; r < h; ++r)
            std::copy_n(d.PictureData()[0] + r * d.PictureLinesize()[0], w, y.data() + r * w);
        out.push_back(std::move(y));
    }
    return out;
}

double Mad(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(a.size());
}

class CliChunk : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMainThreadToCurrent();
        test::LoadLibraries();
        ASSERT_TRUE(fs::exists("./zentrava-cli")) << "zentrava-cli is built beside the tests";
        outDir_ = dir_.file("out");
    }
    test::TempDir dir_;
    std::string outDir_;
};

TEST_F(CliChunk, ChunksHoldEverySourcePictureOnceInOrder) {
    test::MediaSpec spec = test::VideoAudio(6.0);
    spec.video->options["x264-params"] = "keyint=12:min-keyint=12:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("six.mp4"), spec);
    bool key = false;
    const auto source = Pictures(src, key);
    ASSERT_EQ(source.size(), 150u);

    // Cut at 1.92 s and 3.84 s: 48, 48 and 54 pictures.
    const size_t expected[] = {48, 48, 54};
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
// once, each its own process reading the source alone.
TEST_F(CliChunk, GnuParallelRunsTheChunkJobsAtOnce) {
    ASSERT_TRUE(fs::exists("/usr/bin/parallel")) << "GNU parallel (scripts/deps.sh installs it)";
    test::MediaSpec spec = test::VideoAudio(6.0);
    spec.video->options["x264-params"] = "keyint=12:min-keyint=12:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("farm source.mp4"), spec);
    const std::string cli = fs::absolute("./zentrava-cli").string();
    // -q quotes every word for the shell that parallel runs the job in.
    CliRun r =
        CliIn(dir_.path(),
              {"--will-cite", "-q", "--halt", "now,fail=1", "-j", "3", cli, "convert", "--profile",
               "MP4", "--chunk", "{}/3", "-o", outDir_, src, ":::", "1", "2", "3"},
              true, "/usr/bin/parallel");
    ASSERT_EQ(r.status, 0) << r.out;
    size_t total = 0;
    for (int k = 1; k <= 3; ++k) {
        const std::string file = outDir_ + "/farm source.chunk-" + std::to_string(k) + "-of-3.mp4";
        bool key = false;
        const size_t n = Pictures(file, key).size();
        EXPECT_TRUE(key) << file;
        EXPECT_GT(n, 0u) << file;
        total += n;
    }
    EXPECT_EQ(total, 150u);
    EXPECT_EQ(FilesIn(outDir_).size(), 3u);
}

}  // namespace
}  // namespace zv
