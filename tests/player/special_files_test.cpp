// The player is given a pipe, a socket or a device: it says so at once instead
// of waiting in the open for a writer, and plays the next file as usual.
#include "player_fixture.h"
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zv::test {
namespace {

TEST_F(PlayerTest, APipeOrADeviceIsRefusedNamingItAndTheNextFilePlays) {
    std::string fifo = dir.file("stream.mp4");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string sockPath = dir.file("sock.mp4");
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    sockPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const struct {
        std::string file, why;
    } cases[] = {
        {fifo, "Not a file but a pipe (FIFO)"},
        {sockPath, "Not a file but a socket"},
        {"/dev/zero", "Not a file but a device"},
    };
    THeadlessDisplay display;
    TFFPlayer player;
    for (const auto& c : cases) {
        player.LastErrMsg.clear();
        EXPECT_FALSE(player.PlayFile(c.file, &display, false)) << c.file;
        EXPECT_EQ(player.LastErrMsg, c.file + ": " + c.why);
        EXPECT_FALSE(player.Playing());
    }
    close(sock);
    std::string good = MakeMedia(dir.file("good.mkv"), VideoAudio(0.5, "mpeg4", "mp2"));
    ASSERT_TRUE(player.PlayFile(good, &display, false)) << player.LastErrMsg;
    EXPECT_TRUE(WaitUntil([&] { return player.PlayState == psEnd; }, 20));
    player.StopPlay(true);
}

}  // namespace
}  // namespace zv::test
