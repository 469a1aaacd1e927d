// Pipes, sockets and devices among the files: looked at, never opened.
#include <string>

#include <gtest/gtest.h>

#include "runtime/ffapi.h"
#include "runtime/media_utils.h"
#include "runtime/unicode_io.h"
#include "support/media.h"
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zv {
namespace {

// Gives each test its own folder with a pipe named like a video. Nothing writes to the pipe, so a
// plain blocking open for reading would hang the test instead of failing it.
class SpecialFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        test::LoadLibraries();
        fifo_ = dir_.file("clip.mp4");
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    }
    void TearDown() override {
        // sock_ holds a single descriptor, so a test calls MakeSocket once. The socket's name in
        // the folder goes when dir_ is destroyed.
        if (sock_ >= 0) close(sock_);
    }
    // A listening Unix socket at path.
    void MakeSocket(const std::string& path) {
        sock_ = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(sock_, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Strictly less, because copy() adds no terminator: the last byte of the zeroed sun_path
        // has to stay zero.
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        path.copy(addr.sun_path, path.size());
        // bind alone creates the entry in the file system, which is what these tests look at;
        // nothing listens or connects.
        ASSERT_EQ(bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    test::TempDir dir_;
    std::string fifo_;
    int sock_ = -1;
};

TEST_F(SpecialFiles, EachKindIsToldApartWithoutOpeningIt) {
    std::string regular = test::MakeTextFile(dir_.file("a.mp4"), "x");
    std::string link = dir_.file("link.mp4");
    ASSERT_EQ(symlink(fifo_.c_str(), link.c_str()), 0);
    std::string sock = dir_.file("s.sock");
    MakeSocket(sock);
    // Code 0 means "not a special file", not "can be opened": a folder, a missing name and an
    // empty name give 0 too, and their errors are left to the open itself.
    const struct {
        std::string path;
        int code;
    } table[] = {
        {regular, 0},
        {dir_.path(), 0},
        {dir_.file("missing.mp4"), 0},
        {"", 0},
        {fifo_, kErrorIsPipe},
        {link, kErrorIsPipe},  // the link is followed
        {sock, kErrorIsSocket},
        {"/dev/null", kErrorIsDevice},
    };
    for (const auto& row : table) EXPECT_EQ(SpecialFileError(row.path), row.code) << row.path;
}

TEST_F(SpecialFiles, TheirCodesSayWhatTheNameIs) {
    EXPECT_EQ(ErrorText("/x/clip.mp4", kErrorIsPipe), "/x/clip.mp4: Not a file but a pipe (FIFO)");
    EXPECT_EQ(ErrorText("s", kErrorIsSocket), "s: Not a file but a socket");
    EXPECT_EQ(ErrorText("d", kErrorIsDevice), "d: Not a file but a device");
    // Distinct from each other and from the libraries' own codes.
    EXPECT_NE(kErrorIsPipe, kErrorIsSocket);
    EXPECT_NE(kErrorIsPipe, kErrorIsDevice);
    // rfind at position 0 tests for a prefix. libavutil words a code it does not know as "Error
    // number N occurred", so our codes must get words of their own.
    EXPECT_NE(ErrorCodeText(kErrorIsPipe).rfind("Error number", 0), 0u);
}

// Without the look before the open, each of these would wait for a writer for ever.
TEST_F(SpecialFiles, AnInputOpenRefusesAPipeInEveryFormOfItsName) {
    // The byte 0xFF occurs nowhere in valid UTF-8, so this name cannot be passed on as ordinary
    // text.
    std::string oddFifo = dir_.file("bad\xff name.mp4");
    ASSERT_EQ(mkfifo(oddFifo.c_str(), 0600), 0);
    const std::string names[] = {
        fifo_, std::string(kFilePrefix) + fifo_, std::string(kUnicodePrefix) + fifo_,
        FileNameToURL(oddFifo),  // not UTF-8: through our own I/O
    };
    for (const std::string& name : names) {
        AVFormatContext* ctx = nullptr;
        EXPECT_EQ(OpenInputFile(&ctx, name, nullptr, nullptr), kErrorIsPipe) << name;
        EXPECT_EQ(ctx, nullptr);
    }
    // A context the caller made (an interrupt callback set) is freed as on any failure.
    AVFormatContext* ctx = ff::avformat_alloc_context();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(OpenInputFile(&ctx, fifo_, nullptr, nullptr), kErrorIsPipe);
    EXPECT_EQ(ctx, nullptr);
}

TEST_F(SpecialFiles, SocketsAndDevicesAreRefusedToo) {
    // The socket has a media extension, so the refusal must come from the file's type and not from
    // its name.
    std::string sock = dir_.file("s.mp4");
    MakeSocket(sock);
    AVFormatContext* ctx = nullptr;
    EXPECT_EQ(OpenInputFile(&ctx, sock, nullptr, nullptr), kErrorIsSocket);
    EXPECT_EQ(OpenInputFile(&ctx, "/dev/zero", nullptr, nullptr), kErrorIsDevice);
    EXPECT_EQ(ctx, nullptr);
}

TEST_F(SpecialFiles, OurOwnReaderRefusesAPipe) {
    // Calls the reader directly, without OpenInputFile in front of it, so its own check is the one
    // tested.
    AVIOContext* pb = nullptr;
    EXPECT_EQ(OpenUnicodeIO(&pb, std::string(kUnicodePrefix) + fifo_, AVIO_FLAG_READ),
              kErrorIsPipe);
    EXPECT_EQ(pb, nullptr);
}

TEST_F(SpecialFiles, APipeAmongAPlaylistsSegmentsIsNotOpened) {
    std::string segment =
        test::MakeMedia(dir_.file("one.ts"), test::VideoAudio(0.5, "mpeg2video", "mp2"));
    // The first entry, "clip.mp4", is relative to the playlist and so leads to the fixture's pipe
    // in the same folder. The second is a real segment.
    std::string playlist = test::MakeTextFile(dir_.file("list.m3u8"),
                                              "#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
                                              "#EXTINF:1.0,\nclip.mp4\n#EXTINF:1.0,\none.ts\n"
                                              "#EXT-X-ENDLIST\n");
    // Once by the plain name and once with our prefix, since the segments may be opened by a
    // different route in each.
    for (const std::string& name : {playlist, std::string(kUnicodePrefix) + playlist}) {
        AVFormatContext* ctx = nullptr;
        // The pipe "clip.mp4" is left out; whatever the demuxer makes of the rest, it answers.
        int rc = OpenInputFile(&ctx, name, nullptr, nullptr);
        // A refusal of the whole playlist is accepted. If it does open, packets must come out, and
        // reaching the end of the loop shows that no read waited on the pipe.
        if (rc == 0) {
            AVPacket* pkt = ff::av_packet_alloc();
            int packets = 0;
            while (ff::av_read_frame(ctx, pkt) >= 0) {
                ++packets;
                ff::av_packet_unref(pkt);
            }
            ff::av_packet_free(&pkt);
            EXPECT_GT(packets, 0) << name;
        }
        // Also reached after a failed open, so closing has to accept a null context.
        CloseInputFile(&ctx);
        EXPECT_EQ(ctx, nullptr);
    }
}

TEST_F(SpecialFiles, TheWholeFileReaderRefusesAPipe) {
    uint8_t* buf = nullptr;
    // Starts at -1 so that the 0 expected below proves the reader sets the size on failure too.
    int64_t size = -1;
    EXPECT_EQ(ReadWholeFile(fifo_, &buf, &size), -1);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(SpecialFiles, ARegularFileBesideThemStillOpens) {
    std::string media = test::MakeMedia(dir_.file("v.mkv"), test::VideoAudio(0.2, "mpeg4", "mp2"));
    // The counterpart of the refusals: the look before the open must let ordinary files through on
    // both routes.
    for (const std::string& name : {media, std::string(kUnicodePrefix) + media}) {
        AVFormatContext* ctx = nullptr;
        int rc = OpenInputFile(&ctx, name, nullptr, nullptr);
        EXPECT_EQ(rc, 0) << ErrorText(name, rc);
        CloseInputFile(&ctx);
    }
}

}  // namespace
}  // namespace zv
