// The test-media maker checked from outside with the ffprobe program.
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "runtime/ffapi.h"
#include "support/media.h"

namespace zv::test {
namespace {

// One "key=value" a line, as ffprobe's flat output gives it.
std::map<std::string, std::string> Probe(const std::string& path) {
    // With "_" as separator a key reads like streams_stream_0_width. The quotes keep the shell
    // from splitting or expanding names with spaces and brackets. Standard error is merged into
    // the output.
    std::string cmd =
        "ffprobe -v error -of flat=s=_ -show_format -show_streams '" + path + "' 2>&1";
    // pclose as the deleter closes the pipe on every way out, including an exception while the
    // output is read.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p) throw std::runtime_error("cannot run ffprobe");
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p.get())) > 0) out.append(buf.data(), n);
    std::map<std::string, std::string> kv;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first "=", so a value may contain more of them. Lines without one, such as
        // plain error messages, are skipped.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string v = line.substr(eq + 1);
        // Strings come quoted and numbers do not: "h264" loses its quotes while 160 stays as it
        // is. The size check keeps a single quote character from counting as a pair.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        kv[line.substr(0, eq)] = v;
    }
    return kv;
}

// A missing key is recorded as a failure and gives -1, so the test goes on and the caller's range
// check fails as well. Text that does not start with a number makes std::stod throw.
double Num(const std::map<std::string, std::string>& kv, const std::string& key) {
    auto it = kv.find(key);
    if (it == kv.end()) ADD_FAILURE() << "no " << key;
    return it == kv.end() ? -1 : std::stod(it->second);
}

class SupportTest : public ::testing::Test {
  protected:
    // If loading throws, the fatal assertion in SetUp keeps the test body from running without the
    // libraries.
    void SetUp() override { ASSERT_NO_THROW(LoadLibraries()); }
    TempDir dir;
};

TEST_F(SupportTest, Mp4H264Aac) {
    MediaSpec s = VideoAudio(2.0);
    s.video->width = 160;
    s.video->height = 120;
    s.tags["title"] = "Test title";
    // Looking up a missing key with kv[...] gives an empty string, so an absent property shows up
    // as a failed comparison, not as a crash.
    auto kv = Probe(MakeMedia(dir.file("a.mp4"), s));
    EXPECT_EQ(kv["format_format_name"], "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_NEAR(Num(kv, "format_duration"), 2.0, 0.1);
    EXPECT_EQ(kv["format_tags_title"], "Test title");
    EXPECT_EQ(kv["streams_stream_0_codec_name"], "h264");
    EXPECT_EQ(kv["streams_stream_0_width"], "160");
    EXPECT_EQ(kv["streams_stream_0_height"], "120");
    EXPECT_EQ(kv["streams_stream_0_pix_fmt"], "yuv420p");
    EXPECT_EQ(kv["streams_stream_0_r_frame_rate"], "25/1");
    // 2.0 seconds at 25 frames a second make 50 frames.
    EXPECT_EQ(kv["streams_stream_0_nb_frames"], "50");
    EXPECT_NEAR(Num(kv, "streams_stream_0_duration"), 2.0, 0.05);
    EXPECT_EQ(kv["streams_stream_1_codec_name"], "aac");
    EXPECT_EQ(kv["streams_stream_1_sample_rate"], "44100");
    EXPECT_EQ(kv["streams_stream_1_channels"], "2");
    EXPECT_NEAR(Num(kv, "streams_stream_1_duration"), 2.0, 0.05);
}

TEST_F(SupportTest, MkvOneVideoTwoAudio) {
    MediaSpec s;
    s.seconds = 1.5;
    s.video = Video("mpeg4", 176, 144, 30);
    // The streams are expected with video first, then the audio in list order: opus is stream 1
    // and flac stream 2.
    s.audio = {Audio("libopus", 48000, 2), Audio("flac", 22050, 1)};
    auto kv = Probe(MakeMedia(dir.file("b.mkv"), s));
    EXPECT_EQ(kv["format_format_name"], "matroska,webm");
    EXPECT_EQ(kv["format_nb_streams"], "3");
    EXPECT_NEAR(Num(kv, "format_duration"), 1.5, 0.1);
    EXPECT_EQ(kv["streams_stream_0_codec_name"], "mpeg4");
    EXPECT_EQ(kv["streams_stream_0_width"], "176");
    EXPECT_EQ(kv["streams_stream_0_r_frame_rate"], "30/1");
    EXPECT_EQ(kv["streams_stream_1_codec_name"], "opus");
    EXPECT_EQ(kv["streams_stream_1_channels"], "2");
    EXPECT_EQ(kv["streams_stream_2_codec_name"], "flac");
    EXPECT_EQ(kv["streams_stream_2_sample_rate"], "22050");
    EXPECT_EQ(kv["streams_stream_2_channels"], "1");
}

TEST_F(SupportTest, AudioOnlyFiles) {
    struct Case {
        const char* file;
        const char* codec;
        // Kept apart from the encoder's name because the two can differ: libmp3lame makes "mp3"
        // and libopus makes "opus".
        const char* probedCodec;
        const char* formatName;
        int rate, channels;
        double seconds;
    };
    const Case cases[] = {
        {"c.mp3", "libmp3lame", "mp3", "mp3", 44100, 2, 1.0},
        {"d.wav", "pcm_s16le", "pcm_s16le", "wav", 8000, 1, 0.75},
        {"e.flac", "flac", "flac", "flac", 48000, 6, 0.5},
        {"f.ogg", "libopus", "opus", "ogg", 48000, 1, 1.0},
        {"g.m4a", "aac", "aac", "mov,mp4,m4a,3gp,3g2,mj2", 32000, 2, 1.0},
    };
    for (const Case& c : cases) {
        // Names the file in each failure message, since all rows share the same checks.
        SCOPED_TRACE(c.file);
        auto kv =
            Probe(MakeMedia(dir.file(c.file), AudioOnly(c.codec, c.seconds, c.rate, c.channels)));
        EXPECT_EQ(kv["format_format_name"], c.formatName);
        EXPECT_EQ(kv["format_nb_streams"], "1");
        EXPECT_EQ(kv["streams_stream_0_codec_name"], c.probedCodec);
        EXPECT_EQ(kv["streams_stream_0_sample_rate"], std::to_string(c.rate));
        EXPECT_EQ(kv["streams_stream_0_channels"], std::to_string(c.channels));
        // mp3 durations come from a bit-rate estimate and carry the coder's delay.
        EXPECT_NEAR(Num(kv, "format_duration"), c.seconds, 0.08);
    }
    auto wav = Probe(dir.file("d.wav"));
    // Counted in samples, so it can be exact: 0.75 seconds at 8000 samples a second are 6000.
    EXPECT_EQ(wav["streams_stream_0_duration_ts"], "6000");
}

TEST_F(SupportTest, Stills) {
    struct Case {
        const char* file;
        const char* codec;
    };
    for (const Case& c : {Case{"s.png", "png"}, Case{"s.jpg", "mjpeg"}, Case{"s.bmp", "bmp"}}) {
        SCOPED_TRACE(c.file);
        // A still is probed like a video, so its codec and size are found under stream 0.
        auto kv = Probe(MakeStill(dir.file(c.file), 64, 48));
        EXPECT_EQ(kv["streams_stream_0_codec_name"], c.codec);
        EXPECT_EQ(kv["streams_stream_0_width"], "64");
        EXPECT_EQ(kv["streams_stream_0_height"], "48");
    }
}

TEST_F(SupportTest, OtherVideoCodecsAndPixelFormats) {
    struct Case {
        const char* file;
        VideoSpec v;
        const char* probedCodec;
        const char* pixFmt;
    };
    const Case cases[] = {
        {"v.webm", Video("libvpx-vp9", 128, 96, 24), "vp9", "yuv420p"},
        {"m.avi", Video("mjpeg", 96, 64, 10), "mjpeg", "yuvj420p"},
        {"x.mkv", Video("libx264", 100, 50, 15, "yuv444p"), "h264", "yuv444p"},
        {"a.gif", Video("gif", 64, 64, 10), "gif", "bgra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MediaSpec s;
        s.video = c.v;
        auto kv = Probe(MakeMedia(dir.file(c.file), s));
        EXPECT_EQ(kv["streams_stream_0_codec_name"], c.probedCodec);
        EXPECT_EQ(kv["streams_stream_0_width"], std::to_string(c.v.width));
        EXPECT_EQ(kv["streams_stream_0_height"], std::to_string(c.v.height));
        // The pixel format is the one ffprobe reports for the finished file, which may differ from
        // what a spec asks for: the gif row expects "bgra".
        EXPECT_EQ(kv["streams_stream_0_pix_fmt"], c.pixFmt);
        // The specs set no length, so this relies on the default of one second. The margin has
        // room for one frame at 10 frames a second, which lasts 0.1 seconds.
        EXPECT_NEAR(Num(kv, "format_duration"), 1.0, 0.15);
    }
}

TEST_F(SupportTest, DecodesFramesOfMadeMedia) {
    MediaSpec s = VideoAudio(0.4, "libx264", "");
    std::string f = MakeMedia(dir.file("d.mp4"), s);
    FramePtr first = DecodeVideoFrame(f);
    // Asserted because the next lines read through the pointer.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 320);
    EXPECT_EQ(first->height, 240);
    EXPECT_EQ(first->format, AV_PIX_FMT_YUV420P);
    // Frames count from 0: 0.4 seconds at 25 frames a second give 10 frames, so 9 is the last one
    // and asking for 10 has to throw.
    FramePtr last = DecodeVideoFrame(f, 9);
    ASSERT_TRUE(last);
    EXPECT_THROW(DecodeVideoFrame(f, 10), std::runtime_error);
}

TEST_F(SupportTest, DamagedCopiesAndErrors) {
    std::string src = MakeMedia(dir.file("src.wav"), AudioOnly("pcm_s16le", 0.5, 8000, 1));
    auto size = std::filesystem::file_size(src);
    std::string cut = MakeTruncatedCopy(src, dir.file("cut.wav"), 0.5);
    // The copy keeps the first half of the bytes, with the division rounding down, while the
    // corrupt copy below keeps its full length.
    EXPECT_EQ(std::filesystem::file_size(cut), size / 2);
    std::string bad = MakeCorruptCopy(src, dir.file("bad.wav"), 0.5, 100);
    EXPECT_EQ(std::filesystem::file_size(bad), size);
    EXPECT_EQ(std::filesystem::file_size(MakeRandomBytesFile(dir.file("r.bin"), 1234)), 1234u);
    // Five bytes for "hello": the text is written without a terminator or an added newline.
    EXPECT_EQ(std::filesystem::file_size(MakeTextFile(dir.file("t.txt"), "hello")), 5u);

    MediaSpec none;
    // A spec with neither video nor audio is refused.
    EXPECT_THROW(MakeMedia(dir.file("x.mp4"), none), std::runtime_error);
    MediaSpec badCodec = AudioOnly("no-such-codec");
    try {
        MakeMedia(dir.file("y.wav"), badCodec);
        // Reached only if MakeMedia did not throw. It records a failure without throwing, so the
        // catch below does not take it for the expected error.
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        // The error has to name the codec, so that a failing test tells which encoder could not be
        // found.
        EXPECT_NE(std::string(e.what()).find("no-such-codec"), std::string::npos) << e.what();
    }
}

TEST_F(SupportTest, AwkwardFileNames) {
    // Made first because both files below go into it. Its name and theirs bring spaces, brackets,
    // parentheses and non-ASCII letters through the maker, the shell command in Probe and the
    // decoder.
    std::filesystem::create_directory(dir.file("a b [x]"));
    for (const std::string name : {"a b [x]/视频 (1).mp4", "a b [x]/图片 [2].png"}) {
        SCOPED_TRACE(name);
        std::string path = dir.file(name);
        if (name.ends_with(".png")) {
            MakeStill(path, 32, 16);
        } else {
            MakeMedia(path, VideoAudio(0.4));
        }
        auto kv = Probe(path);
        // The still was made 32 wide, while the video keeps the default width of 320.
        EXPECT_EQ(kv["streams_stream_0_width"], name.ends_with(".png") ? "32" : "320");
        FramePtr f = DecodeVideoFrame(path);
        EXPECT_EQ(f->width, name.ends_with(".png") ? 32 : 320);
    }
}

TEST(TempDirTest, RemovedWithContents) {
    std::string kept;
    {
        TempDir d;
        // Copied out because d is gone by the time the path is checked.
        kept = d.path();
        MakeTextFile(d.file("a.txt"), "x");
        // Makes sure the directory really held a file, so the check after the scope covers the
        // removal of a directory that is not empty.
        EXPECT_TRUE(std::filesystem::is_regular_file(d.file("a.txt")));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace zv::test
