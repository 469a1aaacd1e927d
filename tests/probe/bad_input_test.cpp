// Files that are not media, or not whole: the probe refuses them with a
// readable message, or reads what is there and stops at the damage.
#include <filesystem>
#include <functional>

#include "probe_fixture.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zv::test {
namespace {

// One file the probe must refuse, with the way to make it.
struct BadCase {
    const char* name;
    // Makes the input in dir from a good file; returns its path.
    std::function<std::string(const TempDir& dir, const std::string& good)> make;
    const char* message;  // expected end of LastErrMsg
};

// GoogleTest finds this by argument lookup; without it a failing case would be printed as raw
// bytes.
inline void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

std::string Good(const TempDir& dir) { return MakeMedia(dir.file("good.mp4"), VideoAudio(1.0)); }

// The makers run inside the test, not when the table is built, because the directory and the good
// file exist only then.
const BadCase kBadCases[] = {
    {"EmptyFile",
     [](const TempDir& d, const std::string&) { return MakeTextFile(d.file("empty.mp4"), ""); },
     "Invalid data found when processing input"},
    {"TruncatedBeforeIndex",
     [](const TempDir& d, const std::string& g) {
         // An MP4 is described by its index, so a copy cut ahead of it holds media data that
         // nothing can make sense of.
         return MakeTruncatedCopy(g, d.file("cut.mp4"), 0.3);
     },
     "Invalid data found when processing input"},
    {"RandomBytesAsMp4",
     [](const TempDir& d, const std::string&) {
         return MakeRandomBytesFile(d.file("noise.mp4"), 64 * 1024, 7);
     },
     "Invalid data found when processing input"},
    {"RandomBytesAsAvi",
     [](const TempDir& d, const std::string&) {
         return MakeRandomBytesFile(d.file("noise.avi"), 16 * 1024, 11);
     },
     "Invalid data found when processing input"},
    {"RandomBytesAsMkv",
     [](const TempDir& d, const std::string&) {
         return MakeRandomBytesFile(d.file("noise.mkv"), 100, 3);
     },
     "Invalid data found when processing input"},
    {"TextFile",
     [](const TempDir& d, const std::string&) {
         return MakeTextFile(d.file("notes.txt"), "Shopping list\nmilk\nbread\n");
     },
     "Invalid data found when processing input"},
    {"TextWithVideoExtension",
     [](const TempDir& d, const std::string&) {
         // The extension promises a video, but the content decides: the message is the same as for
         // the plain text file.
         return MakeTextFile(d.file("notes.mp4"), "<html><body>not a video</body></html>\n");
     },
     "Invalid data found when processing input"},
    {"Folder",
     [](const TempDir& d, const std::string&) {
         // Only the bracketed end is compared, because an error number stands before it in the
         // message.
         std::filesystem::create_directory(d.file("folder.mp4"));
         return d.file("folder.mp4");
     },
     "(Is a directory)"},
    {"MissingFile", [](const TempDir& d, const std::string&) { return d.file("missing.mp4"); },
     "No such file or directory"},
};

class ProbeBadInput : public ProbeTest, public ::testing::WithParamInterface<BadCase> {};

// The same probe opens the good file first, so the checks after the refusal also prove that
// nothing of that file is left behind.
TEST_P(ProbeBadInput, OpenMediaFailsWithAReadableMessage) {
    std::string good = Good(dir);
    std::string path = GetParam().make(dir, good);
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(good));  // a failed open also closes what was open
    EXPECT_FALSE(p.OpenMedia(path));
    const std::string& msg = p.LastErrMsg();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(msg.rfind(path + ": ", 0), 0u) << msg;
    const std::string tail = GetParam().message;
    // This must stop the test: with a shorter message the unsigned subtraction below would wrap
    // round and substr would throw.
    ASSERT_GE(msg.size(), tail.size()) << msg;
    EXPECT_EQ(msg.substr(msg.size() - tail.size()), tail) << msg;
    EXPECT_EQ(p.FormatContext(), nullptr);
    // With no file open the counts are -1, which keeps that state apart from an open file that has
    // 0 streams.
    EXPECT_EQ(p.StreamCount(), -1);
    EXPECT_EQ(p.VideoStreamCount(), -1);
    // Decoding without a file sets a new message, so the checks of msg, which is held by
    // reference, have to come before this call.
    EXPECT_FALSE(p.DecodeNextPicture(-1));
    EXPECT_EQ(p.LastErrMsg(), "file not loaded.");
}

// The case names become parts of test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProbeBadInput, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

using ProbeDamagedInput = ProbeTest;

// The message of opening path with a fresh probe, as user "nobody" when the
// tests run as root (root reads every file whatever its mode).
std::string OpenMessageAsUser(const std::string& path) {
    // An ordinary user is already subject to the file's mode, so the probe can run in this
    // process.
    if (geteuid() != 0) {
        TFFDecoder p;
        return p.OpenMedia(path) ? "opened" : p.LastErrMsg();
    }
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    // Giving up root cannot be undone, so it is done in a child, which sends the message back
    // through the pipe; the test process keeps its rights.
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string msg = "cannot drop privileges";
        // The group goes first, since after setuid the process would no longer be allowed to
        // change it. If either call fails, the preset message goes back and the comparison in the
        // test fails with it.
        if (setgid(65534) == 0 && setuid(65534) == 0) {
            TFFDecoder p;
            msg = p.OpenMedia(path) ? "opened" : p.LastErrMsg();
        }
        ssize_t n = write(fds[1], msg.data(), msg.size());
        // _exit skips the exit handlers and the flushing of output buffers that the child
        // inherited from the test program.
        _exit(n == static_cast<ssize_t>(msg.size()) ? 0 : 1);
    }
    // The parent's copy of the writing end must be closed before reading, or read would never
    // report the end and the loop below would hang.
    close(fds[1]);
    std::string msg;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) msg.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return msg;
}

TEST_F(ProbeDamagedInput, UnreadableFileIsRefused) {
    std::string path = dir.file("locked.mp4");
    std::filesystem::copy_file(Good(dir), path);
    // The other user has to get through the directory, so that the refusal comes from the file's
    // own mode.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(OpenMessageAsUser(path), path + ": Error number -13 occurred (Permission denied)");
    chmod(path.c_str(), 0600);
}

// A stretch of garbage in the middle: the head still describes the file and
// the first picture still decodes; reading on ends without a crash.
struct DamageCase {
    // The name's extension chooses the container for both the good file and the damaged copy.
    const char* file;
    const char* vcodec;
    const char* acodec;
    int sampleRate;
};

inline void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.file; }

class ProbeDamagedMiddle : public ProbeTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ProbeDamagedMiddle, StillGivesInfoAndThumbnail) {
    const DamageCase& c = GetParam();
    MediaSpec spec;
    spec.seconds = 2.0;
    spec.video = Video(c.vcodec, 320, 240, 25);
    spec.audio.push_back(Audio(c.acodec, c.sampleRate, 2));
    // The prefix keeps the good file apart from the damaged copy, which takes the case's own name
    // in the same directory.
    std::string good = MakeMedia(dir.file(std::string("good_") + c.file), spec);
    std::string bad = MakeCorruptCopy(good, dir.file(c.file), 0.5, 8192, 5);

    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(bad)) << p.LastErrMsg();
    std::string info = p.InfoText();
    EXPECT_NE(info.find("Format Name: "), std::string::npos);
    EXPECT_NE(info.find("File Size: "), std::string::npos);
    EXPECT_EQ(ItemVideoSize(info), "320x240") << info;
    ASSERT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
    std::unique_ptr<TBitmap> bmp;
    EXPECT_TRUE(p.PictureToBitmap(bmp)) << p.LastErrMsg();
    // Starts at 1 because the first picture was decoded above.
    int pictures = 1;
    while (pictures < 1000 && p.DecodeNextPicture(-1)) ++pictures;
    // The clip has about 2 * 25 = 50 pictures, so a count of 1000 would mean that decoding never
    // comes to an end.
    EXPECT_LT(pictures, 1000);
    EXPECT_GT(pictures, 10);
    // The loop stops at the first refusal for whatever reason; this shows that it was the end of
    // the file and not an error on the way.
    EXPECT_TRUE(p.EndOfStream());
}

INSTANTIATE_TEST_SUITE_P(Containers, ProbeDamagedMiddle,
                         ::testing::Values(DamageCase{"bad.mp4", "libx264", "aac", 44100},
                                           DamageCase{"bad.mkv", "libx264", "aac", 44100},
                                           DamageCase{"bad.ts", "mpeg2video", "mp2", 44100},
                                           DamageCase{"bad.avi", "mpeg4", "libmp3lame", 44100}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             // Turns "bad.mp4" into "mp4", as a dot is not allowed in a test name.
                             return n.substr(n.find('.') + 1);
                         });

// Cut short after the header: what is there decodes, then the end comes.
TEST_F(ProbeDamagedInput, TruncatedStreamableFileEndsEarly) {
    MediaSpec spec = VideoAudio(2.0, "mpeg2video", "mp2");
    std::string good = MakeMedia(dir.file("long.ts"), spec);
    std::string cut = MakeTruncatedCopy(good, dir.file("cut.ts"), 0.5);
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(cut)) << p.LastErrMsg();
    EXPECT_EQ(ItemVideoSize(p.InfoText()), "320x240");
    int pictures = 0;
    while (pictures < 1000 && p.DecodeNextPicture(-1)) ++pictures;
    EXPECT_GT(pictures, 5);
    EXPECT_LT(pictures, 50);
    // The cut is reported as an ordinary end of the stream and not as a read error.
    EXPECT_EQ(p.LastErrMsg(), "stream eof reached.");
}

}  // namespace
}  // namespace zv::test
