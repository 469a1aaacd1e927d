// Subtitles of the other kind (pictures into a text-only encoder), stream
// copy with a new aspect, and output names longer than the old name buffer.
#include <filesystem>
#include <iostream>

#include "run/run_fixture.h"
#include "runtime/output_file.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace zv::test {
namespace {

// Converts small generated clips and judges the result by reading the output back with ffprobe,
// not by the task's word alone. Each test makes its source in the fixture's folder, configures the
// task, runs it to the end and then probes the file. The parametrised tests take the output name
// and options from a case, whose name also becomes the test's name. The expected subtitle codec in
// a case decides which of two outcomes is checked.
struct SubtitleCase {
    const char* name;
    const char* output;
    const char* options;
    const char* subtitleCodec;  // expected; "" = the stream is left out
};

class BitmapSubtitles : public RunTest, public ::testing::WithParamInterface<SubtitleCase> {};

TEST_P(BitmapSubtitles, AreCopiedOrLeftOutNeverFailTheTask) {
    const SubtitleCase& c = GetParam();
    const std::string in = MakeMedia(dir_.file("rip.mkv"), DvdRip(1.5));
    const std::string out = dir_.file(c.output);
    Configure({in}, out, c.options);
    RunThreaded();
    // The log is printed only for a failed run, where it tells more than the assertions below.
    if (task_->Error())
        for (const auto& l : log_) std::cerr << l << "\n";

    EXPECT_TRUE(task_->Finished());
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    EXPECT_NE(p.Find("video"), nullptr);
    EXPECT_NE(p.Find("audio"), nullptr);
    const ProbedStream* s = p.Find("subtitle");
    // With a codec expected, the stream must exist, have that codec and hold at least one frame.
    // Otherwise it must be absent and the log must say so, since a stream may not vanish silently.
    if (*c.subtitleCodec) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->codec, c.subtitleCodec);
        EXPECT_GE(s->frames, 1);
    } else {
        EXPECT_EQ(s, nullptr);
        EXPECT_TRUE(LoggedContaining("Subtitle stream left out"));
    }
    EXPECT_FALSE(LoggedContaining("Subtitle encoding failed"));
}

INSTANTIATE_TEST_SUITE_P(
    Containers, BitmapSubtitles,
    ::testing::Values(
        // Matroska's own subtitle encoder writes text: the pictures are copied.
        SubtitleCase{"MkvCopiesPictures", "out.mkv", "vcodec=mpeg4\nacodec=ac3\n", "dvd_subtitle"},
        // A text encoder named explicitly does not change that.
        SubtitleCase{"MkvNamedTextEncoder", "named.mkv", "vcodec=mpeg4\nacodec=ac3\nscodec=srt\n",
                     "dvd_subtitle"},
        // WebM holds text only: no subtitle stream, and the rest converts.
        SubtitleCase{"WebmLeavesThemOut", "out.webm",
                     "vcodec=libvpx\nacodec=libvorbis\ndeadline=realtime\ncpu-used=8\n", ""},
        // Pictures to pictures are encoded.
        SubtitleCase{"VobEncodesPictures", "out.vob",
                     "vcodec=mpeg2video\nacodec=mp2\nar=48000\nscodec=dvdsub\n", "dvd_subtitle"}),
    [](const ::testing::TestParamInfo<SubtitleCase>& info) { return info.param.name; });

// The counterpart to the picture cases. The options name no subtitle encoder, so the choice is
// left to the task; finding "ass" where the source had "subrip" shows that the text was encoded,
// as a copy would have kept the source's codec.
TEST_F(RunTest, TextSubtitlesAreStillEncodedAsText) {
    MediaSpec spec = VideoAudio(1.5, "mpeg4", "ac3");
    SubtitleSpec sub;
    sub.codec = "subrip";
    spec.subtitles.push_back(sub);
    spec.format = "matroska";
    const std::string in = MakeMedia(dir_.file("text.mkv"), spec);
    const std::string out = dir_.file("text_out.mkv");
    Configure({in}, out, "vcodec=mpeg4\nacodec=ac3\n");
    RunThreaded();
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    const ProbedStream* s = p.Find("subtitle");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->codec, "ass");
    EXPECT_GE(s->frames, 1);
}

// Sample aspect of the first video stream as ffprobe reads it.
std::string ProbedSar(const std::string& path) {
    // The output format drops the section wrappers and the key, leaving the bare value, such as
    // 4:3. The path goes to the shell in single quotes, so spaces are fine but it must not contain
    // a single quote itself.
    std::string cmd =
        "ffprobe -v error -select_streams v:0 -show_entries stream=sample_aspect_ratio "
        "-of default=nw=1:nk=1 '" +
        path + "' 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return "";
    char line[256] = {};
    // fgets gives null when ffprobe printed nothing, as for a file without video; the result is
    // then empty and the caller's comparison fails.
    std::string s = fgets(line, sizeof line, f) ? line : "";
    pclose(f);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

struct AspectCase {
    const char* name;
    const char* output;
};

class CopyWithAspect : public RunTest, public ::testing::WithParamInterface<AspectCase> {};

TEST_P(CopyWithAspect, WritesTheNewAspect) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0, "libx264", "aac"));
    const std::string out = dir_.file(GetParam().output);
    // 320x240 shown as 16:9: each sample is 4:3 wide.
    Configure({in}, out, "vcodec=copy\nacodec=copy\naspect=16:9\n");
    RunThreaded();
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_TRUE(task_->Finished());
    // The sample aspect is the display aspect divided by the picture's shape: 16/9 over 320/240 is
    // 48/36, or 4:3. With a stream copy no picture is encoded again, so the task has to write the
    // new value itself.
    EXPECT_EQ(ProbedSar(out), "4:3");
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    const ProbedStream* v = p.Find("video");
    ASSERT_NE(v, nullptr);
    // 1 s at 25 pictures a second: changing the aspect must not cost the copied stream its
    // packets.
    EXPECT_NEAR(v->frames, 25, 1);
}

INSTANTIATE_TEST_SUITE_P(Containers, CopyWithAspect,
                         ::testing::Values(AspectCase{"Mp4", "aspect.mp4"},
                                           AspectCase{"Mkv", "aspect.mkv"},
                                           AspectCase{"Mov", "aspect.mov"}),
                         [](const ::testing::TestParamInfo<AspectCase>& info) {
                             return info.param.name;
                         });

TEST_F(RunTest, LongOutputNamesReachTheMuxerWhole) {
    // Nested folders make a path well over 1023 bytes.
    std::string folder = dir_.path();
    // Six folders of a slash and 200 letters add 1206 bytes, and "/out.mkv" 8 more. The length is
    // spread over several folders because common file systems limit a single name to 255 bytes.
    for (int i = 0; i < 6; ++i) folder += "/" + std::string(200, static_cast<char>('a' + i));
    std::filesystem::create_directories(folder);
    const std::string out = folder + "/out.mkv";
    // Guards the test's own premise: with a shorter path the checks below would pass without
    // trying a long name.
    ASSERT_GT(out.size(), 1023u);
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(0.5, "libx264", "aac"));
    Configure({in}, out, "vcodec=mpeg4\nacodec=ac3\n");
    // The temporary name, whole.
    EXPECT_EQ(std::string(task_->OutputFiles[0]->Context->url), PartialFileName(out));
    RunThreaded();
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    // file_size throws when the file does not exist, so this also fails if the output never
    // reached its final long name.
    EXPECT_GT(std::filesystem::file_size(out), 0u);
}

}  // namespace
}  // namespace zv::test
