// Filters on every join segment, scaler flags with filters, crops of packed
// YUV pictures, the silence size guard and where unnamed video statistics go.
#include <cmath>
#include <filesystem>

#include "run/run_fixture.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zv::test {
namespace {

// Runs short generated media through whole conversions and checks what comes out, mostly by
// decoding pictures and comparing their bytes. Tests add inputs and an output through Configure,
// run the worker to its end, then read the output file or the task's error. Options act in the
// order they are set, so input options must come before Configure. The fixture's task serves one
// conversion; a test that converts again needs a new one first.
class PictureFixes : public RunTest {
  protected:
    // Mean and spread of the luma of a decoded picture.
    static void LumaStats(const AVFrame* f, double& mean, double& spread) {
        double sum = 0, sq = 0;
        const int n = f->width * f->height;
        for (int y = 0; y < f->height; ++y)
            for (int x = 0; x < f->width; ++x) {
                // Rows are linesize bytes apart, which may be more than the width, so the index
                // steps by linesize.
                const double v = f->data[0][y * f->linesize[0] + x];
                sum += v;
                sq += v * v;
            }
        mean = sum / n;
        // The spread is the standard deviation, the root of the mean square minus the squared
        // mean. On a flat picture rounding can push that difference just below zero, and the clamp
        // keeps sqrt from returning NaN.
        spread = std::sqrt(std::max(0.0, sq / n - mean * mean));
    }
};

TEST_F(PictureFixes, JoinAppliesTheFiltersToEverySegment) {
    const std::string a = MakeMedia(dir_.file("a.mp4"), VideoAudio(0.4));
    const std::string b = MakeMedia(dir_.file("b.mp4"), VideoAudio(0.4));
    const std::string out = dir_.file("joined.avi");
    // A flat grey picture, whatever the source shows.
    Configure({a, b}, out,
              "vcodec=mpeg4\nqscale=2\nacodec=libmp3lame\n"
              "vf=drawbox=x=0:y=0:w=iw:h=ih:color=gray:t=fill\n",
              true);
    Probed p;
    ASSERT_NO_FATAL_FAILURE(RunAndProbe(out, p));
    EXPECT_NEAR(p.Find("video")->frames, 20, 1);
    // Of about 20 joined pictures, number 2 falls in the first segment and number 17 in the
    // second, so a filter missing from either one shows up.
    for (int index : {2, 17}) {
        FramePtr f = DecodeVideoFrame(out, index);
        ASSERT_TRUE(f);
        double mean = 0, spread = 0;
        LumaStats(f.get(), mean, spread);
        // The mpeg4 coding is lossy, so a small spread is allowed instead of zero.
        EXPECT_LT(spread, 4.0) << "picture " << index;
    }
}

TEST_F(PictureFixes, ScalerFlagsReachTheFilters) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(0.2));
    auto convert = [&](const std::string& out, const std::string& flags) {
        // Resets the terminate count too; with the old count RunThreaded would stop waiting for
        // the notification at once.
        Fresh();
        Configure({in}, out, "vcodec=rawvideo\npix_fmt=yuv420p\nan=1\ns=100x76\nvf=null\n" + flags);
        RunThreaded();
        // A fatal assertion can't be used in a lambda that returns a value, so the null check
        // after the three conversions does the stopping.
        EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
        return DecodeVideoFrame(out, 0);
    };
    FramePtr bicubic = convert(dir_.file("bicubic.avi"), "");
    FramePtr nearest = convert(dir_.file("nearest.avi"), "sws_flags=neighbor\n");
    // Repeating the same flags shows that the output is repeatable, so the differences from
    // bicubic come from the flags.
    FramePtr again = convert(dir_.file("nearest2.avi"), "sws_flags=neighbor\n");
    ASSERT_TRUE(bicubic && nearest && again);
    int differ = 0, same = 0;
    for (int y = 0; y < 76; ++y)
        for (int x = 0; x < 100; ++x) {
            differ += bicubic->data[0][y * bicubic->linesize[0] + x] !=
                      nearest->data[0][y * nearest->linesize[0] + x];
            same += again->data[0][y * again->linesize[0] + x] ==
                    nearest->data[0][y * nearest->linesize[0] + x];
        }
    EXPECT_GT(differ, 100);
    EXPECT_EQ(same, 100 * 76);
}

struct PackedCase {
    const char* name;
    const char* pixFmt;
};

class PackedCrop : public PictureFixes, public ::testing::WithParamInterface<PackedCase> {};

TEST_P(PackedCrop, ShiftsTheLeftEdgeOnce) {
    const PackedCase& c = GetParam();
    MediaSpec spec;
    spec.seconds = 0.2;
    spec.video = Video("rawvideo", 320, 240, 25, c.pixFmt);
    const std::string in = MakeMedia(dir_.file("packed.avi"), spec);
    const std::string out = dir_.file("cropped.avi");
    Configure({in}, out,
              std::string("vcodec=rawvideo\npix_fmt=") + c.pixFmt + "\ncropleft=40\ncroptop=8\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    FramePtr src = DecodeVideoFrame(in, 0);
    FramePtr dst = DecodeVideoFrame(out, 0);
    ASSERT_TRUE(src && dst);
    ASSERT_EQ(dst->width, 280);
    ASSERT_EQ(dst->height, 232);
    int mismatches = 0;
    // Packed 4:2:2 takes two bytes per pixel, so x counts bytes: 560 per row, starting at source
    // byte 80. An edge shifted twice would start at byte 160.
    for (int y = 0; y < 232; ++y)
        for (int x = 0; x < 280 * 2; ++x)
            mismatches += dst->data[0][y * dst->linesize[0] + x] !=
                          src->data[0][(y + 8) * src->linesize[0] + 40 * 2 + x];
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, PackedCrop,
                         ::testing::Values(PackedCase{"Yuyv", "yuyv422"},
                                           PackedCase{"Uyvy", "uyvy422"}),
                         [](const ::testing::TestParamInfo<PackedCase>& info) {
                             return info.param.name;
                         });

TEST_F(PictureFixes, HoursOfSilenceAreRefusedNotOverflowed) {
    const std::string in = MakeMedia(dir_.file("in.wav"), AudioOnly("pcm_s16le", 0.5, 44100, 2));
    // The audio starts 28 hours late: filling that with silence needs more
    // than one buffer can hold.
    SetOptions("itsoffset=100000\n");
    // 100000 s at 44100 Hz, stereo, 16 bits, is about 17.6 GB of silence, far beyond a 32-bit int.
    Configure({in}, dir_.file("out.wav"), "acodec=pcm_s16le\nasync=1\n");
    RunThreaded();
    EXPECT_TRUE(task_->Error());
    EXPECT_EQ(task_->ErrorMessage(), "Buffer sizes too large in do_audio_out");
}

TEST_F(PictureFixes, UnnamedVideoStatisticsGoBesideTheOutput) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(0.3));
    // The input stays outside this directory, so the search below meets only what the run wrote
    // here.
    std::filesystem::create_directories(dir_.file("out"));
    const std::string out = dir_.file("out/stats.avi");
    Configure({in}, out, "vcodec=mpeg4\nan=1\nvstats=1\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    bool found = false;
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("out"))) {
        const std::string name = e.path().filename().string();
        if (name.rfind("vstats_", 0) == 0 && e.path().extension() == ".log") {
            found = true;
            EXPECT_GT(std::filesystem::file_size(e.path()), 0u);
            EXPECT_TRUE(LoggedContaining("Video statistics are written to " + e.path().string()));
        }
    }
    // Without this, a run that wrote no statistics file would pass, as the checks in the loop
    // would never execute.
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zv::test
