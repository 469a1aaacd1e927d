// Runs ./zentrava-cli (built beside the tests) the way a user's shell would,
// without a shell: exact arguments, its output read from a pipe.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/main_thread.h"
#include "support/media.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the program as a child process whose output goes into a pipe, reads that pipe to its end
// and turns the way the child ended into one number. Cli chains the three steps, and reading comes
// before waiting because a child that fills the pipe blocks until someone reads it and so would
// never exit.
extern char** environ;

namespace zv {

namespace fs = std::filesystem;

struct CliRun {
    int status = -1;
    std::string out;
};

// Starts ./zentrava-cli with exactly these arguments, stdout (and stderr when
// asked) piped.
inline pid_t Spawn(const std::vector<std::string>& args, int& readFd, bool withStderr = false) {
    std::vector<std::string> all = {"./zentrava-cli"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    if (withStderr) posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    readFd = fds[0];
    return pid;
}

inline int Wait(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    // A child killed by a signal gives 128 plus the signal's number, as shells report it: SIGKILL
    // (9) gives 137.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Reads the program's output a byte at a time, so that nothing past the
// line asked for is taken, until done(line) holds for a whole line; seen
// gets every byte read. False when the output ends first.
inline bool ReadLinesUntil(int fd, std::string& seen,
                           const std::function<bool(const std::string&)>& done) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1) {
        seen += c;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (done(line)) return true;
        line.clear();
    }
    return false;
}

inline std::string ReadAll(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

inline CliRun Cli(const std::vector<std::string>& args, bool withStderr = false) {
    int fd = -1;
    pid_t pid = Spawn(args, fd, withStderr);
    CliRun r;
    if (pid < 0) return r;
    r.out = ReadAll(fd);
    r.status = Wait(pid);
    return r;
}

// As Cli, run in the folder cwd; program: another copy of the program.
inline CliRun CliIn(const std::string& cwd, const std::vector<std::string>& args,
                    bool withStderr = false, const std::string& program = "./zentrava-cli") {
    std::string exe = fs::absolute(program).string();
    std::vector<std::string> all = {exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    CliRun r;
    int fds[2];
    // Close-on-exec: a daemon the program starts must not keep the pipe open.
    if (pipe2(fds, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    if (withStderr) posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return r;
    }
    r.out = ReadAll(fds[0]);
    r.status = Wait(pid);
    return r;
}

// The start every CLI test shares: libraries loaded, the program found, and
// an output folder name in a fresh temporary folder.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMainThreadToCurrent();
        test::LoadLibraries();
        ASSERT_TRUE(fs::exists("./zentrava-cli")) << "zentrava-cli is built beside the tests";
        outDir_ = dir_.file("out");
    }
    test::TempDir dir_;
    std::string outDir_;
};

inline std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().string());
    return files;
}

}  // namespace zv
