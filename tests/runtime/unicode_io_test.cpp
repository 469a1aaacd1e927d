/*
 * Tests the mapping between file names and the URLs given to the FFmpeg libraries, and the I/O
 * helpers that open such URLs. The first tests compare strings from tables; the later ones use a
 * fixture that loads the libraries and owns a temporary folder, and they write, read, seek and
 * remux real files. Content is checked through a second route, plain streams or file sizes, so a
 * mistake shared by the helper's reading and writing sides still shows. Most file tests try the
 * prefixed URL, and several also try the plain name, since both must reach the same file.
 */
#include "runtime/unicode_io.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/media_utils.h"
#include "support/media.h"
#include <fcntl.h>
#include <unistd.h>

namespace zv {
namespace {

// Mixes multi-byte letters, spaces, brackets and parentheses in one valid UTF-8 name, so a helper
// that escapes or cuts at any of them opens a different file.
const std::string kOddName = "视频 [测试] (第1部分) 文件.mp4";

// Adds the prefix by hand instead of through FileNameToURL, which leaves valid UTF-8 names alone.
// That lets a test force the prefixed route for any name.
std::string Url(const std::string& path) { return std::string(kUnicodePrefix) + path; }

// Reads with the standard library only, as a view of the bytes that does not depend on the helpers
// under test. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A name is wrapped only if it is not valid UTF-8 and does not start with one of the protocols the
// helper knows. Brackets, spaces and non-ASCII letters alone are no reason to wrap.
TEST(UnicodeNames, NeedsWrapping) {
    const struct {
        const char* name;
        bool wrap;
    } table[] = {
        {"/home/user/videos/a.mp4", false},
        {"/home/user/视频 [1] (2).mp4", false},
        {"http://example.com/a.mp4", false},
        {"unicode:utf8:/tmp/a.mp4", false},
        {"pipe:0", false},
        {"/tmp/bad\xff name.mp4", true},  // not UTF-8: does not survive the round trip
        {"/tmp/\xe4\xb8.mp4", true},      // cut inside a character
        {"/tmp/\xc0\xaf.mp4", true},      // overlong form
        {"http:\xff", false},             // a known protocol is left alone
        {"HTTP:\xff", true},              // the list is matched in exact case
        {"ftp:\xff", true},
    };
    for (const auto& row : table) EXPECT_EQ(NeedsWrapping(row.name), row.wrap) << row.name;
}

TEST(UnicodeNames, FileNameToUrl) {
    EXPECT_EQ(FileNameToURL("/tmp/视频 [1].mp4"), "/tmp/视频 [1].mp4");
    EXPECT_EQ(FileNameToURL("http://host/a b.mp4"), "http://host/a b.mp4");
    EXPECT_EQ(FileNameToURL("/tmp/bad\xff.mp4"), "unicode:utf8:/tmp/bad\xff.mp4");

    // Each added character takes three bytes in UTF-8, so the name ends up 2 + 3 * 1000 = 3002
    // bytes long.
    std::string longName = "/x";
    for (int i = 0; i < 1000; ++i) longName += "中";
    // Longer than the old 2047-byte limit: kept whole, a cut would name another file.
    EXPECT_EQ(FileNameToURL(longName), longName);
}

// A ":" before any "/" makes the libraries look for a protocol of that name.
TEST(UnicodeNames, NamesThatLookLikeProtocolsAreFiles) {
    test::LoadLibraries();
    const struct {
        const char* name;
        const char* url;
    } table[] = {
        {"x:y.mp4", "file:x:y.mp4"},
        {"a:b/c.mp4", "file:a:b/c.mp4"},
        {"dir/x:y.mp4", "dir/x:y.mp4"},  // a "/" first: a path already
        {"/tmp/x:y.mp4", "/tmp/x:y.mp4"},
        {"http://host/a.mp4", "http://host/a.mp4"},
        {"https://host/a.mp4", "https://host/a.mp4"},
        {"pipe:1", "pipe:1"},
        {"file:a.mp4", "file:a.mp4"},
        {"my file:1.mp4", "my file:1.mp4"},  // not a protocol name: the libraries open a file
    };
    for (const auto& row : table) {
        EXPECT_EQ(FileNameToURL(row.name), row.url) << row.name;
    }
    // Only the leading "file:" is taken off; the colon that belongs to the name stays.
    EXPECT_EQ(URLToFileName("file:x:y.mp4"), "x:y.mp4");

    test::TempDir dir;
    // The name has to stay relative, because a "/" before the colon would already make it a path.
    // The working directory belongs to the whole process, so it is saved here and put back after
    // the write.
    const std::string old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    AVIOContext* pb = nullptr;
    ASSERT_EQ(OpenUnicodeIO(&pb, FileNameToURL("x:y.bin"), AVIO_FLAG_WRITE), 0);
    ff::avio_write(pb, reinterpret_cast<const unsigned char*>("abc"), 3);
    EXPECT_EQ(CloseUnicodeIO(&pb), 0);
    std::filesystem::current_path(old);
    // Looking the file up by its full path shows that the name on disk is "x:y.bin", without the
    // "file:" that the URL carried.
    EXPECT_EQ(std::filesystem::file_size(dir.file("x:y.bin")), 3u);
}

// Recognition and conversion have to agree: a string that is not taken as a URL comes back from
// URLToFileName unchanged, the empty string included.
TEST(UnicodeNames, UrlRecognitionAndBack) {
    const struct {
        const char* s;
        bool isUrl;
        const char* name;
    } table[] = {
        {"unicode:utf8:/tmp/视频.mp4", true, "/tmp/视频.mp4"},
        {"unicode:utf8:a", true, "a"},
        {"unicode:utf8:", false, "unicode:utf8:"},  // 13 bytes: no name
        {"unicode:utf16:/a", false, "unicode:utf16:/a"},
        {"unicode:utf8:c:/x:y", true, "c:/x:y"},
        {"/tmp/a.mp4", false, "/tmp/a.mp4"},
        {"", false, ""},
    };
    for (const auto& row : table) {
        EXPECT_EQ(IsUnicodeURL(row.s), row.isUrl) << row.s;
        EXPECT_EQ(URLToFileName(row.s), row.name) << row.s;
    }
}

// The test framework builds a new fixture object for each test, so each one starts with its own
// empty folder and cannot see files of another.
class UnicodeIO : public ::testing::Test {
  protected:
    void SetUp() override { test::LoadLibraries(); }

    // Returns the whole content as one string. A failed open gives a marker text instead, so the
    // comparison in the test fails with a readable message.
    static std::string ReadAllThrough(const std::string& url) {
        AVIOContext* pb = nullptr;
        if (OpenUnicodeIO(&pb, url, AVIO_FLAG_READ) != 0) return "(open failed)";
        std::string out;
        uint8_t buf[4096];
        int n;
        // One read may return less than the buffer holds, so the loop goes on until a result of
        // zero or below; the end of the file arrives as a negative code.
        while ((n = ff::avio_read(pb, buf, sizeof buf)) > 0)
            out.append(reinterpret_cast<char*>(buf), n);
        CloseUnicodeIO(&pb);
        return out;
    }
    // An ASSERT leaves only this function, not the test that called it, and it needs a void return
    // type to compile.
    static void WriteThrough(const std::string& url, int flags, const std::string& data) {
        AVIOContext* pb = nullptr;
        ASSERT_EQ(OpenUnicodeIO(&pb, url, flags), 0);
        ff::avio_write(pb, reinterpret_cast<const unsigned char*>(data.data()),
                       static_cast<int>(data.size()));
        // avio_write returns no result, so the close is the point where this helper can see an
        // error.
        EXPECT_EQ(CloseUnicodeIO(&pb), 0);
        EXPECT_EQ(pb, nullptr);
    }

    test::TempDir dir_;
};

TEST_F(UnicodeIO, UrlReachesTheSameFile) {
    // 100000 bytes need at least 25 reads of 4096, so the copy crosses many buffer borders; the
    // fixed seed repeats the same bytes on each run.
    const std::string path = test::MakeRandomBytesFile(dir_.file(kOddName), 100000, 7);
    EXPECT_EQ(ReadAllThrough(Url(path)), ReadFile(path));
    EXPECT_EQ(ReadAllThrough(path), ReadFile(path));  // a plain name works too
}

TEST_F(UnicodeIO, WriteModesCreateAndTruncate) {
    // Both modes must create a missing file and also empty an existing one. The flag value goes
    // into the name, so the second round does not find the file of the first.
    for (int flags : {AVIO_FLAG_WRITE, AVIO_FLAG_READ_WRITE}) {
        const std::string path = dir_.file("输出 [" + std::to_string(flags) + "].bin");
        WriteThrough(Url(path), flags, std::string(50000, 'a'));  // created
        EXPECT_EQ(GetFileSize(path), 50000);
        // Five bytes over 50000: without truncation the old tail of 'a' would follow "short" and
        // the comparison would fail.
        WriteThrough(Url(path), flags, "short");  // truncated
        EXPECT_EQ(ReadFile(path), "short") << flags;
    }
}

TEST_F(UnicodeIO, ReadWriteModeCanReadBack) {
    // An AVIOContext itself either reads or writes; the muxers that ask for
    // read-write reopen by name to read. The file underneath is open both ways.
    const std::string path = dir_.file("读写.bin");
    AVIOContext* pb = nullptr;
    ASSERT_EQ(OpenUnicodeIO(&pb, Url(path), AVIO_FLAG_READ_WRITE), 0);
    EXPECT_TRUE(pb->write_flag);
    uint8_t data[] = "0123456789";
    // Calling the callbacks directly passes by the context's own buffer, so the bytes and the file
    // position can be checked at once. The array has an eleventh byte, the terminator, which is
    // left out.
    EXPECT_EQ(pb->write_packet(pb->opaque, data, 10), 10);
    EXPECT_EQ(pb->seek(pb->opaque, 4, SEEK_SET), 4);
    uint8_t buf[8] = {};
    ASSERT_NE(pb->read_packet, nullptr);
    // Reading three bytes from offset 4 of "0123456789" gives "456" and leaves the position at 7.
    EXPECT_EQ(pb->read_packet(pb->opaque, buf, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "456");
    // Two bytes before the end of a 10-byte file is offset 8, so the next request for eight bytes
    // gets just two.
    EXPECT_EQ(pb->seek(pb->opaque, -2, SEEK_END), 8);
    EXPECT_EQ(pb->read_packet(pb->opaque, buf, 8), 2);
    // At the end the callback has to return the end-of-file code; a plain 0 is not what the
    // libraries expect there.
    EXPECT_EQ(pb->read_packet(pb->opaque, buf, 8), AVERROR_EOF);
    EXPECT_EQ(CloseUnicodeIO(&pb), 0);

    ASSERT_EQ(OpenUnicodeIO(&pb, Url(path), AVIO_FLAG_WRITE), 0);
    EXPECT_EQ(pb->read_packet, nullptr);  // write only
    EXPECT_EQ(CloseUnicodeIO(&pb), 0);
}

TEST_F(UnicodeIO, OthersMayReadWhileWriting) {
    const std::string path = dir_.file("共享.bin");
    AVIOContext* writer = nullptr;
    ASSERT_EQ(OpenUnicodeIO(&writer, Url(path), AVIO_FLAG_WRITE), 0);
    ff::avio_write(writer, reinterpret_cast<const unsigned char*>("visible"), 7);
    // The seven bytes may still sit in the writer's buffer; without the flush, the second handle
    // could find an empty file.
    ff::avio_flush(writer);
    EXPECT_EQ(ReadAllThrough(Url(path)), "visible");
    EXPECT_EQ(CloseUnicodeIO(&writer), 0);
}

TEST_F(UnicodeIO, MissingFileFailsToOpenForReading) {
    const std::string missing = dir_.file("不存在 [x].mp4");
    // Starts from a pointer that is neither null nor valid, so the null check below proves that a
    // failed open resets it.
    AVIOContext* pb = reinterpret_cast<AVIOContext*>(1);
    EXPECT_EQ(OpenUnicodeIO(&pb, Url(missing), AVIO_FLAG_READ), AVERROR(ENOENT));
    EXPECT_EQ(pb, nullptr);
    for (const std::string& name : {Url(missing), missing}) {
        AVFormatContext* ctx = nullptr;
        EXPECT_EQ(OpenInputFile(&ctx, name, nullptr, nullptr), AVERROR(ENOENT)) << name;
        EXPECT_EQ(ctx, nullptr);
    }
    EXPECT_FALSE(FileExists(missing));  // reading never creates it
}

TEST_F(UnicodeIO, SizeRequestGivesTheFull64BitSize) {
    const std::string path = dir_.file("大文件 5G.bin");
    // The size is 5368709120, above the 32-bit limit of 4294967296; cut to 32 bits it would read
    // as 1073741824. The shift is done in 64 bits because it would overflow an int.
    const int64_t size = int64_t{5} << 30;
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Extending the file sets its length without writing the gap, so on file systems with
        // sparse files the test needs little disk space.
        ASSERT_EQ(::ftruncate(fd, size), 0) << "sparse file not supported here";
        ASSERT_EQ(::pwrite(fd, "end!", 4, size - 4), 4);
        ::close(fd);
    }
    AVIOContext* pb = nullptr;
    ASSERT_EQ(OpenUnicodeIO(&pb, Url(path), AVIO_FLAG_READ), 0);
    EXPECT_EQ(ff::avio_size(pb), size);
    // AVSEEK_SIZE asks the callback for the size instead of a move, so the offset of 0 has no
    // meaning here.
    EXPECT_EQ(pb->seek(pb->opaque, 0, AVSEEK_SIZE), size);
    ASSERT_EQ(ff::avio_seek(pb, size - 4, SEEK_SET), size - 4);
    uint8_t buf[8] = {};
    // Eight bytes are asked for with only four left, which makes the read short and sets the
    // end-of-file state checked below.
    EXPECT_EQ(ff::avio_read(pb, buf, 8), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "end!");
    EXPECT_TRUE(ff::avio_feof(pb));
    CloseUnicodeIO(&pb);
}

// Copies every packet of src into dst (opened by the name form given) as MP4;
// returns the number of packets written.
int Remux(const std::string& src, const std::string& dst) {
    // A negative result names the step that failed: -1 opening the input, -2 stream info, -3
    // opening the output, -4 the header, -5 a packet, -6 the trailer, -7 the close.
    AVFormatContext* in = nullptr;
    if (OpenInputFile(&in, src, nullptr, nullptr) < 0) return -1;
    {
        // Finding stream info may open decoders, so it runs under the shared codec lock. The mutex
        // is recursive: the same thread may take it again before releasing it.
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        if (ff::avformat_find_stream_info(in, nullptr) < 0) {
            CloseInputFile(&in);
            return -2;
        }
    }
    AVFormatContext* out = nullptr;
    ff::avformat_alloc_output_context2(&out, nullptr, "mp4", dst.c_str());
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* s = ff::avformat_new_stream(out, nullptr);
        ff::avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar);
        // The tag comes from the source container and may not be valid in MP4; zero lets the muxer
        // choose its own.
        s->codecpar->codec_tag = 0;
        // This is only a wish: writing the header may set another time base, so packets are
        // rescaled below with the value read after that call.
        s->time_base = in->streams[i]->time_base;
    }
    int packets = -3;
    if (OpenOutputIO(out, dst, AVIO_FLAG_WRITE) == 0) {
        // faststart makes the muxer reopen its own output by name at the end.
        AVDictionary* opts = nullptr;
        ff::av_dict_set(&opts, "movflags", "+faststart", 0);
        packets = -4;
        if (ff::avformat_write_header(out, &opts) >= 0) {
            packets = 0;
            AVPacket* pkt = ff::av_packet_alloc();
            while (ff::av_read_frame(in, pkt) >= 0) {
                ff::av_packet_rescale_ts(pkt, in->streams[pkt->stream_index]->time_base,
                                         out->streams[pkt->stream_index]->time_base);
                // The byte position refers to the source file and means nothing in the copy.
                pkt->pos = -1;
                // This call takes over the packet's data and leaves the packet blank, so the loop
                // can reuse it without an unref.
                if (ff::av_interleaved_write_frame(out, pkt) < 0) {
                    packets = -5;
                    break;
                }
                ++packets;
            }
            ff::av_packet_free(&pkt);
            // The trailer is written after a packet error too, and a later failure replaces the
            // earlier code, so -6 or -7 can hide -5.
            if (ff::av_write_trailer(out) < 0) packets = -6;
        }
        ff::av_dict_free(&opts);
        if (CloseOutputIO(out) != 0) packets = -7;
    }
    ff::avformat_free_context(out);
    CloseInputFile(&in);
    return packets;
}

// The default values stand for an input that could not be opened; zero streams tells the caller
// so.
struct Opened {
    int streams = 0;
    int64_t duration = 0;
    std::string url;
};

Opened Probe(const std::string& name) {
    Opened r;
    AVFormatContext* ctx = nullptr;
    if (OpenInputFile(&ctx, name, nullptr, nullptr) < 0) return r;
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        ff::avformat_find_stream_info(ctx, nullptr);
    }
    // Values are copied out before the close, which frees the context together with its URL text.
    r.streams = static_cast<int>(ctx->nb_streams);
    r.duration = ctx->duration;
    r.url = ctx->url;
    CloseInputFile(&ctx);
    EXPECT_EQ(ctx, nullptr);
    return r;
}

TEST_F(UnicodeIO, Mp4WrittenAndReadThroughTheHelpers) {
    const std::string src = test::MakeMedia(dir_.file("source.mp4"), test::VideoAudio(0.6));
    const std::string plain = dir_.file(kOddName);
    const struct {
        const char* how;
        std::string writeAs, readAs;
    } table[] = {
        {"plain name, read by url", plain, Url(plain)},
        {"url, read by plain name", Url(plain), plain},
        {"url both ways", Url(plain), Url(plain)},
    };
    for (const auto& row : table) {
        // Removing the file left by the previous row makes the existence check below speak for
        // this row alone.
        std::remove(plain.c_str());
        const int packets = Remux(src, row.writeAs);
        ASSERT_GT(packets, 0) << row.how;
        ASSERT_TRUE(FileExists(plain)) << row.how;
        const Opened o = Probe(row.readAs);
        EXPECT_EQ(o.streams, 2) << row.how;
        // Duration is in microseconds: the source lasts about 600000, and the lower bound leaves
        // room for the rounding of frames and packets.
        EXPECT_GT(o.duration, 400000) << row.how;
        // The context keeps whichever form it was opened with; converting it back makes one
        // expectation fit both.
        EXPECT_EQ(URLToFileName(o.url), plain) << row.how;
        // Remuxing the copy again gives the same packets: the file is whole.
        EXPECT_EQ(Remux(row.readAs, dir_.file("再次.mp4")), packets) << row.how;
    }
}

TEST_F(UnicodeIO, MuxerThatOpensItsOwnFileTakesAUrl) {
    // The image muxer opens the picture by name itself, through the context's io_open.
    const std::string plain = dir_.file("图片 [1] (a).png");
    test::MakeStill(Url(plain), 32, 24);
    ASSERT_TRUE(FileExists(plain));
    // A PNG file starts with one non-text byte followed by the letters "PNG", so this proves that
    // picture data reached the plain name.
    EXPECT_EQ(ReadFile(plain).substr(1, 3), "PNG");
    const Opened o = Probe(Url(plain));
    EXPECT_EQ(o.streams, 1);
}

TEST_F(UnicodeIO, NameThatIsNotUtf8OpensThroughItsUrl) {
    // The escaped bytes are not valid UTF-8, so the whole name is invalid even though its first
    // part is well formed.
    const std::string plain = dir_.file("旧编码 \xb2\xe2\xca\xd4 [1].wav");
    test::MakeMedia(plain, test::AudioOnly("pcm_s16le", 0.2));
    const std::string url = FileNameToURL(plain);
    // Checked with ASSERT because the rest proves nothing unless the name really was wrapped.
    ASSERT_EQ(url, Url(plain));
    const Opened o = Probe(url);
    EXPECT_EQ(o.streams, 1);
    EXPECT_EQ(o.url, url);
    EXPECT_EQ(URLToFileName(o.url), plain);
}

TEST_F(UnicodeIO, InputFailureFreesTheCallersContext) {
    const std::string junk = test::MakeTextFile(dir_.file("不是媒体 [1].mp4"), "not a media file");
    for (const std::string& name : {Url(junk), junk}) {
        // The context belongs to the caller before the call; when the open fails it must be freed
        // and the pointer cleared, so the test has nothing to release.
        AVFormatContext* ctx = ff::avformat_alloc_context();
        EXPECT_LT(OpenInputFile(&ctx, name, nullptr, nullptr), 0) << name;
        EXPECT_EQ(ctx, nullptr);
    }
    AVFormatContext* none = nullptr;
    CloseInputFile(&none);  // harmless
    CloseInputFile(nullptr);
}

TEST_F(UnicodeIO, CallerAllocatedContextIsUsed) {
    const std::string src =
        test::MakeMedia(dir_.file("音频 (1).wav"), test::AudioOnly("pcm_s16le", 0.3));
    AVFormatContext* ctx = ff::avformat_alloc_context();
    // Set before the open and compared afterwards: the helper has to use the context it was given,
    // with its settings, and not swap in a new one.
    ctx->probesize = 4096;
    AVFormatContext* given = ctx;
    ASSERT_EQ(OpenInputFile(&ctx, Url(src), nullptr, nullptr), 0);
    EXPECT_EQ(ctx, given);
    EXPECT_EQ(ctx->probesize, 4096);
    EXPECT_STREQ(ctx->iformat->name, "wav");
    CloseInputFile(&ctx);
}

}  // namespace
}  // namespace zv
