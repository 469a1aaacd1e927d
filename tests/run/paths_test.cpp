// The audio and video paths: hooks, volume, previews, frame-hook modules,
// filters, crop, frame-rate sync, statistics and the log lines of a run.
#include <cstring>
#include <fstream>
#include <regex>

#include "engine/audio_path.h"
#include "run/run_fixture.h"
#include "runtime/bitmap.h"
#include "runtime/media_utils.h"
#include <dlfcn.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace zv::test {
namespace {

// Averages the first plane of one decoded picture, which is the brightness for planar YUV with
// 8-bit samples.
double MeanLuma(const std::string& file, int index) {
    FramePtr f = DecodeVideoFrame(file, index);
    double sum = 0;
    // Rows are linesize bytes apart, which can be more than the width; x stops at the width so
    // that padding is not counted.
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) sum += f->data[0][y * f->linesize[0] + x];
    return sum / (f->width * f->height);
}

// Mean absolute difference of the first planes of two pictures of one size.
double LumaDistance(const std::string& a, int ia, const std::string& b, int ib) {
    FramePtr fa = DecodeVideoFrame(a, ia);
    FramePtr fb = DecodeVideoFrame(b, ib);
    // Far above the largest possible difference of 255, so pictures of different sizes fail any
    // "is close" check instead of being read out of bounds.
    if (fa->width != fb->width || fa->height != fb->height) return 1e9;
    double sum = 0;
    // The bytes are widened to int before the subtraction, so a negative difference does not wrap.
    // Each picture uses its own row distance.
    for (int y = 0; y < fa->height; ++y)
        for (int x = 0; x < fa->width; ++x)
            sum += std::abs(fa->data[0][y * fa->linesize[0] + x] -
                            fb->data[0][y * fb->linesize[0] + x]);
    return sum / (fa->width * fa->height);
}

// The 16-bit samples of a WAV file's data chunk.
std::vector<int16_t> WavSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Walks the RIFF chunks. The first 12 bytes are the file header, and every chunk starts with a
    // 4-byte name and a 4-byte size, so the loop goes on only while a full 8-byte chunk header is
    // left.
    for (size_t i = 12; i + 8 <= bytes.size();) {
        // Copied out because the position may not be aligned for a 32-bit read. The size is
        // little-endian in the file and is used as it stands, which takes a little-endian machine.
        uint32_t size;
        std::memcpy(&size, &bytes[i + 4], 4);
        if (std::memcmp(&bytes[i], "data", 4) == 0) {
            // A header may state more than the file holds, so the size is cut to the bytes after
            // the chunk header: with 100 bytes and the chunk at 36, at most 56.
            size = std::min<uint32_t>(size, static_cast<uint32_t>(bytes.size() - i - 8));
            // Whole samples only; an odd last byte is dropped.
            std::vector<int16_t> s(size / 2);
            std::memcpy(s.data(), &bytes[i + 8], s.size() * 2);
            return s;
        }
        // Chunks are padded to an even length: one of 5 bytes moves the position by 8 + 5 + 1 =
        // 14.
        i += 8 + size + (size & 1);
    }
    // No data chunk gives an empty list, which the caller notices by its count.
    return {};
}

using PathTest = RunTest;

// --- video hooks -----------------------------------------------------------

struct HookCase {
    const char* name;
    // What the hook does in this case: paint the picture white, ask for the change to be used, ask
    // for no more calls, throw.
    bool draw, update, stop, raise;
    int expectedCalls;  // of 25 frames
    bool expectWhite;
};

class OutputHookTest : public RunTest, public ::testing::WithParamInterface<HookCase> {};

TEST_P(OutputHookTest, HookSeesAndChangesFrames) {
    const HookCase& c = GetParam();
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    const std::string out = dir_.file("out.avi");
    int calls = 0, lastNumber = 0, width = 0, height = 0;
    task_->OnVideoOutputHook = [&](TCustomFFmpeg*, TBitmap* bmp, int number, int64_t, bool& update,
                                   bool& stop) {
        ++calls;
        // Numbers start at 1 and have no gaps.
        EXPECT_EQ(number, lastNumber + 1);
        lastNumber = number;
        width = bmp->Width();
        height = bmp->Height();
        // Sets all bytes, row padding included, so the picture is white whatever the order of the
        // colour channels.
        if (c.draw)
            std::memset(bmp->Data(), 0xFF, static_cast<size_t>(bmp->Stride()) * bmp->Height());
        update = c.update;
        stop = c.stop;
        // Thrown after painting and after update was set: the picture must still be left as it
        // was, so the exception counts for more than the flag.
        if (c.raise) throw std::runtime_error("boom");
    };
    // A low quantiser keeps the encoder's losses small against the brightness limits below.
    Configure({in}, out, "vcodec=mpeg4\nan=1\ns=160x120\nqscale=2\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    // After a stop the hook is called no more, but the run goes on: picture 10 is read below in
    // that case too.
    EXPECT_EQ(calls, c.expectedCalls);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);
    const double luma = MeanLuma(out, 10);
    if (c.expectWhite) {
        // White is 235 in the usual limited video range, so 230 leaves a little room for encoding
        // loss; untouched pictures stay below 200.
        EXPECT_GT(luma, 230);
    } else {
        EXPECT_LT(luma, 200);
    }
    if (c.raise) {
        EXPECT_TRUE(LoggedContaining("Error occurs VideoHook event: boom"));
    }
}

// The second case paints without asking for the change and the last one asks but throws, so white
// must reach the output only in the first.
INSTANTIATE_TEST_SUITE_P(
    Hooks, OutputHookTest,
    ::testing::Values(HookCase{"Paints", true, true, false, false, 25, true},
                      HookCase{"NoUpdate", true, false, false, false, 25, false},
                      HookCase{"StopsAfterFirst", false, true, true, false, 1, false},
                      HookCase{"RaisesButStays", true, true, false, true, 25, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathTest, InputHookGetsDecodedPicturesAtHookDepth) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    const std::string out = dir_.file("out.avi");
    // Asks for 32-bit bitmaps; the hook records the depth it was really given.
    task_->SetHookBitmapBits(32);
    std::vector<int> numbers;
    int bits = 0, width = 0;
    task_->OnVideoInputHook = [&](TCustomFFmpeg*, TBitmap* bmp, int number, int64_t, bool& update,
                                  bool&) {
        numbers.push_back(number);
        bits = bmp->BitsPerPixel();
        width = bmp->Width();
        // Black input, whatever the output size.
        std::memset(bmp->Data(), 0, static_cast<size_t>(bmp->Stride()) * bmp->Height());
        update = true;
    };
    // The output is half the source's width and height, so the width seen by the hook tells
    // whether it runs before or after scaling.
    Configure({in}, out, "vcodec=mpeg4\nan=1\ns=160x120\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    // Must be fatal, as the next line reads 25 elements.
    ASSERT_EQ(numbers.size(), 25u);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(numbers[i], i + 1);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(width, 320);  // the decoded size
    // Black is 16 in the limited range; 25 leaves room for encoding loss.
    EXPECT_LT(MeanLuma(out, 5), 25);
}

TEST_F(PathTest, PreviewBitmapsAreThrottled) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(2.0));
    int previews = 0;
    task_->OnPreviewBitmap = [&](TCustomFFmpeg*, TBitmap* bmp, int, int64_t) {
        ++previews;
        EXPECT_EQ(bmp->Width(), 320);
    };
    // Flag 2 goes with the bitmap handler here, flag 1 with the window handler in the next test.
    task_->SetPostHookFlags(2);
    task_->PreviewInterval = 3600LL * 1000000;  // an hour: only the first picture
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\nan=1\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    // The first picture is shown without waiting for the interval; the other 49 fall within the
    // hour.
    EXPECT_EQ(previews, 1);
    EXPECT_FALSE(task_->PostHookFlagsChanged);
}

TEST_F(PathTest, ClosedPreviewWindowClearsItsFlag) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    int shown = 0;
    task_->OnPreviewWindow = [&](TCustomFFmpeg*, TBitmap*, int, int64_t) {
        ++shown;
        return false;  // the user closed it
    };
    task_->SetPostHookFlags(1);
    // With no interval to wait for, the single call below can only come from the handler's answer
    // and not from throttling.
    task_->PreviewInterval = 0;
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\nan=1\n");
    RunThreaded();
    EXPECT_EQ(shown, 1);
    // Flag 1 was the only one set, so clearing it leaves 0.
    EXPECT_EQ(task_->PostHookFlags, 0);
}

// --- copy refusals ---------------------------------------------------------

struct RefusalCase {
    const char* name;
    const char* options;
    // Selects what is attached to the task before the run; 0 attaches nothing and leaves the
    // refusal to the options alone.
    int hooks;  // 1 audio hook, 2 video output hook, 3 post-hook flags
    const char* message;
};

class CopyRefusalTest : public RunTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CopyRefusalTest, CopyingRefusesDecodedWork) {
    const RefusalCase& c = GetParam();
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    // The handlers in this test do nothing: that one is attached is enough for the refusal.
    if (c.hooks == 1)
        task_->OnAudioHook = [](TCustomFFmpeg*, uint8_t*, int64_t, int, int, int, int) {};
    if (c.hooks == 2)
        task_->OnVideoOutputHook = [](TCustomFFmpeg*, TBitmap*, int, int64_t, bool&, bool&) {};
    if (c.hooks == 3) task_->SetPostHookFlags(1);
    Configure({in}, dir_.file("out.mkv"), c.options);
    RunThreaded();
    EXPECT_TRUE(task_->Error());
    EXPECT_EQ(task_->ErrorMessage(), c.message);
    // The refusal comes from the run, not from adding the files, and the end is still reported
    // exactly once.
    EXPECT_FALSE(task_->Finished());
    EXPECT_EQ(terminates_.load(), 1);
}

// Each case switches off the other kind of stream, so that the refusal comes from the copied one.
// The volume of 512 asks for a real change, since 256 leaves samples as they are.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CopyRefusalTest,
    ::testing::Values(
        RefusalCase{"Volume", "acodec=copy\nvol=512\nvn=1\n", 0,
                    "-acodec copy and -vol are incompatible (frames are not decoded)"},
        RefusalCase{"AudioHook", "acodec=copy\nvn=1\n", 1,
                    "-acodec copy and AudioHook are incompatible (frames are not decoded)"},
        RefusalCase{"VideoHook", "vcodec=copy\nan=1\n", 2,
                    "-vcodec copy and VideoHook are incompatible (frames are not decoded)"},
        RefusalCase{"Preview", "vcodec=copy\nan=1\n", 3,
                    "-vcodec copy and PostHooks are incompatible (frames are not decoded)"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- audio hook and volume -------------------------------------------------

struct VolumeCase {
    const char* name;
    int hookValue;  // every sample set to this by the hook
    // In steps of 1/256: 256 leaves the sound alone, 512 doubles it, 128 halves it.
    int volume;
    int expected;
};

class VolumeTest : public RunTest, public ::testing::WithParamInterface<VolumeCase> {};

// The hook overwrites every sample with one value, so the expected output depends only on the
// volume step that follows. Had the volume come first, the hook would have wiped out its effect.
TEST_P(VolumeTest, HookThenVolumeOnSixteenBitSamples) {
    const VolumeCase& c = GetParam();
    const std::string in = MakeMedia(dir_.file("in.wav"), AudioOnly("pcm_s16le", 1.0, 44100, 2));
    const std::string out = dir_.file("out.wav");
    int64_t hookBytes = 0;
    task_->OnAudioHook = [&](TCustomFFmpeg*, uint8_t* samples, int64_t, int size, int rate,
                             int channels, int fmt) {
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(channels, 2);
        EXPECT_EQ(fmt, AV_SAMPLE_FMT_S16);
        auto* s = reinterpret_cast<int16_t*>(samples);
        // The size is in bytes and covers both channels, so there are size / 2 samples of 16 bits.
        for (int i = 0; i < size / 2; ++i) s[i] = static_cast<int16_t>(c.hookValue);
        hookBytes += size;
    };
    task_->SetOption("vol", std::to_string(c.volume));
    Configure({in}, out, "acodec=pcm_s16le\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    // One second of 44100 samples in 2 channels of 2 bytes is 176400 bytes: each sample passes the
    // hook once, with none left over at the end.
    EXPECT_EQ(hookBytes, 44100 * 2 * 2);
    std::vector<int16_t> s = WavSamples(out);
    ASSERT_EQ(s.size(), 44100u * 2);
    // Looks at 89 of the 88200 samples. The odd step lands on both channels in turn, and the fatal
    // check stops at the first wrong one.
    for (size_t i = 0; i < s.size(); i += 997) ASSERT_EQ(s[i], c.expected) << "sample " << i;
}

// 20000 doubled is 40000 and is held at 32767, not wrapped. Half of -1001 is -500.5, which must
// round up to -500.
INSTANTIATE_TEST_SUITE_P(Volume, VolumeTest,
                         ::testing::Values(VolumeCase{"Unchanged", 1000, 256, 1000},
                                           VolumeCase{"Doubled", 1000, 512, 2000},
                                           VolumeCase{"ClipsHigh", 20000, 512, 32767},
                                           VolumeCase{"ClipsLow", -20000, 512, -32768},
                                           VolumeCase{"Halved", -1001, 128, -500}),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls the volume step directly, with a factor of 2, on values around the limits of 16 bits.
TEST(VolumeStep, RoundsAndClamps) {
    int16_t s[] = {1, -1, 100, -100, 16384, -16385, 32767};
    ApplyVolume(s, 7, 512);
    EXPECT_EQ(s[0], 2);
    EXPECT_EQ(s[1], -2);
    EXPECT_EQ(s[2], 200);
    EXPECT_EQ(s[3], -200);
    // 16384 doubled is 32768, the first value too large for the type.
    EXPECT_EQ(s[4], 32767);
    // -16385 doubled is -32770; -16384 would still have fitted exactly.
    EXPECT_EQ(s[5], -32768);
    EXPECT_EQ(s[6], 32767);
}

// --- frame-hook modules ----------------------------------------------------

TEST_F(PathTest, FrameHookModulePaintsAndIsReleased) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    const std::string out = dir_.file("out.avi");
    // The part after the bar is the module's argument, here the brightness it paints. The module
    // is loaded by this call, before any file is added.
    task_->SetOption("vhook", std::string(ZV_TEST_VHOOK) + "|200");
    EXPECT_TRUE(task_->UsingVhook);
    Configure({in}, out, "vcodec=mpeg4\nan=1\nqscale=2\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    // The painted value comes back through a lossy encoder, hence the tolerance.
    EXPECT_NEAR(MeanLuma(out, 12), 200, 3);
    // With RTLD_NOLOAD this gives a handle only if the module is still in the process, so the
    // counters read below are those of the run and not of a fresh copy.
    void* h = dlopen(ZV_TEST_VHOOK, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    // Lower bounds, because the counters belong to the process and other tests may have used the
    // module before.
    EXPECT_GE(*static_cast<int*>(dlsym(h, "zv_processed")), 25);
    EXPECT_GE(*static_cast<int*>(dlsym(h, "zv_released")), 1);
    // Gives back only the reference taken here.
    dlclose(h);
}

TEST_F(PathTest, FrameHookFailuresRaise) {
    const std::string bad = "/nonexistent/module.so";
    try {
        // Caught by hand, not with EXPECT_THROW, so that the message can be compared; reaching
        // FAIL means that nothing was thrown.
        task_->SetOption("vhook", bad);
        FAIL() << "no exception";
    } catch (const FFmpegException& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to add video hook function: " + bad);
    }
    // Configure refuses two arguments.
    const std::string twoArgs = std::string(ZV_TEST_VHOOK) + " 1 2";
    // Here the module does load, and it is its own set-up that refuses.
    EXPECT_THROW(task_->SetOption("vhook", twoArgs), FFmpegException);
    EXPECT_TRUE(LoggedContaining("Failed to Configure"));
    // Neither failure may leave the task believing that it has a frame hook.
    EXPECT_FALSE(task_->UsingVhook);
}

// --- pictures: crop, filters, deinterlacing, frame-rate sync ---------------

struct PictureCase {
    const char* name;
    const char* options;
    int width, height;
    long frames;  // of a 2 s, 25 fps input
};

class PictureTest : public RunTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureTest, OutputPictures) {
    const PictureCase& c = GetParam();
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(2.0));
    const std::string out = dir_.file("out.avi");
    ASSERT_TRUE(task_->AddInputFile(in)) << task_->LastErrMsg();
    // Set between the two files, so the input is opened without them.
    SetOptions(c.options);
    ASSERT_GT(task_->AddOutputFile(out), 0) << task_->LastErrMsg();
    Probed p;
    ASSERT_NO_FATAL_FAILURE(RunAndProbe(out, p));
    const ProbedStream* v = p.Find("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->width, c.width);
    EXPECT_EQ(v->height, c.height);
    EXPECT_NEAR(v->frames, c.frames, 1);
}

// The source is 320x240 with 50 pictures. Cropping 16 on the left gives 304, and 8 from the top
// and bottom gives 224. Transposing swaps the sides. Cropping 20 on each side before the filter
// gives 280. At 10 fps, 2 s hold 20 pictures.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureTest,
    ::testing::Values(
        PictureCase{"Crop", "vcodec=mpeg4\nan=1\ncroptop=8\ncropbottom=8\ncropleft=16\n", 304, 224,
                    50},
        PictureCase{"CropAndScale", "vcodec=mpeg4\nan=1\ncroptop=8\ncropbottom=8\ns=160x112\n", 160,
                    112, 50},
        PictureCase{"FilterGraph", "vcodec=mpeg4\nan=1\nvf=transpose=1\n", 240, 320, 50},
        PictureCase{"FilterGraphWithCrop",
                    "vcodec=mpeg4\nan=1\ncropleft=20\ncropright=20\nvf=hflip\n", 280, 240, 50},
        PictureCase{"Deinterlace", "vcodec=mpeg4\nan=1\ndeinterlace=1\n", 320, 240, 50},
        // Every second input picture is doubled; the last one has no successor to fill up to.
        PictureCase{"DuplicatesForHigherRate", "vcodec=mpeg4\nan=1\nr=50\n", 320, 240, 98},
        PictureCase{"DropsForLowerRate", "vcodec=mpeg4\nan=1\nr=10\n", 320, 240, 20},
        // Without sync every picture is written once, stamped with its own time.
        PictureCase{"NoSyncKeepsEveryPicture", "vcodec=mpeg4\nan=1\nr=50\nvsync=0\n", 320, 240, 50},
        PictureCase{"VariableRateDoesNotDuplicate", "vcodec=mpeg4\nan=1\nr=50\nvsync=2\n", 320, 240,
                    50}),
    [](const auto& info) { return std::string(info.param.name); });

// The counters behind the 98 pictures of the 50 fps case above: 50 from the source and 48
// duplicates.
TEST_F(PathTest, DuplicatesAndDropsAreCounted) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(2.0));
    // Without a handler the reports go to the log, where the last lines look for them.
    task_->OnProgress = nullptr;
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\nan=1\nr=50\nv=3\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    // Pictures 2..49 arrive two output frames after the last one: one duplicate each.
    EXPECT_EQ(task_->FrameDups, 48);
    EXPECT_EQ(task_->FrameDrops, 0);
    EXPECT_TRUE(LoggedContaining("*** 1 dup!"));
    EXPECT_TRUE(LoggedContaining(" dup=48 drop=0"));
}

TEST_F(PathTest, StartTimeSkipsToTheAskedPicture) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(3.0));
    const std::string out = dir_.file("out.avi");
    Configure({in}, out, "vcodec=mpeg4\nqscale=2\nan=1\n", false, "ss=1\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    // The first picture written is the input's picture at 1 s.
    const double atSecond = LumaDistance(out, 0, in, 25);
    // The comparison with the start guards against a source whose pictures are so alike that the
    // first limit would pass for any of them.
    const double atStart = LumaDistance(out, 0, in, 0);
    EXPECT_LT(atSecond, 4);
    EXPECT_LT(atSecond, atStart);
}

// --- logs, statistics and limits -------------------------------------------

TEST_F(PathTest, LogsMappingReportAndSummary) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(2.0));
    task_->OnProgress = nullptr;  // reports go to the log
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\nacodec=libmp3lame\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_TRUE(LoggedContaining("Stream mapping:"));
    EXPECT_TRUE(LoggedContaining("  Stream #0.0 -> #0.0 (Video)"));
    EXPECT_TRUE(LoggedContaining("  Stream #0.1 -> #0.1 (Audio)"));
    // The L before size marks the last report. The fraction of the time is left open, as only the
    // whole seconds are certain.
    std::regex last(
        R"(^frame=   50 fps= *\d+ q=\d+\.\d Lsize= +\d+kB time=2\.\d\d bitrate= *\d+\.\dkbits/s$)");
    // The overhead may carry a minus sign.
    std::regex summary(
        R"(^video:\d+kB audio:\d+kB global headers:\d+kB muxing overhead -?\d+\.\d+%\r\n$)");
    bool sawLast = false, sawSummary = false;
    {
        // The log is shared with the thread that runs the task, so it is read under its lock; the
        // braces let go of the lock before the checks.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& l : log_) {
            // The whole line has to match, and a hit is kept while later lines are looked at.
            sawLast = sawLast || std::regex_match(l, last);
            sawSummary = sawSummary || std::regex_match(l, summary);
        }
    }
    EXPECT_TRUE(sawLast);
    EXPECT_TRUE(sawSummary);
}

TEST_F(PathTest, VstatsWritesALinePerFrame) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    const std::string stats = dir_.file("vstats.log");
    task_->SetOption("vstats_file", stats);
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\nan=1\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    std::ifstream f(stats);
    std::string line;
    int lines = 0;
    // Matched against each line in full, so a changed width, unit or field order fails; the
    // picture type must be I, P or B.
    std::regex form(
        R"(^frame= +\d+ q= +\d+\.\d f_size= +\d+ s_size= +\d+kB time= \d+\.\d{3} br= +\d+\.\dkbits/s avg_br= +\d+\.\dkbits/s type= [IPB]$)");
    std::string first, last;
    while (std::getline(f, line)) {
        ++lines;
        EXPECT_TRUE(std::regex_match(line, form)) << line;
        // Keeps the two ends of the log, which show where the counting starts and stops.
        if (first.empty()) first = line;
        last = line;
    }
    EXPECT_EQ(lines, 25);
    // Each line counts its own frame: number and time after it (25 fps).
    EXPECT_EQ(first.rfind("frame=     1 ", 0), 0u) << first;
    // The first line already has the end of its frame: 1 / 25 = 0.040 s, not 0.
    EXPECT_NE(first.find(" time= 0.040 "), std::string::npos) << first;
    // rfind from position 0 is a "starts with" test.
    EXPECT_EQ(last.rfind("frame=    25 ", 0), 0u) << last;
    EXPECT_NE(last.find(" time= 1.000 "), std::string::npos) << last;
}

TEST_F(PathTest, SizeLimitEndsTheRun) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(10.0, "mpeg4", "aac"));
    const std::string out = dir_.file("out.avi");
    // The limit is in bytes, and 10 s at this quality must reach it well before the source ends.
    Configure({in}, out, "vcodec=mpeg4\nqscale=2\nan=1\nfs=100000\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    // Reaching the limit is a normal end, unlike a stop asked for by the owner, after which
    // Finished stays false.
    EXPECT_TRUE(task_->Finished());
    const int64_t size = GetFileSize(out);
    // The limit is noticed only once it has been passed, so the file is a little larger than asked
    // and not smaller.
    EXPECT_GT(size, 100000);
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    // Shorter than the 10 s source: the limit ended the run, and the file still opens.
    EXPECT_LT(p.duration, 9.0);
}

}  // namespace
}  // namespace zv::test

namespace zv::test {
namespace {

TEST_F(PathTest, ReportCarriesPsnrAndQuantiserHistogram) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    task_->OnProgress = nullptr;
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\nan=1\npsnr=1\nqphist=1\nqscale=3\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    // With the histogram on, the L of the last report stands before its 32 hex digits instead of
    // before size. The 3.0 is the fixed quantiser from the options, and the value after the star
    // follows those of the three planes.
    std::regex last(
        R"(^frame=   25 fps= *\d+ q=3\.0 L[0-9A-F]{32}PSNR=Y:\d+\.\d\d U:\d+\.\d\d V:\d+\.\d\d \*:\d+\.\d\d size=.*)");
    bool saw = false;
    // Held to the end of the test, as nothing after it needs the log from another thread.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : log_) saw = saw || std::regex_match(l, last);
    EXPECT_TRUE(saw);
}

}  // namespace
}  // namespace zv::test
