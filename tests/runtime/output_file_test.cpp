// Temporary output names, creating them without opening a file that exists,
// and giving a finished file its final name without replacing another.
#include "runtime/output_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "support/media.h"
#include <unistd.h>

namespace zv::test {
namespace {

std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The attempt number n shows in the name from 2 on: 1 gives "clip.partial.mp4", 2 gives
// "clip.partial-2.mp4". The marker stands before the extension, so the extension stays last, and a
// name without one ends in the marker.
struct NameCase {
    std::string finalName;
    int n;
    std::string partial;
};

TEST(PartialName, KeepsTheFolderAndTheExtensionLast) {
    const NameCase cases[] = {
        {"/v/clip_(new)_abcd.mp4", 1, "/v/clip_(new)_abcd.partial.mp4"},
        {"/v/clip_(new)_abcd.mp4", 2, "/v/clip_(new)_abcd.partial-2.mp4"},
        {"/v/a.b.mkv", 1, "/v/a.b.partial.mkv"},
        {"/v/noext", 1, "/v/noext.partial"},
        {"rel.avi", 1, "rel.partial.avi"},
        {"/v/x:y.mp4", 3, "/v/x:y.partial-3.mp4"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(PartialFileName(c.finalName, c.n), c.partial) << c.finalName;
        // IsPartialFileName is given a bare file name, so the folder is cut off first.
        EXPECT_TRUE(IsPartialFileName(std::filesystem::path(c.partial).filename().string()))
            << c.partial;
        EXPECT_FALSE(IsPartialFileName(std::filesystem::path(c.finalName).filename().string()))
            << c.finalName;
    }
    // Near misses: no stem before the marker, a longer word that starts with it, a marker not
    // directly before the extension, and a dash with no number.
    for (const char* name :
         {"partial.mp4", "my.partially.mp4", "a.partial.x.mp4", "a.partial-.mp4"})
        EXPECT_FALSE(IsPartialFileName(name)) << name;
}

TEST(PartialName, ALongNameIsCutAtACharacterBoundaryToFit) {
    TempDir dir;
    // 1 + 3 * 82 = 247 bytes of stem: with ".partial.mkv" it would not fit.
    std::string stem = "x";
    // Each of these characters is three bytes in UTF-8.
    for (int i = 0; i < 82; ++i) stem += "长";
    const std::string partial = PartialFileName(dir.file(stem + ".mkv"));
    const std::string name = std::filesystem::path(partial).filename().string();
    EXPECT_LE(name.size(), NameMax(dir.path()));
    ASSERT_TRUE(name.ends_with(".partial.mkv")) << name;
    const std::string kept = name.substr(0, name.size() - std::string(".partial.mkv").size());
    // After the one-byte "x" the kept part must be whole three-byte characters. Where a name may
    // have 255 bytes, 255 - 12 leaves 243, and 242 is not a multiple of 3, so the cut falls back
    // to 241 = 1 + 3 * 80.
    EXPECT_EQ((kept.size() - 1) % 3, 0u) << name;
    EXPECT_EQ(kept, stem.substr(0, kept.size()));
    // And it can be made.
    std::string made;
    const int fd = CreatePartialFile(dir.file(stem + ".mkv"), made);
    // A failure comes back as a negated errno, so -fd prints the errno itself.
    ASSERT_GE(fd, 0) << -fd;
    close(fd);
    EXPECT_EQ(made, partial);
}

TEST(PartialFile, NeverOpensAFileOrALinkThatExists) {
    TempDir dir;
    const std::string finalName = dir.file("out.mkv");
    // Attempts 1 and 2 are taken, by a file and by a link, so the creation has to move on to 3.
    MakeTextFile(PartialFileName(finalName, 1), "another conversion");
    const std::string target = MakeTextFile(dir.file("precious.txt"), "keep me");
    // The link points at a real file: an open that followed it would write into precious.txt.
    std::filesystem::create_symlink(target, PartialFileName(finalName, 2));
    std::string partial;
    const int fd = CreatePartialFile(finalName, partial);
    ASSERT_GE(fd, 0) << -fd;
    EXPECT_EQ(write(fd, "new", 3), 3);
    close(fd);
    EXPECT_EQ(partial, PartialFileName(finalName, 3));
    EXPECT_EQ(Read(partial), "new");
    EXPECT_EQ(Read(PartialFileName(finalName, 1)), "another conversion");
    EXPECT_EQ(Read(target), "keep me");
    // Creating the partial file must not claim the final name as well.
    EXPECT_FALSE(std::filesystem::exists(finalName));
    // A folder that is not there says so.
    EXPECT_EQ(CreatePartialFile(dir.file("none/out.mkv"), partial), -ENOENT);
}

TEST(PartialFile, GetsItsFinalNameButNeverReplacesAFile) {
    TempDir dir;
    const std::string finalName = dir.file("out.mkv");
    std::string partial;
    int fd = CreatePartialFile(finalName, partial);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "media", 5), 5);
    close(fd);
    // Taken meanwhile: neither file changes.
    MakeTextFile(finalName, "someone else's");
    EXPECT_EQ(CommitPartialFile(partial, finalName), -EEXIST);
    EXPECT_EQ(Read(finalName), "someone else's");
    EXPECT_EQ(Read(partial), "media");
    // Nor a dangling link.
    std::filesystem::remove(finalName);
    // exists() follows links and would report this name as free, yet a rename would replace the
    // link.
    std::filesystem::create_symlink(dir.file("nowhere"), finalName);
    EXPECT_EQ(CommitPartialFile(partial, finalName), -EEXIST);
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
    // Free: renamed, contents whole, the temporary name gone.
    std::filesystem::remove(finalName);
    EXPECT_EQ(CommitPartialFile(partial, finalName), 0);
    EXPECT_EQ(Read(finalName), "media");
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_TRUE(NameIsFree(partial));
    EXPECT_FALSE(NameIsFree(finalName));
    // A partial that went away is reported, not taken for success.
    EXPECT_EQ(CommitPartialFile(partial, dir.file("other.mkv")), -ENOENT);
}

}  // namespace
}  // namespace zv::test
