// Sources that open but hold no usable media: a download cut right after its
// index, and a video track whose samples are garbage. Each is a failed run
// naming the file, in the serial loop and in the overlapped stages alike.
#include <cstdlib>
#include <filesystem>

#include "run/run_fixture.h"

namespace zv::test {
namespace {

// The index first, as downloads for streaming are written.
MediaSpec IndexFirst(double seconds) {
    MediaSpec spec = VideoAudio(seconds);
    spec.muxerOptions["movflags"] = "+faststart";
    return spec;
}

struct LoopCase {
    const char* name;
    bool serial;
};

class BrokenInput : public RunTest, public ::testing::WithParamInterface<LoopCase> {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        task_->SerialLoop = GetParam().serial;
    }
};

TEST_P(BrokenInput, ACutAfterTheIndexFailsNamingTheFile) {
    const std::string whole = MakeMedia(dir_.file("whole.mp4"), IndexFirst(2.0));
    const std::string cut = MakeCutAfterIndex(whole, dir_.file("cut.mp4"));
    ASSERT_LT(std::filesystem::file_size(cut), std::filesystem::file_size(whole) / 4);
    for (const char* options :
         {"vcodec=mpeg4\nacodec=libmp3lame\n", "vcodec=copy\nacodec=copy\n"}) {
        SCOPED_TRACE(options);
        task_ = std::make_unique<TFFmpeg>();
        task_->ResetTask();
        Wire(*task_);
        task_->SerialLoop = GetParam().serial;
        const std::string out = dir_.file(options[7] == 'c' ? "copy.mkv" : "enc.avi");
        Configure({cut}, out, options);
        terminates_ = 0;
        RunThreaded();
        EXPECT_TRUE(task_->Error());
        EXPECT_FALSE(task_->Finished());
        const std::string msg = task_->ErrorMessage();
        EXPECT_NE(msg.find("(" + cut + ")"), std::string::npos) << msg;
        EXPECT_NE(msg.find("not one packet could be read"), std::string::npos) << msg;
    }
}

TEST_P(BrokenInput, AVideoTrackThatGivesNoPictureFailsAndSaysTheAudioDid) {
    const std::string whole = MakeMedia(dir_.file("whole.mp4"), IndexFirst(1.0));
    const std::string bad = MakeDamagedVideoSamples(whole, dir_.file("bad.mp4"));
    Configure({bad}, dir_.file("out.avi"), "vcodec=mpeg4\nacodec=libmp3lame\n");
    RunThreaded();
    ASSERT_TRUE(task_->Error());
    const std::string msg = task_->ErrorMessage();
    EXPECT_NE(msg.find("Video stream #0.0 of input file #0 (" + bad + ") gave no picture"),
              std::string::npos)
        << msg;
    EXPECT_NE(msg.find("while its audio decoded"), std::string::npos) << msg;
}

TEST_P(BrokenInput, TheSoundOfADamagedVideoTrackStillConvertsAlone) {
    // Without its video the file is whole: nothing to refuse.
    const std::string whole = MakeMedia(dir_.file("whole.mp4"), IndexFirst(1.0));
    const std::string bad = MakeDamagedVideoSamples(whole, dir_.file("bad.mp4"));
    const std::string out = dir_.file("out.mp3");
    Configure({bad}, out, "vn=1\nacodec=libmp3lame\n");
    Probed p;
    ASSERT_NO_FATAL_FAILURE(RunAndProbe(out, p));
    EXPECT_TRUE(task_->Finished());
    EXPECT_NEAR(p.duration, 1.0, 0.15);
}

TEST_P(BrokenInput, TheWholeFileWithItsIndexFirstConverts) {
    const std::string whole = MakeMedia(dir_.file("whole.mp4"), IndexFirst(1.0));
    const std::string out = dir_.file("out.avi");
    Configure({whole}, out, "vcodec=mpeg4\nacodec=libmp3lame\n");
    Probed p;
    ASSERT_NO_FATAL_FAILURE(RunAndProbe(out, p));
    EXPECT_TRUE(task_->Finished());
    ASSERT_NE(p.Find("video"), nullptr);
    EXPECT_EQ(p.Find("video")->frames, 25);
}

TEST_P(BrokenInput, ARecordingTimeThatEndsBeforeTheFirstPictureIsNoFailure) {
    // The pictures start half a second in; only the sound's first 0.2 s are asked for.
    const std::string made = MakeMedia(dir_.file("made.mkv"), VideoAudio(1.0, "mpeg4", "mp2"));
    const std::string late = dir_.file("late.mp4");  // its streams state their lengths
    ASSERT_EQ(std::system(("ffmpeg -v error -y -itsoffset 0.5 -i '" + made + "' -i '" + made +
                           "' -map 0:v -map 1:a -c copy '" + late + "'")
                              .c_str()),
              0);
    task_->SetOption("t", "0.2");
    Configure({late}, dir_.file("out.avi"), "vcodec=mpeg4\nacodec=libmp3lame\n");
    RunThreaded();
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_TRUE(task_->Finished());
}

TEST_P(BrokenInput, ALimitThatEndsTheRunBeforeAnyPacketIsNoFailure) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), IndexFirst(1.0));
    // No pictures at all, and a size already passed by the header.
    for (const char* limit : {"vframes=0\n", "fs=10\n"}) {
        SCOPED_TRACE(limit);
        task_ = std::make_unique<TFFmpeg>();
        task_->ResetTask();
        Wire(*task_);
        terminates_ = 0;
        Configure({in}, dir_.file(limit[0] == 'v' ? "none.avi" : "small.avi"),
                  std::string("vcodec=mpeg4\nacodec=libmp3lame\n") + limit);
        RunThreaded();
        EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
        EXPECT_TRUE(task_->Finished());
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, BrokenInput,
                         ::testing::Values(LoopCase{"Stages", false}, LoopCase{"Serial", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv::test
