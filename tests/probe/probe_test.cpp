// The media probe on real files made at test time.
#include <filesystem>

#include "probe_fixture.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/unicode_io.h"

namespace zv::test {
namespace {

// A probe without a container answers null, -1 or an empty name, so 0 keeps its own meaning: an
// open file that has no stream of that kind. DefaultStream is not covered here; the tests that
// need it check it themselves.
void ExpectClosed(const TCustomDecoder& p) {
    EXPECT_EQ(p.FormatContext(), nullptr);
    EXPECT_EQ(p.FileSize(), -1);
    EXPECT_EQ(p.StreamCount(), -1);
    EXPECT_EQ(p.ProgramCount(), -1);
    EXPECT_EQ(p.AudioStreamCount(), -1);
    EXPECT_EQ(p.VideoStreamCount(), -1);
    EXPECT_EQ(p.SubtitleStreamCount(), -1);
    EXPECT_EQ(p.FirstAudioStream(), -1);
    EXPECT_EQ(p.FirstVideoStream(), -1);
    EXPECT_EQ(p.FirstSubtitleStream(), -1);
    EXPECT_EQ(p.ForcedFormat(), "");
}

using ProbeOpen = ProbeTest;

// Every query gets a fresh probe, so the message found afterwards can only come from that query
// and not from an earlier one.
TEST_F(ProbeOpen, NewProbeShowsClosedValuesAndQueriesWarn) {
    TFFDecoder p;
    ExpectClosed(p);
    EXPECT_EQ(p.DefaultStream(), -1);

    // The query has to run before LastErrMsg is read, because the query is what sets the message.
    // It gives an empty text instead of raising.
    EXPECT_EQ(p.InfoText(), "");
    EXPECT_EQ(p.LastErrMsg(), "file not loaded.");

    TFFDecoder q;
    EXPECT_EQ(q.MediaFileName(), "");
    EXPECT_EQ(q.LastErrMsg(), "file not loaded.");

    TFFDecoder r;
    TFileStreamInfo info = r.ReadStreamInfo();
    EXPECT_EQ(r.LastErrMsg(), "file not loaded.");
    // Numbers that are not known are -1, not 0, since 0 is a real value: a file that starts at
    // once has StartTime 0.
    EXPECT_EQ(info.StartTime, -1);
    EXPECT_EQ(info.Duration, -1);
    EXPECT_EQ(info.BitRate, -1);
    EXPECT_EQ(info.Timestamp, -1);
    EXPECT_EQ(info.Year, -1);
    EXPECT_EQ(info.Track, -1);
    EXPECT_EQ(info.Title, "");
    EXPECT_EQ(info.Genre, "");
}

TEST_F(ProbeOpen, OneVideoTwoAudioStreamsAreCounted) {
    MediaSpec spec = VideoAudio(0.5, "libx264", "aac");
    // The second track is mono at 48000 Hz and is appended last, so the order is video 0, audio 1,
    // audio 2.
    spec.audio.push_back(Audio("aac", 48000, 1));
    std::string path = MakeMedia(dir.file("three.mkv"), spec);

    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path)) << p.LastErrMsg();
    EXPECT_TRUE(p.OwnsContext());
    EXPECT_EQ(p.StreamCount(), 3);
    EXPECT_EQ(p.VideoStreamCount(), 1);
    EXPECT_EQ(p.AudioStreamCount(), 2);
    EXPECT_EQ(p.SubtitleStreamCount(), 0);
    EXPECT_EQ(p.FirstVideoStream(), 0);
    EXPECT_EQ(p.FirstAudioStream(), 1);
    // In an open file an absent kind has count 0 but first index -1, because 0 would name a real
    // stream.
    EXPECT_EQ(p.FirstSubtitleStream(), -1);
    EXPECT_EQ(p.ProgramCount(), 0);
    EXPECT_EQ(p.DefaultStream(), 0);

    std::string info = p.InfoText();
    EXPECT_EQ(CountLinesStartingWith(info, "Stream #"), 3);
    // Matroska keeps time in milliseconds, so the time base is 1/1000 for audio too, whatever the
    // sample rate. The prefix stops at the codec name and leaves the rest of the line free.
    EXPECT_EQ(CountLinesStartingWith(info, "Stream #1, 1/1000: Audio: aac"), 1) << info;
    EXPECT_EQ(CountLinesStartingWith(info, "Stream #2, 1/1000: Audio: aac"), 1) << info;

    p.CloseMedia();
    ExpectClosed(p);
    EXPECT_EQ(p.DefaultStream(), -1);
}

TEST_F(ProbeOpen, InfoTextHeadIsInFixedOrder) {
    MediaSpec spec = VideoAudio(1.0);
    spec.tags = {{"title", "Sunrise"}, {"comment", "made for the probe"}};
    std::string path = MakeMedia(dir.file("head.mkv"), spec);

    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path)) << p.LastErrMsg();
    std::string info = p.InfoText();
    // Guards the next line: with fewer than two characters, size() - 2 would wrap around and
    // substr would throw.
    ASSERT_GE(info.size(), 2u);
    EXPECT_EQ(info.substr(info.size() - 2), "\r\n");
    auto lines = InfoLines(info);
    ASSERT_GE(lines.size(), 8u) << info;
    EXPECT_EQ(lines[0], "File Name: " + path);
    EXPECT_EQ(lines[1], "Format Name: matroska,webm");
    EXPECT_EQ(lines[2], "Format Long Name: Matroska / WebM");
    EXPECT_EQ(lines[3], "File Size: " + SizeToText(std::filesystem::file_size(path)));
    // Only the whole second is fixed. The encoded length may run slightly past 1 s, because audio
    // and video end on whole frames.
    EXPECT_EQ(lines[4].rfind("Duration: 00:00:01.", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "StartTime: 0.000000");
    EXPECT_EQ(lines[6].rfind("Bit Rate: ", 0), 0u);
    EXPECT_NE(lines[6], "Bit Rate: N/A");
    EXPECT_EQ(lines[7], "Metadata:");
    EXPECT_NE(info.find("\r\n  title           : Sunrise\r\n"), std::string::npos) << info;
    // The Matroska muxer stores ordinary tag names in capitals, while the title has a field of its
    // own and comes back in lower case. Both names are padded to 16 characters before the colon.
    EXPECT_NE(info.find("\r\n  COMMENT         : made for the probe\r\n"), std::string::npos);

    // What the media item takes from it.
    EXPECT_EQ(TextBetween(info, "Format Name:"), " matroska,webm");
    // TextBetween starts right behind the colon, so the blank that follows it is part of the
    // result.
    EXPECT_EQ(TextBetween(info, "File Size:"), " " + SizeToText(p.FileSize()));
    EXPECT_EQ(ItemVideoSize(info), "320x240");

    TFileStreamInfo rec = p.ReadStreamInfo();
    // The duration is in microseconds: the 1 s clip must give about 1000000, with some room for
    // the last frames.
    EXPECT_GT(rec.Duration, 900000);
    EXPECT_LT(rec.Duration, 1200000);
    EXPECT_EQ(rec.StartTime, 0);
    EXPECT_GT(rec.BitRate, 0);
    EXPECT_EQ(rec.Title, "Sunrise");
    // The file holds this tag as COMMENT, so the record is filled without regard to the case of
    // the tag name.
    EXPECT_EQ(rec.Comment, "made for the probe");
    EXPECT_EQ(rec.Author, "");
    EXPECT_EQ(p.FileSize(), static_cast<int64_t>(std::filesystem::file_size(path)));
    EXPECT_EQ(p.MediaFileName(), path);
}

// The media item reads the picture size as the third word after ": Video: ".
struct SizeCase {
    // The extension also becomes the name of the test case, so it has to be unique among the
    // cases.
    const char* file;
    const char* vcodec;
    int width, height;
};

// GoogleTest finds this overload through the namespace of SizeCase and shows the file name on a
// failure; without it the raw bytes of the struct would be printed.
inline void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.file; }

// ProbeTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ProbeVideoSize : public ProbeTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ProbeVideoSize, ThirdWordAfterVideoIsThePictureSize) {
    const SizeCase& c = GetParam();
    MediaSpec spec;
    spec.seconds = 0.2;
    spec.video = Video(c.vcodec, c.width, c.height, 25);
    std::string path = MakeMedia(dir.file(c.file), spec);
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path)) << p.LastErrMsg();
    std::string info = p.InfoText();
    // Exactly two words may stand before the size. One more blank or comma ahead of it, such as a
    // codec profile in brackets, would move the size to items[3] and the media item would read the
    // wrong word.
    EXPECT_EQ(ItemVideoSize(info), std::to_string(c.width) + "x" + std::to_string(c.height))
        << info;
}

INSTANTIATE_TEST_SUITE_P(Codecs, ProbeVideoSize,
                         ::testing::Values(SizeCase{"a.mp4", "libx264", 320, 240},
                                           SizeCase{"b.mkv", "libx264", 640, 360},
                                           SizeCase{"c.avi", "mpeg4", 176, 144},
                                           SizeCase{"d.ts", "mpeg2video", 352, 288},
                                           SizeCase{"e.webm", "libvpx", 160, 120},
                                           SizeCase{"f.mov", "mjpeg", 320, 240},
                                           SizeCase{"g.wmv", "wmv2", 320, 240}),
                         [](const auto& info) {
                             // For "a.mp4" the dot is at 1, so the name is "mp4". GoogleTest
                             // accepts only letters, digits and underscores here and refuses
                             // duplicates, so a second .mp4 case would need another naming rule.
                             std::string f = info.param.file;
                             return f.substr(f.find('.') + 1);
                         });

TEST_F(ProbeOpen, FrameRatesAndTimeBasesFollowThePrintingRule) {
    MediaSpec spec = VideoAudio(0.5, "mpeg2video", "mp2");
    std::string ts = MakeMedia(dir.file("rates.ts"), spec);
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(ts)) << p.LastErrMsg();
    // The time base stands before ": Video: ", so the line is taken from its beginning.
    // TextBetween drops the start text, which is put back for readable failures.
    std::string line = "Stream #0" + TextBetween(p.InfoText(), "Stream #0");
    EXPECT_NE(line.find(", 1/90000: Video: mpeg2video"), std::string::npos) << line;
    // Whole thousands are shortened: the 90000 Hz clock of a transport stream prints as 90k, while
    // 25 prints as it is.
    EXPECT_NE(line.find(", 25 fps, 25 tbr, 90k tbn"), std::string::npos) << line;
    // A transport stream starts after zero.
    EXPECT_NE(line.find(", StartTime: 0.0"), std::string::npos) << line;
    EXPECT_NE(line.find(", Duration: 00:00:00.5"), std::string::npos) << line;
    // Audio lines carry no rates.
    std::string audio = TextBetween(p.InfoText(), ": Audio: ");
    // The audio line is cut from behind ": Audio: " to its end, so a rate printed anywhere after
    // the codec would be found.
    EXPECT_EQ(audio.find(" tbn"), std::string::npos) << audio;

    std::string mp4 = MakeMedia(dir.file("rates.mp4"), VideoAudio(0.5));
    ASSERT_TRUE(p.OpenMedia(mp4)) << p.LastErrMsg();
    line = TextBetween(p.InfoText(), ": Video: ");
    // The MP4 muxer doubles the frame rate until it reaches at least 10000: 25 x 512 = 12800. That
    // is no whole thousand, so it is printed in full and without the k.
    EXPECT_NE(line.find(", 25 fps, 25 tbr, 12800 tbn"), std::string::npos) << line;
}

TEST_F(ProbeOpen, ProgramStreamsArePrintedOnceUnderTheirProgram) {
    std::string path = MakeMedia(dir.file("prog.ts"), VideoAudio(0.5, "mpeg2video", "mp2"));
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path)) << p.LastErrMsg();
    // A transport stream carries its streams in a program, unlike the Matroska file above, which
    // has a program count of 0.
    EXPECT_EQ(p.ProgramCount(), 1);
    std::string info = p.InfoText();
    auto lines = InfoLines(info);
    EXPECT_EQ(CountLinesStartingWith(info, "Program "), 1) << info;
    // The number in brackets is the packet identifier of the stream. The muxer numbers them from
    // 0x100, so the second stream has 0x101. A count of 2 would mean the stream was printed under
    // the program and again on its own.
    EXPECT_EQ(CountLinesStartingWith(info, "Stream #0[0x100], "), 1) << info;
    EXPECT_EQ(CountLinesStartingWith(info, "Stream #1[0x101], "), 1) << info;
    size_t program = 0, first = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("Program ", 0) == 0) program = i;
        if (lines[i].rfind("Stream #0", 0) == 0) first = i;
    }
    // Service01 and FFmpeg are the service and provider names the muxer writes when none are
    // given.
    EXPECT_EQ(lines[program], "Program 1 Service01@FFmpeg");
    EXPECT_LT(program, first);
    // The program's own metadata is indented by two blanks.
    EXPECT_EQ(lines[program + 1], "  Metadata:");
}

TEST_F(ProbeOpen, UnknownForcedFormatIsRefused) {
    std::string path = MakeMedia(dir.file("f.mkv"), VideoAudio(0.2));
    TFFDecoder p;
    EXPECT_FALSE(p.OpenMedia(path, "no_such_format"));
    // An unknown name is refused with a message that holds the format name only, unlike a failed
    // open, whose message begins with the path.
    EXPECT_EQ(p.LastErrMsg(), "Unknown input format: no_such_format");
    ExpectClosed(p);

    // One name out of the list "matroska,webm" is enough to force the format. The probe reports
    // the name as it was given, until the file is closed.
    ASSERT_TRUE(p.OpenMedia(path, "matroska")) << p.LastErrMsg();
    EXPECT_EQ(p.ForcedFormat(), "matroska");
    p.CloseMedia();
    EXPECT_EQ(p.ForcedFormat(), "");
}

TEST_F(ProbeOpen, WrongForcedFormatFailsAndCloses) {
    std::string path = MakeMedia(dir.file("w.mkv"), VideoAudio(0.2));
    TFFDecoder p;
    // A good open comes first, so the failed one has a container to drop. The probe must end up
    // closed and not fall back to the earlier file.
    ASSERT_TRUE(p.OpenMedia(path));
    EXPECT_FALSE(p.OpenMedia(path, "wav"));
    EXPECT_FALSE(p.LastErrMsg().empty());
    // Only the path and the colon are fixed; the reason behind them is left open.
    EXPECT_EQ(p.LastErrMsg().rfind(path + ": ", 0), 0u) << p.LastErrMsg();
    ExpectClosed(p);
}

TEST_F(ProbeOpen, NonAsciiFileNameRoundTrips) {
    // Blanks, a # and Chinese letters must come back unchanged from the name, the text and the
    // file size lookup.
    std::string path = MakeMedia(dir.file("视频 文件 #1.mp4"), VideoAudio(0.2));
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path)) << p.LastErrMsg();
    EXPECT_EQ(p.MediaFileName(), path);
    EXPECT_EQ(InfoLines(p.InfoText())[0], "File Name: " + path);
    EXPECT_EQ(p.FileSize(), static_cast<int64_t>(std::filesystem::file_size(path)));
}

// A name that is not valid UTF-8 goes through the program's own file I/O.
TEST_F(ProbeOpen, WrappedFileNameRoundTrips) {
    // The clip is written under a plain name and renamed afterwards, so the muxer never has to
    // handle the invalid one.
    std::string made = MakeMedia(dir.file("plain.mkv"), VideoAudio(0.2));
    // The bytes ff and fe occur nowhere in valid UTF-8.
    std::string path = dir.file("raw\xff\xfe name.mkv");
    std::filesystem::rename(made, path);
    // If the name needed no wrapping, the rest would pass without ever using the program's own
    // file I/O.
    ASSERT_TRUE(NeedsWrapping(path));
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path)) << p.LastErrMsg();
    EXPECT_EQ(p.MediaFileName(), path);
    EXPECT_EQ(p.FileSize(), static_cast<int64_t>(std::filesystem::file_size(path)));
    EXPECT_EQ(InfoLines(p.InfoText())[0], "File Name: " + path);
    // Decoding a picture needs packet data, so this shows that reading goes on through the wrapped
    // file after the header.
    EXPECT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
}

TEST_F(ProbeOpen, AttachedContainerIsDescribedButNeverClosed) {
    std::string path = MakeMedia(dir.file("att.mkv"), VideoAudio(0.3));
    AVFormatContext* ctx = nullptr;
    // The test opens the container and reads its stream information itself, so it stays the owner
    // and must close it at the end, whatever the probe does.
    ASSERT_EQ(OpenInputFile(&ctx, path, nullptr, nullptr), 0);
    ASSERT_GE(ff::avformat_find_stream_info(ctx, nullptr), 0);

    {
        // The inner block ends the life of the probe before the container is used again below.
        TFFDecoder p;
        p.AttachFormatContext(ctx);
        EXPECT_FALSE(p.OwnsContext());
        EXPECT_EQ(p.FormatContext(), ctx);
        EXPECT_EQ(p.StreamCount(), 2);
        EXPECT_EQ(p.VideoStreamCount(), 1);
        EXPECT_EQ(p.AudioStreamCount(), 1);
        EXPECT_EQ(p.MediaFileName(), path);
        EXPECT_EQ(ItemVideoSize(p.InfoText()), "320x240");

        // The same container again changes nothing; none detaches.
        p.AttachFormatContext(ctx);
        EXPECT_EQ(p.FormatContext(), ctx);
        p.AttachFormatContext(nullptr);
        // A detached probe looks like one that was never opened, although ctx itself is still
        // open.
        ExpectClosed(p);

        // Destroying a probe that still holds the container leaves it open.
        p.AttachFormatContext(ctx);
    }
    // Still usable: the probe closed nothing.
    AVPacket* pkt = ff::av_packet_alloc();
    // Reading a packet needs the demuxer and its file to be alive, so it proves more than a
    // pointer that is not null.
    EXPECT_GE(ff::av_read_frame(ctx, pkt), 0);
    ff::av_packet_free(&pkt);
    CloseInputFile(&ctx);
}

TEST_F(ProbeOpen, OpeningAnotherFileReplacesTheFirst) {
    std::string video = MakeMedia(dir.file("v.mp4"), VideoAudio(0.2));
    // The second file has no video, so any stream count or index kept from the first would show.
    std::string audio = MakeMedia(dir.file("a.flac"), AudioOnly("flac", 0.2));
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(video));
    EXPECT_EQ(p.VideoStreamCount(), 1);
    ASSERT_TRUE(p.OpenMedia(audio)) << p.LastErrMsg();
    EXPECT_EQ(p.VideoStreamCount(), 0);
    EXPECT_EQ(p.AudioStreamCount(), 1);
    EXPECT_EQ(p.FirstAudioStream(), 0);
    EXPECT_EQ(p.MediaFileName(), audio);
    // TextBetween gives an empty text when the start is not found, so this means that no video
    // line is left.
    EXPECT_EQ(TextBetween(p.InfoText(), ": Video: "), "");
}

}  // namespace
}  // namespace zv::test

namespace zv::test {
namespace {

// Runs as its own process, so unloading a library touches no other test.
TEST_F(ProbeOpen, MissingLibraryRaises) {
    // The clip is made first, while all libraries are still loaded.
    std::string path = MakeMedia(dir.file("libs.mkv"), VideoAudio(0.2));
    auto& loader = TFFLoader::Instance();
    loader.Unload(libSWScale);
    ASSERT_FALSE(loader.Loaded(libSWScale));
    TFFDecoder p;
    // The message matters as well as the type, hence a try block instead of EXPECT_THROW. A
    // missing library raises, while a bad file or format makes OpenMedia return false.
    try {
        p.OpenMedia(path);
        ADD_FAILURE() << "OpenMedia must raise without libswscale";
    } catch (const DecoderException& e) {
        EXPECT_STREQ(e.what(), "LibSwScale not loaded.");
    }
    // A zeroed context is enough, because the call must raise before it takes the context over;
    // the null check below confirms that.
    AVFormatContext dummy{};
    EXPECT_THROW(p.AttachFormatContext(&dummy), DecoderException);
    EXPECT_EQ(p.FormatContext(), nullptr);
    // Attaching what is already held (none) needs no library.
    EXPECT_NO_THROW(p.AttachFormatContext(nullptr));

    // With the libraries back, the same probe opens the file, so the earlier exceptions left it
    // usable.
    ASSERT_TRUE(loader.LoadLibs(kEncoderLibs)) << loader.LastError();
    EXPECT_TRUE(p.OpenMedia(path)) << p.LastErrMsg();
}

}  // namespace
}  // namespace zv::test

namespace zv::test {
namespace {

// Collects what the shared default logger reports while this object lives. The handler keeps a
// pointer to the object, so it must not be copied or moved. Declare it before the probe: the probe
// is then destroyed first, while the capture can still take its lines.
struct LogCapture {
    struct Line {
        TObject* sender;
        TLogLevel level;
        std::string text;
    };
    std::vector<Line> lines;
    LogCapture() {
        auto& log = TFFLogger::Default();
        // The tests look at the lines straight after a call, so the handler must have run by then.
        log.TriggerEventInMainThread = false;
        log.OnLog = [this](TObject* sender, uint32_t, TLogLevel level, const std::string& msg) {
            lines.push_back({sender, level, msg});
        };
    }
    // The logger outlives the capture, so a handler left in place would write into a destroyed
    // object.
    ~LogCapture() { TFFLogger::Default().OnLog = nullptr; }
    // The lines this sender logged.
    std::vector<Line> From(TObject* sender) const {
        // Gives a copy in logging order. Lines of other senders are left out, so they cannot upset
        // the counts.
        std::vector<Line> out;
        for (const auto& l : lines) {
            if (l.sender == sender) out.push_back(l);
        }
        return out;
    }
};

TEST_F(ProbeOpen, ReportsAreLoggedWithTheProbeAsSender) {
    std::string audio = MakeMedia(dir.file("tone.flac"), AudioOnly("flac", 0.2));
    LogCapture capture;
    TFFDecoder p;

    p.InfoText();
    // The counts add up over the whole test, from 1 to 3. Each one is asserted before its last
    // line is read, so the index is always inside the list.
    ASSERT_EQ(capture.From(&p).size(), 1u);
    EXPECT_EQ(capture.From(&p)[0].level, llWarning);
    EXPECT_EQ(capture.From(&p)[0].text, "file not loaded.");

    // Stored only: these two are not logged.
    EXPECT_FALSE(p.OpenMedia(audio, "nonesuch"));
    EXPECT_EQ(capture.From(&p).size(), 1u);

    EXPECT_FALSE(p.OpenMedia(dir.file("absent.flac")));
    ASSERT_EQ(capture.From(&p).size(), 2u);
    EXPECT_EQ(capture.From(&p)[1].level, llError);
    EXPECT_EQ(capture.From(&p)[1].text, p.LastErrMsg());

    ASSERT_TRUE(p.OpenMedia(audio));
    // A FLAC file has no picture to decode. The successful open just before logs nothing as this
    // sender, so the third line comes from this call.
    EXPECT_FALSE(p.DecodeNextPicture(-1));
    ASSERT_EQ(capture.From(&p).size(), 3u);
    EXPECT_EQ(capture.From(&p)[2].level, llError);
    EXPECT_EQ(capture.From(&p)[2].text, "no video stream.");
}

TEST_F(ProbeOpen, EndOfStreamIsReportedAtInfoLevel) {
    // At 25 fps, 0.12 s is three pictures, so the loop below ends quickly.
    std::string clip = MakeMedia(dir.file("short.mkv"), VideoAudio(0.12));
    LogCapture capture;
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(clip));
    // False means either an error or the end of the file; the level and text of the last line tell
    // which.
    while (p.DecodeNextPicture(-1)) {
    }
    auto lines = capture.From(&p);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, llInfo);
    EXPECT_EQ(lines.back().text, "stream eof reached.");
}

// The debug line of a kept picture describes the packet that completed it.
TEST_F(ProbeOpen, PictureDebugLineShowsThePacket) {
    std::string clip = MakeMedia(dir.file("intra.mkv"), VideoAudio(0.2, "mpeg4", "aac"));
    LogCapture capture;
    auto& log = TFFLogger::Default();
    // The logger is shared by all tests, so its level is saved here. It is put back before the
    // next ASSERT, because a failed ASSERT leaves the test at once and would keep the debug level
    // on.
    const TLogLevel saved = log.LogLevel();
    log.SetLogLevel(llDebug);
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(clip)) << p.LastErrMsg();
    const bool decoded = p.DecodeNextPicture(-1);
    log.SetLogLevel(saved);
    ASSERT_TRUE(decoded) << p.LastErrMsg();
    std::vector<std::string> debug;
    for (const auto& l : capture.From(&p)) {
        // At debug level the probe may log other lines too, so only those with the packet prefix
        // count.
        if (l.level == llDebug && l.text.rfind("pkt.st_idx=", 0) == 0) debug.push_back(l.text);
    }
    ASSERT_EQ(debug.size(), 1u);
    // No reordering in this stream: the key frame's own packet, with its key flag.
    EXPECT_EQ(debug[0], "pkt.st_idx=" + std::to_string(p.PacketStreamIndex()) +
                            ", dts=" + std::to_string(p.PacketDTS()) +
                            ", pts=" + std::to_string(p.PacketPTS()) +
                            ", flags=" + std::to_string(AV_PKT_FLAG_KEY) + ", pict_type=1");
}

}  // namespace
}  // namespace zv::test
