// The installed layout: programs, data, menu entry and icon, and a program
// that finds its data from there.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/media.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// Installs the build tree into a temporary prefix through the shell, checks which files land
// there, then runs the installed programs from that prefix. RunCommand returns a command's merged
// output and sets its exit code; ReadAll loads the desktop entry for text searches. The file
// checks and both program runs depend on the install, so its exit code is asserted, while the
// checks after it only expect and let the test go on.
std::string RunCommand(const std::string& command, int& rc) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        rc = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Reading to the end of the output comes first; closing the pipe earlier could cut off a
    // command that is still writing.
    int status = pclose(p);
    // A command that exits with 3 gives 3; one ended by a signal has no exit status and gives -1,
    // the same as a failed popen.
    rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Install, LaysOutProgramsDataMenuEntryAndIcon) {
    test::TempDir dir;
    const std::string prefix = dir.file("prefix");
    int rc = 0;
    std::string out =
        RunCommand("cmake --install '" ZV_BUILD_DIR "' --prefix '" + prefix + "'", rc);
    ASSERT_EQ(rc, 0) << out;
    for (const char* p :
         {"bin/zentrava", "bin/zentrava-cli", "share/zentrava/Profile/general.xml",
          "share/zentrava/Skin/Fashion.qss", "share/zentrava/Resource/mp4.png",
          "share/applications/zentrava.desktop", "share/icons/hicolor/scalable/apps/zentrava.svg",
          "share/metainfo/org.zentrava.zentrava.metainfo.xml", "share/man/man1/zentrava.1.gz",
          "share/man/man1/zentrava-cli.1.gz", "share/bash-completion/completions/zentrava-cli"})
        EXPECT_TRUE(fs::exists(fs::path(prefix) / p)) << p;

    std::string desktop = ReadAll(fs::path(prefix) / "share/applications/zentrava.desktop");
    // The newline on each side makes this match a whole line, so neither a TryExec key nor extra
    // arguments after %F would pass.
    EXPECT_NE(desktop.find("\nExec=zentrava %F\n"), std::string::npos);
    EXPECT_NE(desktop.find("\nIcon=zentrava\n"), std::string::npos);
    for (const char* mime : {"video/mp4;", "video/x-matroska;", "video/x-msvideo;", "audio/mpeg;",
                             "audio/flac;", "image/png;"})
        EXPECT_NE(desktop.find(mime), std::string::npos) << mime;

    // Started from elsewhere, the installed programs find share/zentrava.
    std::string profiles = RunCommand("cd / && '" + prefix + "/bin/zentrava-cli' profiles", rc);
    EXPECT_EQ(rc, 0) << profiles;
    EXPECT_NE(profiles.find("zv.common.mp4_h264"), std::string::npos);

    // Without a display: one line saying so, how to use the CLI, success.
    std::string noDisplay = RunCommand(
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + prefix + "/bin/zentrava'", rc);
    EXPECT_EQ(rc, 0) << noDisplay;
    // Searching backwards from position 0 can match only at the very start, so the message has to
    // be the first thing printed, on either output stream.
    EXPECT_EQ(noDisplay.rfind("zentrava: no display", 0), 0u) << noDisplay;
    EXPECT_NE(noDisplay.find("zentrava-cli"), std::string::npos);
}

}  // namespace
}  // namespace zv
