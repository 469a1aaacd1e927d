// `zentrava-cli info` run as a program on every container it must read, and
// on inputs it must refuse.
#include <filesystem>

#include "cli_spawn.h"
#include "probe_fixture.h"
#include "runtime/media_utils.h"
#include <sys/stat.h>

namespace zv::test {
namespace {

using RunResult = CliResult;

// Runs zentrava-cli with args (no shell), its output captured in files of dir.
RunResult RunCli(const TempDir& dir, const std::vector<std::string>& args) {
    return CliIn("", dir, args);
}

// Splits at each '\n', which is dropped, and keeps a last piece that has no newline. "a\n\nb"
// gives "a", "" and "b", while "a\n" gives just "a", so output that ends properly adds no empty
// line. A '\r' would stay at the end of its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Each container case becomes a test of its own, so one format that fails doesn't hide the results
// of the others.
class ProbeCliInfo : public ProbeTest, public ::testing::WithParamInterface<ContainerCase> {
  protected:
    void SetUp() override {
        ProbeTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so a program that wasn't
        // built shows up as this one message instead of a string of failed runs.
        if (!std::filesystem::exists(CliPath())) GTEST_FAIL() << "no " << CliPath();
    }
};

// The text and the picture come from a single run, and the case's codec names decide how many
// streams and whether a thumbnail to expect.
TEST_P(ProbeCliInfo, PrintsTheWholeInformationTextAndAThumbnail) {
    const ContainerCase& c = GetParam();
    std::string path = MakeContainer(dir, c);
    std::string png = dir.file("thumb.png");
    RunResult r = RunCli(dir, {"info", path, "--thumbnail", png});
    // An empty codec name marks a case without that kind of stream. The first character is read
    // directly, so the name must not be null.
    const bool video = *c.vcodec != 0;
    // This holds for sound-only cases too: asking for a thumbnail where there is no video leaves
    // the exit status at 0.
    ASSERT_EQ(r.status, 0) << r.err;

    auto lines = Lines(r.out);
    // Must stop the test here, since the lines below are reached by index without another check.
    ASSERT_GE(lines.size(), 7u) << r.out;
    EXPECT_EQ(lines[0], "File Name: " + path);
    EXPECT_EQ(lines[1], std::string("Format Name: ") + c.formatName);
    // rfind with position 0 can match nowhere but at the start, so this is a "starts with" test.
    // The length check after it makes sure that a name follows the label.
    EXPECT_EQ(lines[2].rfind("Format Long Name: ", 0), 0u);
    EXPECT_GT(lines[2].size(), std::string("Format Long Name: ").size());
    EXPECT_EQ(lines[3], "File Size: " + SizeToText(std::filesystem::file_size(path)));
    EXPECT_EQ(lines[4].rfind("Duration: ", 0), 0u);
    // A single picture has no length; everything else lasts about a second.
    if (std::string(c.name) != "PNG") {
        // The last digit of the seconds is left open, because containers round differently:
        // 00:00:00.98 and 00:00:01.02 both pass.
        EXPECT_EQ(lines[4].rfind("Duration: 00:00:0", 0), 0u);
    }
    EXPECT_EQ(r.out.find('\r'), std::string::npos);

    int videoLines = 0, audioLines = 0;
    for (const auto& l : lines) {
        if (l.rfind("Stream #", 0) != 0) continue;
        // Each comparison adds 0 or 1, so a stream listed twice or missing changes the count.
        videoLines += l.find(": Video: ") != std::string::npos;
        audioLines += l.find(": Audio: ") != std::string::npos;
        EXPECT_NE(l.find(", Duration: "), std::string::npos) << l;
    }
    EXPECT_EQ(videoLines, video ? 1 : 0) << r.out;
    EXPECT_EQ(audioLines, *c.acodec ? 1 : 0) << r.out;
    if (video) {
        // The program prints bare newlines, as checked above, so the text is rebuilt with CRLF
        // endings before ItemVideoSize gets it.
        std::string crlf;
        for (const auto& l : lines) crlf += l + "\r\n";
        EXPECT_EQ(ItemVideoSize(crlf), "320x240") << r.out;
    }

    // The thumbnail is a PNG picture of the source's size.
    if (video) {
        ASSERT_TRUE(std::filesystem::exists(png)) << r.err;
        // The picture is read back through the decoder, so a file that merely exists or has the
        // wrong size doesn't pass.
        TFFDecoder thumb;
        ASSERT_TRUE(thumb.OpenMedia(png)) << thumb.LastErrMsg();
        EXPECT_EQ(thumb.ForcedFormat(), "");
        EXPECT_EQ(TextBetween(thumb.InfoText(), "Format Name: "), "png_pipe");
        ASSERT_TRUE(thumb.DecodeNextPicture(-1)) << thumb.LastErrMsg();
        EXPECT_EQ(thumb.PictureWidth(), 320);
        EXPECT_EQ(thumb.PictureHeight(), 240);
    } else {
        // Without video no file is left behind, and the reason goes to the error output.
        EXPECT_FALSE(std::filesystem::exists(png));
        EXPECT_NE(r.err.find("no video stream"), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, ProbeCliInfo, ::testing::ValuesIn(Containers()), CaseName);

using ProbeCliInfoCommand = ProbeTest;

TEST_F(ProbeCliInfoCommand, BadInputsPrintTheProbeMessageAndFail) {
    std::string good = MakeMedia(dir.file("good.mkv"), VideoAudio(0.3));
    // The files are made while the table is filled, before any run. If mkfifo fails, the path
    // becomes a name that doesn't exist, and the case fails on its message instead of passing
    // unnoticed.
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {MakeTextFile(dir.file("empty.mp4"), ""), "Invalid data found when processing input"},
        {MakeRandomBytesFile(dir.file("noise.mkv"), 20000, 9),
         "Invalid data found when processing input"},
        {MakeTextFile(dir.file("readme.txt"), "just words\n"),
         "Invalid data found when processing input"},
        {dir.file("missing.avi"), "No such file or directory"},
        {dir.path(), "Error number -21 occurred (Is a directory)"},
        // Without a writer, opening a pipe would wait for ever.
        {mkfifo(dir.file("fifo.mp4").c_str(), 0600) == 0 ? dir.file("fifo.mp4") : "mkfifo failed",
         "Not a file but a pipe (FIFO)"},
    };
    for (const auto& c : cases) {
        RunResult r = RunCli(dir, {"info", c.path});
        EXPECT_EQ(r.status, 1) << c.path;
        // The whole error output is compared, so an additional line from a library would fail the
        // case as well.
        EXPECT_EQ(r.err, c.path + ": " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }

    // A bad file among good ones: the good ones are still described.
    RunResult r = RunCli(dir, {"info", good, dir.file("missing.avi"), good});
    EXPECT_EQ(r.status, 1);
    int names = 0;
    // The good file stands on both sides of the missing one. A count of 2 shows that the run went
    // on after the error, though the exit status still reports it.
    for (const auto& l : Lines(r.out)) names += l == "File Name: " + good;
    EXPECT_EQ(names, 2);
    EXPECT_EQ(r.err, dir.file("missing.avi") + ": No such file or directory\n");
}

// The number is the file's place among the inputs, not a count of pictures written: the sound-only
// second file uses up 2, so the third gets t-3.png. The name as given is not written at all.
TEST_F(ProbeCliInfoCommand, SeveralFilesGetNumberedThumbnails) {
    std::string a = MakeMedia(dir.file("a.mp4"), VideoAudio(0.3));
    std::string b = MakeMedia(dir.file("b.mp3"), AudioOnly("libmp3lame", 0.3));
    std::string c = MakeStill(dir.file("c.png"), 80, 60);
    RunResult r = RunCli(dir, {"info", "--thumbnail", dir.file("t.png"), a, b, c});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("t-1.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("t-2.png")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("t-3.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.png")));
}

TEST_F(ProbeCliInfoCommand, DamagedFileStillGivesTextAndThumbnail) {
    MediaSpec spec = VideoAudio(2.0);
    std::string good = MakeMedia(dir.file("good.mkv"), spec);
    std::string bad = MakeCorruptCopy(good, dir.file("bad.mkv"), 0.5, 8192, 3);
    RunResult r = RunCli(dir, {"info", bad, "--thumbnail", dir.file("bad.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Format Name: matroska,webm\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": Video: "), std::string::npos);
    // file_size throws when the file is missing, which also fails the test. The bound rules out an
    // empty or barely started picture.
    EXPECT_GT(std::filesystem::file_size(dir.file("bad.png")), 100u);
}

// Wrong usage exits with 2, apart from the 1 given for files that fail. Help that was asked for
// goes to the normal output with 0, while usage shown for a mistake goes to the error output.
TEST_F(ProbeCliInfoCommand, HelpAndUsage) {
    RunResult help = RunCli(dir, {"info", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: zentrava-cli info FILE... [--thumbnail OUT.png]\n", 0), 0u)
        << help.out;

    RunResult none = RunCli(dir, {"info"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("Usage: zentrava-cli info"), std::string::npos);

    // A file to read is given here, so the missing option value alone causes the refusal.
    RunResult dangling = RunCli(dir, {"info", "x.mp4", "--thumbnail"});
    EXPECT_EQ(dangling.status, 2);
    EXPECT_NE(dangling.err.find("--thumbnail needs a file name"), std::string::npos);

    RunResult unknown = RunCli(dir, {"info", "--frobnicate", "x.mp4"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown option '--frobnicate'"), std::string::npos);
}

TEST_F(ProbeCliInfoCommand, ThumbnailThatCannotBeWrittenFails) {
    std::string a = MakeMedia(dir.file("a.mkv"), VideoAudio(0.3));
    std::string target = dir.file("no/such/folder/t.png");
    // The folders in the target path don't exist. The message starts with the target, not the
    // source, and the information text is still printed.
    RunResult r = RunCli(dir, {"info", a, "--thumbnail", target});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(target + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.out.find("File Name: " + a), std::string::npos);
}

// Pictures that need filters (turned, tagged BT.709) are still written, upright,
// although the command starts without the filter library.
TEST_F(ProbeCliInfoCommand, TurnedAndTaggedThumbnailsAreWrittenUpright) {
    // Width and height are those expected of the thumbnail. The source is 320x176 in every case,
    // so a quarter turn must give 176x320; a square source couldn't show the difference.
    struct Case {
        const char* name;
        int rotation;
        int colorSpace;
        int width, height;
    } cases[] = {
        {"plain.mp4", 0, -1, 320, 176},
        {"turned.mp4", 90, -1, 176, 320},
        {"bt709.mp4", 0, AVCOL_SPC_BT709, 320, 176},
    };
    for (const auto& c : cases) {
        MediaSpec spec = VideoAudio(0.3);
        spec.video->width = 320;
        spec.video->height = 176;
        spec.video->rotation = c.rotation;
        spec.video->colorSpace = c.colorSpace;
        std::string src = MakeMedia(dir.file(c.name), spec);
        std::string png = dir.file(std::string(c.name) + ".png");
        RunResult r = RunCli(dir, {"info", src, "--thumbnail", png});
        // A failure here ends the whole test, so the cases after it are not run.
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        TFFDecoder thumb;
        ASSERT_TRUE(thumb.OpenMedia(png)) << thumb.LastErrMsg();
        ASSERT_TRUE(thumb.DecodeNextPicture(-1)) << thumb.LastErrMsg();
        EXPECT_EQ(thumb.PictureWidth(), c.width) << c.name;
        EXPECT_EQ(thumb.PictureHeight(), c.height) << c.name;
    }
}

}  // namespace
}  // namespace zv::test
