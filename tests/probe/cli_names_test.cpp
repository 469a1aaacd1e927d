// Names given to the probe and to `zentrava-cli info` that are not plain
// media files: pipes, sockets and devices are refused without being opened, and
// a relative name with a colon is the file it names, never a protocol.
#include <filesystem>

#include "cli_spawn.h"
#include "probe_fixture.h"
#include "runtime/media_utils.h"
#include <sys/stat.h>

namespace zv::test {
namespace {

class ProbeNames : public ProbeTest {
  protected:
    void SetUp() override {
        ProbeTest::SetUp();
        std::filesystem::create_directory(dir.file("work"));
        work = dir.file("work");
    }
    std::string work;
};

TEST_F(ProbeNames, APipeIsRefusedNamingItWithoutWaitingForAWriter) {
    std::string fifo = dir.file("phone.mp4");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    TFFDecoder probe;
    EXPECT_FALSE(probe.OpenMedia(fifo));
    EXPECT_EQ(probe.LastErrMsg(), fifo + ": Not a file but a pipe (FIFO)");
    EXPECT_FALSE(probe.OpenMedia("/dev/null"));
    EXPECT_EQ(probe.LastErrMsg(), "/dev/null: Not a file but a device");
    // The probe is still usable for the next file.
    std::string good = MakeMedia(dir.file("good.mkv"), VideoAudio(0.3, "mpeg4", "mp2"));
    EXPECT_TRUE(probe.OpenMedia(good)) << probe.LastErrMsg();
}

TEST_F(ProbeNames, InfoSkipsAPipeAmongFilesAndDescribesTheOthers) {
    std::string good = MakeMedia(dir.file("good.mkv"), VideoAudio(0.3, "mpeg4", "mp2"));
    std::string fifo = dir.file("pipe.mkv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CliResult r = CliIn(work, dir, {"info", good, fifo, good});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fifo + ": Not a file but a pipe (FIFO)\n");
    size_t first = r.out.find("File Name: " + good + "\n");
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("File Name: " + good + "\n", first + 1), std::string::npos) << r.out;
}

TEST_F(ProbeNames, ARelativeNameWithAColonIsTheFileOfThatName) {
    // "file:y.mp4" would be the file protocol's "y.mp4": a different file here.
    MakeMedia(work + "/file:y.mp4", VideoAudio(0.3, "mpeg4", "mp2"));
    MakeMedia(work + "/y.mp4", AudioOnly("mp2", 0.3));
    MakeMedia(work + "/http:z.mkv", VideoAudio(0.3, "mpeg4", "mp2"));
    for (const std::string name : {"file:y.mp4", "http:z.mkv"}) {
        CliResult r = CliIn(work, dir, {"info", name});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_NE(r.out.find("File Name: ./" + name + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(": Video: mpeg4"), std::string::npos) << r.out;
    }
    // The thumbnail's name is a file too.
    CliResult t = CliIn(work, dir, {"info", "file:y.mp4", "--thumbnail", "file:t.png"});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_TRUE(std::filesystem::exists(work + "/file:t.png"));
    EXPECT_FALSE(std::filesystem::exists(work + "/t.png"));
    // A path with a folder before the colon was never a protocol: shown as given.
    CliResult r = CliIn(dir.path(), dir, {"info", "work/file:y.mp4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("File Name: work/file:y.mp4\n"), std::string::npos) << r.out;
    // Without a file of that name it is missing, not y.mp4.
    std::filesystem::remove(work + "/file:y.mp4");
    r = CliIn(work, dir, {"info", "file:y.mp4"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "./file:y.mp4: No such file or directory\n");
}

}  // namespace
}  // namespace zv::test
