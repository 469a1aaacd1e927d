// Stream mapping, metadata maps, several inputs and audio sync settings.
#include "run/run_fixture.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "runtime/ffapi.h"
#include "runtime/unicode_io.h"

namespace zv::test {
namespace {

using MappingTest = RunTest;

// A set of stream maps and the exact error text they must lead to; the name becomes the test's
// suffix.
struct MapErrorCase {
    const char* name;
    const char* maps;  // map options, one a line
    const char* message;
};

class MapErrorTest : public RunTest, public ::testing::WithParamInterface<MapErrorCase> {};

TEST_P(MapErrorTest, BadMapsEndTheTask) {
    const MapErrorCase& c = GetParam();
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    // The maps are set before the files are added. The faults in them are looked for after the
    // run, not as a failure to add the output.
    SetOptions(c.maps);
    Configure({in}, dir_.file("out.mkv"), "vcodec=mpeg4\nacodec=libmp3lame\n");
    RunThreaded();
    EXPECT_TRUE(task_->Error());
    EXPECT_EQ(task_->ErrorMessage(), c.message);
    // A run that fails in set-up still reports its end, and does so once.
    EXPECT_EQ(terminates_.load(), 1);
}

// The output has two streams, video then audio. One map is too few for it; stream 5 is not in an
// input of two streams; sync file 1 does not exist with a single input; and the swapped pair puts
// audio on output stream 0, which is video.
INSTANTIATE_TEST_SUITE_P(
    Maps, MapErrorTest,
    ::testing::Values(
        MapErrorCase{"CountMismatch", "map=0:0\n",
                     "Number of stream maps must match number of output streams"},
        MapErrorCase{"NoSuchStream", "map=0:0\nmap=0:5\n", "Could not find input stream #0.5"},
        MapErrorCase{"NoSuchSync", "map=0:0:1:0\nmap=0:1\n", "Could not find sync stream #1.0"},
        MapErrorCase{"TypeMismatch", "map=0:1\nmap=0:0\n",
                     "Codec type mismatch for mapping #0.1 (Audio) -> #0.0 (Video)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MappingTest, MapsPickStreamsAndSyncLineIsLogged) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    // The second map has four numbers: file 0, stream 1, then the stream to sync to, file 0,
    // stream 0. The log line checked below names that sync stream.
    SetOptions("map=0:0\nmap=0:1:0:0\n");
    Configure({in}, dir_.file("out.mkv"), "vcodec=mpeg4\nacodec=libmp3lame\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_TRUE(LoggedContaining("  Stream #0.1 -> #0.1 (Audio)"));
    EXPECT_TRUE(LoggedContaining(" [sync #0.0 (Video)]"));
    Probed p = FFProbe(dir_.file("out.mkv"));
    ASSERT_TRUE(p.ok);
    EXPECT_NE(p.Find("audio"), nullptr);
}

TEST_F(MappingTest, StreamsComeFromSeveralInputs) {
    MediaSpec videoOnly = VideoAudio(2.0);
    // Without sound in the first input, the audio can only come from the second.
    videoOnly.audio.clear();
    const std::string v = MakeMedia(dir_.file("v.mp4"), videoOnly);
    const std::string a = MakeMedia(dir_.file("a.wav"), AudioOnly("pcm_s16le", 1.0, 44100, 2));
    Configure({v, a}, dir_.file("out.mkv"), "vcodec=mpeg4\nacodec=libmp3lame\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_TRUE(LoggedContaining("  Stream #0.0 -> #0.0 (Video)"));
    // No maps are given: the audio stream is found in input 1 and becomes the second stream of the
    // output.
    EXPECT_TRUE(LoggedContaining("  Stream #1.0 -> #0.1 (Audio)"));
    Probed p = FFProbe(dir_.file("out.mkv"));
    ASSERT_TRUE(p.ok);
    // The output is as long as the longer input: 2 s of video, though the audio ends after 1 s.
    EXPECT_NEAR(p.duration, 2.0, 0.1);
}

TEST_F(MappingTest, ShortestEndsWithTheFirstInput) {
    MediaSpec videoOnly = VideoAudio(3.0);
    videoOnly.audio.clear();
    const std::string v = MakeMedia(dir_.file("v.mp4"), videoOnly);
    const std::string a = MakeMedia(dir_.file("a.wav"), AudioOnly("pcm_s16le", 1.0, 44100, 2));
    // The same two kinds of input as in the test before, but now the 1 s of audio must cut off the
    // 3 s of video.
    Configure({v, a}, dir_.file("out.mkv"), "vcodec=mpeg4\nacodec=libmp3lame\nshortest=1\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_TRUE(task_->Finished());
    Probed p = FFProbe(dir_.file("out.mkv"));
    ASSERT_TRUE(p.ok);
    // Leaves some room past the 1 s of audio, yet is far below the 3 s that the video would give.
    EXPECT_LT(p.duration, 1.6);
}

TEST_F(MappingTest, MetadataMapCopiesFileTags) {
    MediaSpec spec = VideoAudio(1.0);
    spec.tags["title"] = "Zentrava sample";
    const std::string in = MakeMedia(dir_.file("in.mkv"), spec);
    const std::string out = dir_.file("out.mkv");
    // The first number is the output file and the second the input file, as the message in the
    // next test shows.
    SetOptions("map_meta_data=0:0\n");
    Configure({in}, out, "vcodec=mpeg4\nacodec=libmp3lame\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    AVFormatContext* ic = nullptr;
    // A fatal check, because the context is used right after it.
    ASSERT_EQ(OpenInputFile(&ic, out, nullptr, nullptr), 0);
    const AVDictionaryEntry* e = ff::av_dict_get(ic->metadata, "title", nullptr, 0);
    ASSERT_NE(e, nullptr);
    // The entry belongs to the context's metadata, so it must be compared before the input is
    // closed.
    EXPECT_STREQ(e->value, "Zentrava sample");
    CloseInputFile(&ic);
}

TEST_F(MappingTest, MetadataMapWithBadIndexFails) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    // There is one output, index 0, so 3 is out of range.
    SetOptions("map_meta_data=3:0\n");
    Configure({in}, dir_.file("out.mkv"), "vcodec=mpeg4\nacodec=libmp3lame\n");
    RunThreaded();
    EXPECT_EQ(task_->ErrorMessage(), "Invalid output file index 3 map_meta_data(3,0)");
}

struct SyncCase {
    const char* name;
    const char* options;
};

// Runs one source through settings that change how audio is timed, resampled or cut into frames;
// the length must come out the same each time.
class AudioSyncTest : public RunTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(AudioSyncTest, KeepsTheDuration) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(2.0));
    const std::string out = dir_.file("out.mkv");
    Configure({in}, out, GetParam().options);
    Probed p;
    // A fatal failure inside a helper only leaves the helper. This wrapper ends the test as well,
    // so that p is not examined after a failed run.
    ASSERT_NO_FATAL_FAILURE(RunAndProbe(out, p));
    const ProbedStream* a = p.Find("audio");
    ASSERT_NE(a, nullptr);
    // A mistake in the sample rate would show here: counting samples at half their rate, for
    // example, would turn 2 s into 4 s.
    EXPECT_NEAR(p.duration, 2.0, 0.1);
}

// The cases differ in frame size as well as rate: PCM has no fixed frame size, Vorbis frames vary
// in length, and FLAC is given a single channel.
INSTANTIATE_TEST_SUITE_P(
    Sync, AudioSyncTest,
    ::testing::Values(SyncCase{"Async1", "vcodec=mpeg4\nacodec=libmp3lame\nasync=1\n"},
                      SyncCase{"Async100Resampled",
                               "vcodec=mpeg4\nacodec=libmp3lame\nasync=100\nar=48000\n"},
                      SyncCase{"PcmSampleBased", "vcodec=mpeg4\nacodec=pcm_s16le\nar=22050\n"},
                      SyncCase{"VorbisVariableFrames", "vcodec=mpeg4\nacodec=libvorbis\n"},
                      SyncCase{"FlacMono", "vcodec=mpeg4\nacodec=flac\nac=1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv::test

namespace zv::test {
namespace {

// The audio starts 0.5 s after the video and lasts 1.5 s, so both end at 2 s once the gap is
// filled.
TEST_F(MappingTest, LateAudioIsPaddedWithSilenceAtTheStart) {
    MediaSpec videoOnly = VideoAudio(2.0);
    videoOnly.audio.clear();
    const std::string v = MakeMedia(dir_.file("v.mp4"), videoOnly);
    const std::string a = MakeMedia(dir_.file("a.wav"), AudioOnly("pcm_s16le", 1.5, 44100, 2));
    ASSERT_TRUE(task_->AddInputFile(v));
    // Set after the video was added and before the audio, so that only the audio file is shifted.
    task_->SetOption("itsoffset", "0.5");
    ASSERT_TRUE(task_->AddInputFile(a));
    SetOptions("vcodec=mpeg4\nacodec=pcm_s16le\nasync=1\nv=3\n");
    const std::string out = dir_.file("late.avi");
    ASSERT_GT(task_->AddOutputFile(out), 0) << task_->LastErrMsg();
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    // 0.5 s at 44100 Hz is 22050 samples; rounding of the time stamps may make it one less.
    EXPECT_TRUE(LoggedContaining("adding 22050 audio samples of silence") ||
                LoggedContaining("adding 22049 audio samples of silence"));
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    ASSERT_NE(p.Find("audio"), nullptr);
    EXPECT_NEAR(p.duration, 2.0, 0.1);
}

}  // namespace
}  // namespace zv::test

namespace zv::test {
namespace {

TEST_F(MappingTest, BitstreamFiltersRunOnCopiedPackets) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(2.0));
    const std::string out = dir_.file("out.ts");
    // MP4 stores H.264 units with length prefixes while MPEG-TS needs start codes. As the stream
    // is copied, the filter has to convert the packets.
    Configure({in}, out, "vbsf=h264_mp4toannexb\nvcodec=copy\nan=1\n");
    Probed p;
    ASSERT_NO_FATAL_FAILURE(RunAndProbe(out, p));
    ASSERT_NE(p.Find("video"), nullptr);
    EXPECT_EQ(p.Find("video")->codec, "h264");
    // 2 s at 25 fps: no packet may be lost or doubled by the filter.
    EXPECT_NEAR(p.Find("video")->frames, 50, 1);
}

}  // namespace
}  // namespace zv::test
