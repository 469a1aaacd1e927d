// An output's name is one that nothing has: not a file, not the source, not
// an output being written under its temporary name, not a link.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "item/media_item.h"
#include "runtime/output_file.h"
#include "support/media.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// Letters in the order given, then "ZZZZ" for ever.
std::function<std::string()> Scripted(std::vector<std::string> letters) {
    auto next = std::make_shared<size_t>(0);
    return [letters, next] { return *next < letters.size() ? letters[(*next)++] : "ZZZZ"; };
}

TEST(OutputName, NewLettersWhileTheNameIsTaken) {
    struct Case {
        const char* what;
        // Makes what takes the name with letters AAAA; returns the source's name.
        std::function<std::string(const test::TempDir&)> take;
    };
    const std::string taken = "clip_(new)_AAAA.mkv";
    const Case cases[] = {
        {"nothing", [](const test::TempDir&) { return std::string("clip.mp4"); }},
        {"a file",
         [&](const test::TempDir& d) {
             test::MakeTextFile(d.file(taken), "x");
             return std::string("clip.mp4");
         }},
        {"an output being written",
         [&](const test::TempDir& d) {
             test::MakeTextFile(PartialFileName(d.file(taken)), "x");
             return std::string("clip.mp4");
         }},
        {"a dangling link",
         [&](const test::TempDir& d) {
             fs::create_symlink(d.file("gone.mkv"), d.file(taken));
             return std::string("clip.mp4");
         }},
        // A long name cut to fit would be the source's own name: a source
        // that is itself an earlier output, converted into its own folder.
        {"the source",
         [](const test::TempDir& d) {
             const std::string tail = "_(new)_AAAA.mkv";
             const size_t room = NameMax(d.path()) - kPartialExtra - tail.size();
             const std::string source = std::string(room, 'p') + tail;
             test::MakeTextFile(d.file(source), "x");
             EXPECT_EQ(OutputFileName(d.path(), source, "AAAA", ".mkv"), d.file(source));
             return source;
         }},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string source = c.take(dir);
        const std::string name =
            FreeOutputFileName(dir.path(), source, ".mkv", Scripted({"AAAA", "BBBB"}));
        const std::string want = c.what == std::string("nothing") ? "AAAA" : "BBBB";
        EXPECT_EQ(name, OutputFileName(dir.path(), source, want, ".mkv")) << c.what;
        EXPECT_TRUE(NameIsFree(name)) << c.what;
    }
}

// Two items of one source may open their outputs only when their turn comes.
TEST(OutputName, ANameIsHandedOutOnce) {
    test::TempDir dir;
    const std::string first = FreeOutputFileName(dir.path(), "a.mp4", ".mkv", Scripted({"AAAA"}));
    const std::string second =
        FreeOutputFileName(dir.path(), "a.mp4", ".mkv", Scripted({"AAAA", "CCCC"}));
    EXPECT_EQ(first, OutputFileName(dir.path(), "a.mp4", "AAAA", ".mkv"));
    EXPECT_EQ(second, OutputFileName(dir.path(), "a.mp4", "CCCC", ".mkv"));
}

TEST(OutputName, ALongNameLeavesRoomForItsTemporaryForm) {
    test::TempDir dir;
    const std::string name =
        OutputFileName(dir.path(), std::string(300, 'n') + ".mkv", "AAAA", ".mkv");
    const std::string partial = PartialFileName(name);
    // Shortened once, for both forms: the temporary name is the final one
    // with its infix, not cut further.
    EXPECT_EQ(partial, name.substr(0, name.size() - 4) + kPartialInfix + ".mkv");
    EXPECT_LE(fs::path(partial).filename().string().size(), NameMax(dir.path()));
}

}  // namespace
}  // namespace zv
