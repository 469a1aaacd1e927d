// zentrava-cli run as a program by the probe suites: no shell, its output
// kept in files, the exit status as a shell would give it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/media.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zv::test {

struct CliResult {
    int status = -1;
    std::string out, err;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The zentrava-cli beside the test binary.
inline std::string CliPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zentrava-cli")
        .string();
}

// Runs zentrava-cli with args in the folder cwd ("" = this process's), its
// output kept in files of logs.
inline CliResult CliIn(const std::string& cwd, const TempDir& logs,
                       const std::vector<std::string>& args) {
    const std::string cli = CliPath();
    const std::string outFile = logs.file("cli.out"), errFile = logs.file("cli.err");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<std::string> argv = {cli};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    pid_t pid = -1;
    CliResult r;
    const int rc = posix_spawn(&pid, cli.c_str(), &fa, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        r.err = "cannot start " + cli;
        return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(outFile);
    r.err = ReadFile(errFile);
    return r;
}

}  // namespace zv::test
