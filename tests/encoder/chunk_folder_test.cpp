// The parts folder of a chunked conversion: a new one is marked with its
// owner, and the folders of this machine's processes that are gone are cleared.

#include "encoder/chunk_folder.h"

#include <filesystem>
#include <fstream>

#include "encoder/encoder_fixture.h"
#include <sys/wait.h>
#include <unistd.h>

namespace zv::test {
namespace {

namespace fs = std::filesystem;

std::string Host() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// The id of a process that has ended.
pid_t EndedProcess() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(ChunkFolder, OnlyThisMachinesEndedProcessesLoseTheirFolders) {
    TempDir dir;
    const pid_t ended = EndedProcess();
    struct Case {
        const char* name;
        std::string owner;  // empty: no mark
        bool cleared;
    } cases[] = {
        {".zentrava-chunks-ended1", Host() + " " + std::to_string(ended), true},
        {".zentrava-chunks-alive1", Host() + " " + std::to_string(getpid()), false},
        {".zentrava-chunks-other1", "another-machine " + std::to_string(ended), false},
        {".zentrava-chunks-nomark", "", false},
        {"not-ours", Host() + " " + std::to_string(ended), false},
    };
    for (const Case& c : cases) {
        fs::create_directory(dir.file(c.name));
        std::ofstream(dir.file(c.name) + "/chunk-1.mp4") << "x";
        if (!c.owner.empty()) std::ofstream(dir.file(c.name) + "/owner") << c.owner << "\n";
    }
    const std::string made = MakeChunkFolder(dir.path());
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(fs::path(made).parent_path(), fs::path(dir.path()));
    EXPECT_EQ(fs::path(made).filename().string().rfind(".zentrava-chunks-", 0), 0u) << made;
    EXPECT_FALSE(ChunkFolderIsStale(made)) << "our own folder is in use";
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir.file(c.name)), !c.cleared) << c.name;

    std::ifstream mark(made + "/owner");
    std::string host;
    long pid = 0;
    ASSERT_TRUE(mark >> host >> pid);
    EXPECT_EQ(host, Host());
    EXPECT_EQ(pid, getpid());
}

TEST(ChunkFolder, AFolderThatCannotBeMadeGivesNothing) {
    EXPECT_EQ(MakeChunkFolder("/nonexistent/zentrava/folder"), "");
}

}  // namespace
}  // namespace zv::test
