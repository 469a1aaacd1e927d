// File names the libraries would take for something else, and file-system
// errors in the system's words.
#include <filesystem>
#include <string>

#include "probe/thumbnail.h"
#include "probe_fixture.h"
#include "runtime/media_utils.h"
#include <sys/stat.h>
#include <unistd.h>

namespace zv::test {
namespace {

// Runs in dir as the current folder, and goes back to where it was.
class InFolder {
  public:
    explicit InFolder(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InFolder() { std::filesystem::current_path(old_); }

  private:
    std::filesystem::path old_;
};

using ProbeFileNames = ProbeTest;

TEST_F(ProbeFileNames, RelativeNameWithAColonOpensAsAFile) {
    MakeMedia(dir.file("x:y.mp4"), VideoAudio(0.3));
    InFolder here(dir.path());
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia("x:y.mp4")) << p.LastErrMsg();
    EXPECT_EQ(p.MediaFileName(), "x:y.mp4");
    EXPECT_EQ(p.VideoStreamCount(), 1);
    EXPECT_NE(p.InfoText().find("File Name: x:y.mp4\r\n"), std::string::npos) << p.InfoText();
}

TEST_F(ProbeFileNames, ThumbnailWriteErrorsSayWhy) {
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(MakeMedia(dir.file("in.mkv"), VideoAudio(0.3)))) << p.LastErrMsg();
    ASSERT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
    const std::string file = MakeTextFile(dir.file("plain.txt"), "x");
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {file + "/t.png", file + "/t.png: Error number -20 occurred (Not a directory)"},
        // Every write to this device fails as on a full disk.
        {"/dev/full", "/dev/full: Error number -28 occurred (No space left on device)"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(SavePictureAsPng(p, c.path, &error)) << c.path;
        EXPECT_EQ(error, c.message);
    }
    std::string error;
    EXPECT_TRUE(SavePictureAsPng(p, dir.file("a:b.png"), &error)) << error;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("a:b.png")));
}

}  // namespace
}  // namespace zv::test
