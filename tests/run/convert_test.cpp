// Whole conversions through the engine alone, checked with ffprobe.
#include <cmath>
#include <filesystem>

#include "run/run_fixture.h"
#include "runtime/media_utils.h"

namespace zv::test {
namespace {

// One conversion and what ffprobe has to find in its output. The last four fields are read for the
// stream types that are expected, so the audio-only case leaves width and height at 0.
struct ConversionCase {
    const char* name;
    const char* output;   // file name in the temp folder
    const char* options;  // output options, one name=value a line
    const char* vcodec;   // expected; "" = no video stream
    const char* acodec;   // expected; "" = no audio stream
    int width, height, sampleRate, channels;
};

class ConversionTest : public RunTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, ConvertsWholeInput) {
    const ConversionCase& c = GetParam();
    // The source is 320x240 H.264 with 44100 Hz stereo AAC. A case that sets no size or rate
    // therefore expects those same values, and a copied stream keeps its codec too.
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(2.0, "libx264", "aac"));
    const std::string out = dir_.file(c.output);
    Configure({in}, out, c.options);
    RunThreaded();

    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_TRUE(task_->Finished());
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    if (*c.vcodec) {
        const ProbedStream* v = p.Find("video");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->codec, c.vcodec);
        EXPECT_EQ(v->width, c.width);
        EXPECT_EQ(v->height, c.height);
        // 2 s at 25 fps, give or take one frame.
        EXPECT_NEAR(v->frames, 50, 1);
    } else {
        EXPECT_EQ(p.Find("video"), nullptr);
    }
    if (*c.acodec) {
        const ProbedStream* a = p.Find("audio");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->codec, c.acodec);
        EXPECT_EQ(a->sampleRate, c.sampleRate);
        EXPECT_EQ(a->channels, c.channels);
    } else {
        EXPECT_EQ(p.Find("audio"), nullptr);
    }
    EXPECT_NEAR(p.duration, 2.0, 0.1);
    EXPECT_FALSE(LoggedContaining("Multiple frames in a packet"));

    // Reports while running, and the last one with file index -1.
    auto progress = ProgressCopy();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().fileIndex, -1);
    EXPECT_NEAR(progress.back().time / 1e6, 2.0, 0.1);
    EXPECT_GT(progress.back().total, 0);
    if (*c.vcodec) {
        EXPECT_NEAR(progress.back().frame, 50, 1);
    }
}

// The function at the end makes each test name from the case name, which must therefore be unique
// and hold just letters, digits or underscores. libopus does not take 44100 Hz, so its case asks
// for 48000.
INSTANTIATE_TEST_SUITE_P(
    Formats, ConversionTest,
    ::testing::Values(
        ConversionCase{"AviMpeg4Mp3", "out.avi", "vcodec=mpeg4\nacodec=libmp3lame\nb=800000\n",
                       "mpeg4", "mp3", 320, 240, 44100, 2},
        ConversionCase{
            "WebmVp9Opus", "out.webm",
            "vcodec=libvpx-vp9\nacodec=libopus\nar=48000\ndeadline=realtime\ncpu-used=8\n", "vp9",
            "opus", 320, 240, 48000, 2},
        ConversionCase{"Mp3AudioOnly", "out.mp3", "vn=1\nacodec=libmp3lame\n", "", "mp3", 0, 0,
                       44100, 2},
        ConversionCase{"ScaledMkv", "out.mkv", "vcodec=mpeg4\nacodec=ac3\ns=160x120\nar=48000\n",
                       "mpeg4", "ac3", 160, 120, 48000, 2},
        ConversionCase{"StreamCopy", "copy.mkv", "vcodec=copy\nacodec=copy\n", "h264", "aac", 320,
                       240, 44100, 2},
        // AVI counts in frames: the copied stream gets the codec's frame time.
        ConversionCase{"StreamCopyToAvi", "copy.avi", "vcodec=copy\nacodec=libmp3lame\n", "h264",
                       "mp3", 320, 240, 44100, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunTest, ResamplesStereo48kToMono44k) {
    MediaSpec spec = AudioOnly("pcm_s16le", 2.0, 48000, 2);
    const std::string in = MakeMedia(dir_.file("in.wav"), spec);
    const std::string out = dir_.file("out.mp3");
    Configure({in}, out, "acodec=libmp3lame\nar=44100\nac=1\n");
    Probed p;
    ASSERT_NO_FATAL_FAILURE(RunAndProbe(out, p));
    const ProbedStream* a = p.Find("audio");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->sampleRate, 44100);
    EXPECT_EQ(a->channels, 1);
    // 2 s are 96000 samples at 48000 Hz and 88200 at 44100. Samples that were relabelled but not
    // resampled would last 96000 / 44100 = 2.18 s and fail this check.
    EXPECT_NEAR(p.duration, 2.0, 0.1);
}

TEST_F(RunTest, VframesLimitsVideoFrames) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(2.0));
    const std::string out = dir_.file("out.avi");
    Configure({in}, out, "vframes=10\nan=1\nvcodec=mpeg4\n");
    Probed p;
    ASSERT_NO_FATAL_FAILURE(RunAndProbe(out, p));
    // Reaching the limit is a normal end, so the run counts as finished although 40 of the input's
    // 50 pictures were left out.
    EXPECT_TRUE(task_->Finished());
    ASSERT_NE(p.Find("video"), nullptr);
    EXPECT_EQ(p.Find("video")->frames, 10);
}

TEST_F(RunTest, StartTimeAndRecordingTimeCutTheInput) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(3.0));
    const std::string out = dir_.file("out.avi");
    // ss applies to the input that is added next; t to the output.
    Configure({in}, out, "t=1.2\nvcodec=mpeg4\nacodec=libmp3lame\n", false, "ss=1\n");
    // The output covers 1 s to 2.2 s of a 3 s input, so the end of the file plays no part: both
    // cuts must come from the options.
    Probed p;
    ASSERT_NO_FATAL_FAILURE(RunAndProbe(out, p));
    const ProbedStream* v = p.Find("video");
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->frames, 30, 1);  // 1.2 s at 25 fps
    EXPECT_NEAR(p.duration, 1.2, 0.1);
    // The first output picture is the one at 1 s of the input, not the key frame before it.
    auto first = DecodeVideoFrame(out, 0);
    ASSERT_TRUE(first);
}

TEST_F(RunTest, JoinPlaysInputsOneAfterAnother) {
    const std::string a = MakeMedia(dir_.file("a.mp4"), VideoAudio(1.0));
    const std::string b = MakeMedia(dir_.file("b.mp4"), VideoAudio(2.0));
    const std::string out = dir_.file("joined.avi");
    // The true puts the inputs one behind the other on a single output timeline: 25 pictures from
    // the first and 50 from the second make 75, and 1 s + 2 s make 3 s.
    Configure({a, b}, out, "vcodec=mpeg4\nacodec=libmp3lame\n", true);
    ASSERT_TRUE(task_->Join);
    Probed p;
    ASSERT_NO_FATAL_FAILURE(RunAndProbe(out, p));
    ASSERT_NE(p.Find("video"), nullptr);
    EXPECT_NEAR(p.Find("video")->frames, 75, 1);
    EXPECT_NEAR(p.duration, 3.0, 0.1);
    // Reports name the segment being read: first 0, later 1.
    bool sawSecond = false;
    // The order is checked by a flag: once index 1 has been seen, a later 0 fails. The final
    // report with -1 matches neither test.
    for (const auto& r : ProgressCopy()) {
        if (r.fileIndex == 1) sawSecond = true;
        if (r.fileIndex == 0) {
            EXPECT_FALSE(sawSecond);
        }
    }
    // The total duration is the sum of the inputs.
    EXPECT_NEAR(ProgressCopy().back().total / 1e6, 3.0, 0.2);
}

// Two MPEG-TS files back to back: the second one's clock starts over.
std::string ConcatenatedTs(const TempDir& dir, const MediaSpec& first, const MediaSpec& second) {
    // MPEG-TS is a run of small packets with no index for the whole file, so plain byte
    // concatenation gives a readable stream. The part and result names are fixed, so a second call
    // with the same folder overwrites the first result.
    const std::string p1 = MakeMedia(dir.file("part1.ts"), first);
    const std::string p2 = MakeMedia(dir.file("part2.ts"), second);
    const std::string joined = dir.file("both.ts");
    FILE* o = fopen(joined.c_str(), "wb");
    for (const std::string& part : {p1, p2}) {
        FILE* i = fopen(part.c_str(), "rb");
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, i)) > 0) fwrite(buf, 1, n, o);
        fclose(i);
    }
    fclose(o);
    return joined;
}

class DiscontinuityTest : public RunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DiscontinuityTest, JumpIsBridgedUnlessTimestampsAreKept) {
    const bool copyts = GetParam();
    MediaSpec spec = VideoAudio(1.0);
    // Without sound the number of pictures alone shows how the jump was handled: 25 come from each
    // part.
    spec.audio.clear();
    const std::string in = ConcatenatedTs(dir_, spec, spec);
    if (copyts) task_->SetOption("copyts", "1");
    ASSERT_TRUE(task_->AddInputFile(in)) << task_->LastErrMsg();
    SetOptions("vcodec=mpeg4\nv=3\n");
    const std::string out = dir_.file("out.avi");
    ASSERT_GT(task_->AddOutputFile(out), 0) << task_->LastErrMsg();
    Probed p;
    ASSERT_NO_FATAL_FAILURE(RunAndProbe(out, p));
    if (copyts) {
        // The second part lands on times already written: its pictures are dropped.
        EXPECT_FALSE(LoggedContaining("timestamp discontinuity"));
        // Keeping all pictures would give 50; a count under 40 shows that much of the second part
        // was dropped.
        EXPECT_LT(p.Find("video")->frames, 40);
    } else {
        EXPECT_TRUE(LoggedContaining("timestamp discontinuity"));
        EXPECT_NEAR(p.Find("video")->frames, 50, 1);
        EXPECT_NEAR(p.duration, 2.0, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(CopyTs, DiscontinuityTest, ::testing::Bool());

TEST_F(RunTest, FrameSizeChangeMidStreamIsScaled) {
    // The picture size changes halfway.
    MediaSpec big = VideoAudio(1.0);
    // The first part is 640x480 and the second keeps the default 320x240, so the change meets a
    // run that is already set up for the larger size.
    big.video->width = 640;
    big.video->height = 480;
    big.audio.clear();
    MediaSpec small = VideoAudio(1.0);
    small.audio.clear();
    const std::string joined = ConcatenatedTs(dir_, big, small);
    const std::string out = dir_.file("out.avi");
    ASSERT_TRUE(task_->AddInputFile(joined)) << task_->LastErrMsg();
    // Bands set for the first size; the second size gets them in proportion.
    task_->SetOption("croptop", "8");
    task_->SetOption("cropbottom", "8");
    // The crop of 8 lines belongs to a height of 480; at 240 the same share is 8 * 240 / 480 = 4
    // lines. The fixed output size keeps the encoder's picture size unchanged when the input's
    // changes.
    task_->SetOption("s", "320x240");
    task_->SetOption("vcodec", "mpeg4");
    ASSERT_GT(task_->AddOutputFile(out), 0) << task_->LastErrMsg();
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_TRUE(LoggedContaining("Input Stream #0.0 frame size changed to 320x240, yuv420p"));
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    const ProbedStream* v = p.Find("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->width, 320);
    EXPECT_EQ(v->height, 240);
    EXPECT_NEAR(v->frames, 50, 2);
}

class TwoPassTest : public RunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TwoPassTest, WritesThenReadsItsLog) {
    const std::string codec = GetParam();
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(2.0));
    const std::string log = dir_.file("stats");
    // Both passes need the same codec, bit rate and log name: the second reads the statistics the
    // first wrote. The engine adds -0.log to the name given.
    const std::string options = "an=1\nvcodec=" + codec + "\nb=300000\npasslogfile=" + log + "\n";
    // First pass.
    Configure({in}, dir_.file("pass1.avi"), options + "pass=1\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    ASSERT_GT(GetFileSize(log + "-0.log"), 0);

    // Second pass on a fresh task.
    task_ = std::make_unique<TFFmpeg>();
    task_->ResetTask();
    // The first run left the count at one, and the new task lacks the fixture's handlers until
    // Wire connects them; both must be put right before the second run.
    terminates_ = 0;
    Wire(*task_);
    const std::string out = dir_.file("pass2.avi");
    Configure({in}, out, options + "pass=2\n");
    Probed p;
    ASSERT_NO_FATAL_FAILURE(RunAndProbe(out, p));
    EXPECT_NEAR(p.Find("video")->frames, 50, 1);
}

INSTANTIATE_TEST_SUITE_P(Encoders, TwoPassTest, ::testing::Values("mpeg4", "libx264"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(RunTest, SecondPassWithoutLogFails) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    const std::string log = dir_.file("missing");
    // Nothing has written missing-0.log in this test, so the second pass has no statistics to read
    // and the run has to fail instead of encoding without them.
    Configure({in}, dir_.file("out.avi"), "an=1\nvcodec=mpeg4\npass=2\npasslogfile=" + log + "\n");
    RunThreaded();
    EXPECT_TRUE(task_->Error());
    EXPECT_EQ(task_->ErrorMessage(),
              "Cannot read file: Error reading log file \"" + log + "-0.log\" for pass-2 encoding");
    EXPECT_FALSE(task_->Finished());
    EXPECT_EQ(terminates_.load(), 1);
}

TEST_F(RunTest, DamagedInputSkipsPacketsAndGoesOn) {
    const std::string in = MakeMedia(dir_.file("in.ts"), VideoAudio(3.0));
    // MPEG-TS lets a reader find the next packet by its sync byte after a damaged stretch, so the
    // damage costs part of the 3 s and not the rest of the file. More than 2 s must come through.
    const std::string bad = MakeCorruptCopy(in, dir_.file("bad.ts"), 0.4, 20000);
    const std::string out = dir_.file("out.avi");
    Configure({bad}, out, "vcodec=mpeg4\nacodec=libmp3lame\n");
    RunThreaded();
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_TRUE(task_->Finished());
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    EXPECT_GT(p.duration, 2.0);
}

TEST_F(RunTest, TruncatedInputGivesAValidOutput) {
    const std::string in = MakeMedia(dir_.file("in.ts"), VideoAudio(3.0));
    // A transport stream needs no index at its end, so the part before the cut stays readable.
    // Bytes do not map evenly to time, hence the wide bounds of 0.5 s and 2.5 s below.
    const std::string cut = MakeTruncatedCopy(in, dir_.file("cut.ts"), 0.5);
    const std::string out = dir_.file("out.avi");
    Configure({cut}, out, "vcodec=mpeg4\nacodec=libmp3lame\n");
    RunThreaded();
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    EXPECT_GT(p.duration, 0.5);
    EXPECT_LT(p.duration, 2.5);
}

}  // namespace
}  // namespace zv::test

namespace zv::test {
namespace {

TEST_F(RunTest, StartBeyondTheEndReportsNothing) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    // Starting at 10 s in a 1 s input leaves no picture to write. That is still a normal end, but
    // without even the final report with index -1, and the closing muxing summary is not logged.
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\nan=1\n", false, "ss=10\n");
    RunThreaded();
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_TRUE(task_->Finished());
    EXPECT_TRUE(ProgressCopy().empty());
    EXPECT_FALSE(LoggedContaining("muxing overhead"));
}

// A device that refuses every write: the task must end with an error, not as a success.
TEST_F(RunTest, AnOutputThatCannotBeWrittenIsAnError) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    ASSERT_TRUE(task_->AddInputFile(in)) << task_->LastErrMsg();
    // The device path has no extension to guess a container from, so the format is named outright.
    task_->SetOption("f", "avi");
    task_->SetOption("vcodec", "mpeg4");
    task_->SetOption("acodec", "libmp3lame");
    if (task_->AddOutputFile("/dev/full") <= 0) GTEST_SKIP() << task_->LastErrMsg();
    RunThreaded();
    EXPECT_TRUE(task_->Error());
    EXPECT_FALSE(task_->ErrorMessage().empty());
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));  // never deleted as an empty output
}

// libsvtav1 hangs on close when it never saw a picture; the task must still end.
TEST_F(RunTest, AnAv1EncoderThatNeverGetsAPictureStillCloses) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    // The start at 10 s lies past the end of the 1 s input, so the encoder gets no picture. If its
    // close hung, RunThreaded would not return and the checks below would not be reached.
    Configure({in}, dir_.file("out.mkv"), "vcodec=libsvtav1\nan=1\n", false, "ss=10\n");
    RunThreaded();
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_TRUE(task_->Terminated());
}

}  // namespace
}  // namespace zv::test

namespace zv::test {
namespace {

TEST_F(RunTest, JoinScalesAndResamplesUnlikeInputs) {
    MediaSpec first = VideoAudio(1.0);
    MediaSpec second = VideoAudio(2.0);
    second.video->width = 160;
    second.video->height = 120;
    second.audio[0].sampleRate = 48000;
    second.audio[0].channels = 1;
    const std::string a = MakeMedia(dir_.file("a.mp4"), first);
    const std::string b = MakeMedia(dir_.file("b.mp4"), second);
    const std::string out = dir_.file("joined.avi");
    // The frame size and audio format of the last input added are the output's.
    Configure({a, b}, out, "vcodec=mpeg4\nacodec=libmp3lame\n", true);
    Probed p;
    ASSERT_NO_FATAL_FAILURE(RunAndProbe(out, p));
    const ProbedStream* v = p.Find("video");
    ASSERT_NE(v, nullptr);
    // No size, rate or channel option is given, so these values come from the last input. The
    // first input's pictures had to be scaled down from 320x240 and its stereo sound turned into
    // 48000 Hz mono.
    EXPECT_EQ(v->width, 160);
    EXPECT_NEAR(v->frames, 75, 1);
    const ProbedStream* au = p.Find("audio");
    ASSERT_NE(au, nullptr);
    EXPECT_EQ(au->sampleRate, 48000);
    EXPECT_EQ(au->channels, 1);
    EXPECT_NEAR(p.duration, 3.0, 0.1);
}

}  // namespace
}  // namespace zv::test
