// Wording rules of the information text on containers put together with the
// library's own calls (stream time bases, programs and tags that no muxer
// would write on request), attached to the probe like the engine's inputs.
#include <cstdlib>
#include <ctime>

#include "probe_fixture.h"
#include "runtime/ffapi.h"

namespace zv::test {
namespace {

// A container context without input, owned by the test.
class Container {
  public:
    // The format name is optional. A context without one stands for a container whose format asks
    // for nothing special.
    explicit Container(const char* inputFormat = nullptr) {
        ctx_ = ff::avformat_alloc_context();
        // The string has to come from the library's allocator, because avformat_free_context
        // releases it.
        ctx_->url = ff::av_strdup("/nonexistent/zv-synthetic.bin");
        // Unknown, as a demuxer leaves them when it has no value.
        ctx_->start_time = AV_NOPTS_VALUE;
        ctx_->duration = AV_NOPTS_VALUE;
        if (inputFormat) ctx_->iformat = ff::av_find_input_format(inputFormat);
    }
    ~Container() {
        ctx_->iformat = nullptr;  // no private data was ever made for it
        // Frees the streams, programs and tags along with the context, so a pointer returned by
        // AddVideo or Add is valid only as long as its Container.
        ff::avformat_free_context(ctx_);
    }
    AVFormatContext* get() { return ctx_; }
    AVFormatContext* operator->() { return ctx_; }

    // Streams are numbered in the order they are added, and the tests rely on these indexes. The
    // returned stream belongs to the context and can still be changed by the test.
    AVStream* AddVideo(AVRational timeBase = {1, 25}) {
        AVStream* st = ff::avformat_new_stream(ctx_, nullptr);
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->codec_id = AV_CODEC_ID_H264;
        st->codecpar->width = 320;
        st->codecpar->height = 240;
        st->codecpar->format = AV_PIX_FMT_YUV420P;
        st->time_base = timeBase;
        return st;
    }
    AVStream* Add(AVMediaType type, AVCodecID id) {
        AVStream* st = ff::avformat_new_stream(ctx_, nullptr);
        st->codecpar->codec_type = type;
        st->codecpar->codec_id = id;
        st->time_base = {1, 1000};
        // The audio description contains a sample rate and a channel layout, so these are filled
        // in. Other types get by with their type and codec id.
        if (type == AVMEDIA_TYPE_AUDIO) {
            st->codecpar->sample_rate = 44100;
            ff::av_channel_layout_default(&st->codecpar->ch_layout, 2);
        }
        return st;
    }

  private:
    AVFormatContext* ctx_;
};

// Uses a new decoder for each call, so changes made to the container between two calls show up in
// the text. The context is only lent: it is detached again before the decoder goes away.
std::string Describe(Container& c) {
    TFFDecoder p;
    p.AttachFormatContext(c.get());
    std::string text = p.InfoText();
    p.AttachFormatContext(nullptr);
    return text;
}

// Finds the line of one stream by its head, and returns an empty string when there is none.
std::string StreamLine(const std::string& info, int index) {
    std::string head = "Stream #" + std::to_string(index);
    for (const auto& l : InfoLines(info)) {
        // The character after the number must not be a digit, otherwise a search for "Stream #1"
        // would also accept "Stream #10". A line that ends right after the number counts as a
        // match.
        if (l.rfind(head, 0) == 0 && (l.size() == head.size() || !isdigit(l[head.size()])))
            return l;
    }
    return {};
}

using ProbeInfoText = ProbeTest;

TEST_F(ProbeInfoText, StreamTimeBaseIsReducedAndIdsShownWhenTheFormatAsks) {
    // The transport stream format carries the flag that asks for stream ids to be shown. The
    // second container has the same id and no format, so its line goes without it.
    Container ts("mpegts");
    AVStream* st = ts.AddVideo({2, 50});
    st->id = 0x1E1;
    // 2/50 is printed as 1/25. The comparison covers just the beginning of the line, as the rest
    // is the library's own description of the codec.
    EXPECT_EQ(StreamLine(Describe(ts), 0).rfind("Stream #0[0x1e1], 1/25: Video: h264", 0), 0u)
        << Describe(ts);

    Container plain;
    plain.AddVideo({2, 50})->id = 0x1E1;
    EXPECT_EQ(StreamLine(Describe(plain), 0).rfind("Stream #0, 1/25: Video: h264", 0), 0u);
}

// entries are the tags put into the container. An empty list of lines means that not even the
// "Metadata:" heading may appear.
struct MetaCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> entries;
    std::vector<std::string> lines;  // the metadata block that must follow "Bit Rate:"
};

inline void PrintTo(const MetaCase& c, std::ostream* os) { *os << c.name; }

class ProbeMetadataBlock : public ProbeTest, public ::testing::WithParamInterface<MetaCase> {};

// Cuts the lines between "Bit Rate:" and the first stream out of the text and compares them as a
// whole, so a surplus line fails as much as a missing one.
TEST_P(ProbeMetadataBlock, ContainerBlockFollowsTheRules) {
    const MetaCase& c = GetParam();
    Container box;
    for (auto& [k, v] : c.entries) ff::av_dict_set(&box->metadata, k, v, 0);
    // The stream supplies the line that ends the block. Its own tags stay empty and cannot mix
    // with those of the container.
    box.AddVideo();
    auto lines = InfoLines(Describe(box));
    size_t at = 0;
    while (at < lines.size() && lines[at].rfind("Bit Rate:", 0) != 0) ++at;
    // Stops when no bit rate line was found, since the block has no beginning then.
    ASSERT_LT(at, lines.size());
    std::vector<std::string> block;
    for (size_t i = at + 1; i < lines.size() && lines[i].rfind("Stream #", 0) != 0; ++i)
        block.push_back(lines[i]);
    EXPECT_EQ(block, c.lines);
}

// A language tag on its own gives no block in either spelling. Beside other tags the lower-case
// one is still left out, while the upper-case one is printed. Keys are padded to 16 columns, so
// "title" gets 11 spaces before the colon, and a longer key pushes the colon to the right.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeMetadataBlock,
    ::testing::Values(MetaCase{"Empty", {}, {}},
                      MetaCase{"OnlyLanguage", {{"language", "eng"}}, {}},
                      MetaCase{"OnlyLanguageUpperCase", {{"LANGUAGE", "eng"}}, {}},
                      MetaCase{"LanguageAndTitle",
                               {{"language", "eng"}, {"title", "Tide"}},
                               {"Metadata:", "  title           : Tide"}},
                      MetaCase{
                          "UpperCaseLanguageIsShownBesideOthers",
                          {{"LANGUAGE", "eng"}, {"title", "Tide"}},
                          {"Metadata:", "  LANGUAGE        : eng", "  title           : Tide"}},
                      MetaCase{"Id3NamesAreTranslated",
                               {{"TIT2", "Song"}, {"TPE1", "Band"}, {"TYER", "1999"}},
                               {"Metadata:", "  title           : Song", "  artist          : Band",
                                "  year            : 1999"}},
                      MetaCase{"LowerCaseId3NamesAreNot",
                               {{"tit2", "Song"}},
                               {"Metadata:", "  tit2            : Song"}},
                      MetaCase{"LongKeysAreNotCut",
                               {{"compatible_brands_and_more", "isom"}},
                               {"Metadata:", "  compatible_brands_and_more: isom"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProbeInfoText, StreamLanguageGoesInParenthesesAndOtherTagsBelow) {
    Container box;
    AVStream* a = box.Add(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC);
    // The first stream has nothing but a language, which goes into the parentheses, so no metadata
    // block stands between its line and that of the second stream.
    ff::av_dict_set(&a->metadata, "language", "chi", 0);
    AVStream* b = box.Add(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC);
    ff::av_dict_set(&b->metadata, "language", "eng", 0);
    ff::av_dict_set(&b->metadata, "handler_name", "Sound", 0);
    auto lines = InfoLines(Describe(box));
    // Six lines describe the file, with the bit rate at index 5. The streams therefore begin at 6,
    // and the one block of tags takes the last two lines.
    ASSERT_EQ(lines.size(), 10u) << Describe(box);
    EXPECT_EQ(lines[6].rfind("Stream #0(chi), 1/1000: Audio: aac", 0), 0u) << lines[6];
    EXPECT_EQ(lines[7].rfind("Stream #1(eng), 1/1000: Audio: aac", 0), 0u) << lines[7];
    EXPECT_EQ(lines[8], "  Metadata:");
    // Tags of a stream are indented by four spaces, those of the container by two.
    EXPECT_EQ(lines[9], "    handler_name    : Sound");
}

struct BitRateCase {
    int64_t bitRate;
    const char* line;
};

inline void PrintTo(const BitRateCase& c, std::ostream* os) { *os << c.line; }

class ProbeBitRateLine : public ProbeTest, public ::testing::WithParamInterface<BitRateCase> {};

TEST_P(ProbeBitRateLine, IsPrintedInWholeKilobits) {
    Container box;
    box->bit_rate = GetParam().bitRate;
    box.AddVideo();
    // The bit rate is at index 5 as long as the container has no start time, whose line would come
    // before it.
    EXPECT_EQ(InfoLines(Describe(box))[5], GetParam().line);
}

// The rate is divided by 1000 and cut, not rounded: 128999 gives 128. A known rate below 1000
// prints as 0 kb/s, whereas zero and negative values count as unknown.
INSTANTIATE_TEST_SUITE_P(Cases, ProbeBitRateLine,
                         ::testing::Values(BitRateCase{0, "Bit Rate: N/A"},
                                           BitRateCase{-5, "Bit Rate: N/A"},
                                           BitRateCase{128999, "Bit Rate: 128 kb/s"},
                                           BitRateCase{1000, "Bit Rate: 1 kb/s"},
                                           BitRateCase{999, "Bit Rate: 0 kb/s"}),
                         [](const auto& info) {
                             int64_t b = info.param.bitRate;
                             // A minus sign is not allowed in a test name, so -5 becomes "Minus5".
                             return b < 0 ? "Minus" + std::to_string(-b) : std::to_string(b);
                         });

TEST_F(ProbeInfoText, ContainerDurationAndStartTime) {
    Container box;
    box.AddVideo();
    auto lines = InfoLines(Describe(box));
    EXPECT_EQ(lines[4], "Duration: N/A");
    EXPECT_EQ(lines[5], "Bit Rate: N/A");  // no StartTime line without one

    // Container times are in microseconds: 61500000 is 61.5 seconds, printed with milliseconds,
    // and the start time below is printed with all six decimals.
    box->duration = 61500000;
    box->start_time = 1234567;
    lines = InfoLines(Describe(box));
    EXPECT_EQ(lines[4], "Duration: 00:01:01.500");
    // The new line takes index 5 and moves the bit rate down by one.
    EXPECT_EQ(lines[5], "StartTime: 1.234567");

    box->start_time = -40000;  // negative start times are not shown
    lines = InfoLines(Describe(box));
    // With the start time left out again, the bit rate is back at index 5.
    EXPECT_EQ(lines[5], "Bit Rate: N/A");
}

TEST_F(ProbeInfoText, ProgramsComeFirstAndTheirStreamsAreNotRepeated) {
    Container box;
    box.AddVideo();
    box.Add(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2);
    box.Add(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3);
    AVProgram* news = ff::av_new_program(box.get(), 7);
    ff::av_dict_set(&news->metadata, "name", "News", 0);
    ff::av_dict_set(&news->metadata, "provider_name", "ZV", 0);
    // Stream 2 is added before stream 0 on purpose: inside a program the streams are listed in the
    // program's order and not by index.
    ff::av_program_add_stream_index(box.get(), 7, 2);
    ff::av_program_add_stream_index(box.get(), 7, 0);
    // A program without tags and streams still gets its heading, with N/A for both name and
    // provider.
    ff::av_new_program(box.get(), 8);

    TFFDecoder p;
    p.AttachFormatContext(box.get());
    EXPECT_EQ(p.ProgramCount(), 2);
    auto lines = InfoLines(p.InfoText());
    p.AttachFormatContext(nullptr);
    // Six lines for the file, four for the heading and tags of program 7, two for its streams, one
    // for program 8 and one for the stream left over.
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[6], "Program 7 News@ZV");
    EXPECT_EQ(lines[7], "  Metadata:");
    EXPECT_EQ(lines[8], "    name            : News");
    EXPECT_EQ(lines[9], "    provider_name   : ZV");
    EXPECT_EQ(lines[10].rfind("Stream #2, 1/1000: Audio: ac3", 0), 0u) << lines[10];
    EXPECT_EQ(lines[11].rfind("Stream #0, 1/25: Video: h264", 0), 0u) << lines[11];
    EXPECT_EQ(lines[12], "Program 8 N/A@N/A");
    // Stream 1 belongs to no program, so it follows after the last one. Streams 0 and 2 were
    // listed above and are not repeated.
    EXPECT_EQ(lines[13].rfind("Stream #1, 1/1000: Audio: mp2", 0), 0u) << lines[13];
}

TEST_F(ProbeInfoText, DataAndAttachmentStreamsAreNotCounted) {
    Container box;
    box.Add(AVMEDIA_TYPE_DATA, AV_CODEC_ID_BIN_DATA);
    box.AddVideo();
    box.Add(AVMEDIA_TYPE_ATTACHMENT, AV_CODEC_ID_TTF);
    box.Add(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP3);
    box.Add(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP);
    box.Add(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP3);
    TFFDecoder p;
    p.AttachFormatContext(box.get());
    // The total includes the data and attachment streams, which none of the three counts by type
    // below includes: 1 + 2 + 1 makes 4 of 6.
    EXPECT_EQ(p.StreamCount(), 6);
    EXPECT_EQ(p.VideoStreamCount(), 1);
    EXPECT_EQ(p.AudioStreamCount(), 2);
    EXPECT_EQ(p.SubtitleStreamCount(), 1);
    // These are indexes into the whole container, not positions within a type, so the first audio
    // stream is 3.
    EXPECT_EQ(p.FirstVideoStream(), 1);
    EXPECT_EQ(p.FirstAudioStream(), 3);
    EXPECT_EQ(p.FirstSubtitleStream(), 4);
    // The video stream is preferred although a data stream comes before it.
    EXPECT_EQ(p.DefaultStream(), 1);
    // The streams left out of the counts by type are still described in the text.
    EXPECT_EQ(CountLinesStartingWith(p.InfoText(), "Stream #"), 6);
    p.AttachFormatContext(nullptr);
}

TEST_F(ProbeInfoText, AspectRatioRatesAndStreamTimes) {
    Container box;
    AVStream* st = box.AddVideo({1, 90000});
    // The stream's ratio differs from the codec's, so the stream's is printed. Pixels of 1:2 make
    // 320x240 look like 160:240, which is the DAR of 2:3.
    st->sample_aspect_ratio = {1, 2};
    st->codecpar->sample_aspect_ratio = {1, 1};
    st->avg_frame_rate = {30000, 1001};
    st->r_frame_rate = {25, 1};
    // Stream times are in ticks of the time base, here 1/90000 second: 90000 ticks are one second
    // and 45000 half a second.
    st->start_time = 90000;
    st->duration = 45000;
    std::string line = StreamLine(Describe(box), 0);
    EXPECT_NE(line.find(", PAR 1:2 DAR 2:3, 29.97 fps, 25 tbr, 90k tbn"), std::string::npos)
        << line;
    EXPECT_NE(line.find(", StartTime: 1.000000, Duration: 00:00:00.500"), std::string::npos)
        << line;

    // The same ratio in stream and codec is not repeated; a stream without
    // one shows none; unknown times.
    st->sample_aspect_ratio = {2, 2};
    st->codecpar->sample_aspect_ratio = {1, 1};
    // An average rate of zero means unknown and drops the fps entry, while the tbr entry remains.
    st->avg_frame_rate = {0, 1};
    st->start_time = AV_NOPTS_VALUE;
    st->duration = AV_NOPTS_VALUE;
    line = StreamLine(Describe(box), 0);
    EXPECT_EQ(line.find("PAR"), std::string::npos) << line;
    EXPECT_EQ(line.find("fps"), std::string::npos) << line;
    EXPECT_EQ(line.find("StartTime"), std::string::npos) << line;
    EXPECT_NE(line.find(", 25 tbr, 90k tbn, Duration: N/A"), std::string::npos) << line;
    // The text compared is 15 characters long, so this also proves that nothing follows the
    // duration.
    EXPECT_EQ(line.substr(line.size() - 15), ", Duration: N/A");

    st->sample_aspect_ratio = {0, 1};
    st->start_time = -3600;  // a negative stream start keeps its sign in front
    line = StreamLine(Describe(box), 0);
    EXPECT_EQ(line.find("PAR"), std::string::npos) << line;
    // -3600 / 90000 is -0.04 seconds. The whole part is 0 and has no sign of its own, so the minus
    // must be written separately. A negative start of the container, by contrast, gets no line at
    // all.
    EXPECT_NE(line.find(", StartTime: -0.040000"), std::string::npos) << line;
}

// The library's description grows at the verbose and debug levels; the
// picture size must stay the third word the media item reads.
TEST_F(ProbeInfoText, VideoSizeStaysTheThirdWordAtEveryLogLevel) {
    Container box;
    box.AddVideo();
    // The log level applies to the whole process, so it is saved and put back for the tests that
    // follow.
    const int saved = ff::av_log_get_level();
    for (int level : {AV_LOG_INFO, AV_LOG_VERBOSE, AV_LOG_DEBUG, AV_LOG_TRACE}) {
        ff::av_log_set_level(level);
        std::string info = Describe(box);
        EXPECT_EQ(ItemVideoSize(info), "320x240") << level << "\n" << StreamLine(info, 0);
        // No decoder was opened for this container, so a second size of 0x0 beside the real one
        // would say nothing and must not appear.
        EXPECT_EQ(StreamLine(info, 0).find("(0x0)"), std::string::npos) << StreamLine(info, 0);
    }
    ff::av_log_set_level(saved);

    // A real stream, whose codec time base is known.
    std::string path = MakeMedia(dir.file("verbose.mp4"), VideoAudio(0.2));
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path)) << p.LastErrMsg();
    // The level is raised just around the description, which reads it while building the text.
    // Opening the file runs at the usual level.
    ff::av_log_set_level(AV_LOG_DEBUG);
    std::string info = p.InfoText();
    ff::av_log_set_level(saved);
    EXPECT_EQ(ItemVideoSize(info), "320x240") << info;
}

TEST_F(ProbeInfoText, TimeStampIsLocalStandardTime) {
    Container box;
    box.AddVideo();
    ff::av_dict_set(&box->metadata, "creation_time", "2020-07-01T12:00:00.000000Z", 0);
    ff::av_dict_set(&box->metadata, "date", "2009-05-01", 0);
    ff::av_dict_set(&box->metadata, "track", "3/12", 0);
    ff::av_dict_set(&box->metadata, "Author", "Someone", 0);

    setenv("TZ", "UTC0", 1);
    // The C library takes over the changed TZ variable with this call, so it has to follow each
    // setenv.
    tzset();
    EXPECT_EQ(InfoLines(Describe(box))[6], "Time Stamp: 2020-07-01 12:00:00");
    // Central Europe: one hour east, summer time not applied.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // 12:00 UTC becomes 13:00. With summer time, which is in force there in July, it would be
    // 14:00.
    EXPECT_EQ(InfoLines(Describe(box))[6], "Time Stamp: 2020-07-01 13:00:00");

    TFFDecoder p;
    p.AttachFormatContext(box.get());
    TFileStreamInfo info = p.ReadStreamInfo();
    // The number is the creation time in seconds since 1970 in UTC, so the zone set above does not
    // shift it.
    EXPECT_EQ(info.Timestamp, 1593604800);
    // The year is taken from the front of "2009-05-01", and the track below from the part of
    // "3/12" before the slash.
    EXPECT_EQ(info.Year, 2009);
    EXPECT_EQ(info.Track, 3);
    EXPECT_EQ(info.Author, "Someone");  // key case is ignored
    // Times the container leaves at AV_NOPTS_VALUE are reported as -1 here, and an unset bit rate
    // as 0.
    EXPECT_EQ(info.StartTime, -1);
    EXPECT_EQ(info.Duration, -1);
    EXPECT_EQ(info.BitRate, 0);
    p.AttachFormatContext(nullptr);

    Container none;
    none.AddVideo();
    // Without a creation time there is no line for it, and the first stream moves up to index 6.
    EXPECT_EQ(InfoLines(Describe(none))[6].rfind("Stream #0", 0), 0u);
}

// Calls the static function directly, so no media file or fixture is needed.
TEST(ProbeInfoTextRules, RatePrinting) {
    // Values are rounded to two decimals, and the decimals are dropped when they come to zero:
    // 2.999 rounds to 3.00 and prints as 3, while 0.5 keeps 0.50. Whole multiples of 1000 are
    // shortened with a k, so 90000 is 90k, but 12800 is written out.
    struct Case {
        double value;
        const char* unit;
        const char* text;
    } cases[] = {
        {25, "fps", ", 25 fps"},
        {30000.0 / 1001, "fps", ", 29.97 fps"},
        {24000.0 / 1001, "tbr", ", 23.98 tbr"},
        {90000, "tbn", ", 90k tbn"},
        {1000, "tbn", ", 1k tbn"},
        {12800, "tbn", ", 12800 tbn"},
        {50, "tbc", ", 50 tbc"},
        {0.5, "fps", ", 0.50 fps"},
        {100000, "tbn", ", 100k tbn"},
        {2.999, "fps", ", 3 fps"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TCustomDecoder::RateText(c.value, c.unit), c.text) << c.value;
    }
}

TEST(ProbeInfoTextRules, Id3Names) {
    // ID3v2.2 uses names of three letters and later versions names of four, so several entries
    // lead to the same word.
    const std::pair<const char*, const char*> table[] = {
        {"TALB", "album"},     {"TAL", "album"},      {"TCOM", "composer"},  {"TCON", "genre"},
        {"TCO", "genre"},      {"TCOP", "copyright"}, {"TDRL", "date"},      {"TENC", "encoder"},
        {"TEN", "encoder"},    {"TIT2", "title"},     {"TT2", "title"},      {"TLAN", "language"},
        {"TPE1", "artist"},    {"TP1", "artist"},     {"TPOS", "disc"},      {"TPUB", "publisher"},
        {"TRCK", "track"},     {"TRK", "track"},      {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
        {"TSOT", "titlesort"}, {"TYER", "year"},
    };
    for (const auto& [key, name] : table) EXPECT_EQ(TCustomDecoder::MetadataKeyName(key), name);
    // Names not in the table come back unchanged. "TIT" and "TIT22" show that the whole name has
    // to match, not its beginning, and "tit2" that case counts.
    for (const char* key : {"tit2", "TIT", "TIT22", "title", "TXXX", ""})
        EXPECT_EQ(TCustomDecoder::MetadataKeyName(key), key);
}

}  // namespace
}  // namespace zv::test
