// Option presets: the built-in libx264 table, look-up by name, by codec name
// and by file, and the line rules.

#include "engine/presets.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>

#include "engine/engine_fixture.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"

namespace zv::test {
namespace {

// Checks presets from the option down to the encoder. A test sets options or applies a preset,
// X264Stream then adds an output that takes them up, and EncodeFew opens that stream's encoder and
// returns the settings x264 wrote into its own output. The order matters: options set after the
// output is added would come too late for its stream. Other tests stop earlier and look at the
// table, the error texts or the recorded options.
class Presets : public EngineTest {
  protected:
    // An mp4 output with one libx264 stream of 160x120, not opened yet.
    TOutputStreamSetup& X264Stream() {
        task_.SetOption("s", "160x120");
        // Without sound the file has the video stream alone, which is why index 0 below is the
        // right one.
        task_.SetOption("an", "1");
        int n = task_.AddOutputFile(dir_.file("out.mp4"));
        EXPECT_EQ(n, 1) << task_.LastErrMsg();
        auto& streams = task_.OutputFiles.at(0)->Streams;
        EXPECT_EQ(streams.size(), 1u);
        return streams.at(0);
    }

    // Opens the stream's encoder with the recorded options, encodes a few
    // frames and returns the encoder's own settings text (x264 writes it into
    // the stream).
    std::string EncodeFew(TOutputStreamSetup& s, int frames = 6) {
        AVCodecContext* c = s.Codec.get();
        // avcodec_open2 removes the entries it recognises from this dictionary, so whatever
        // remains afterwards is an option the encoder did not know. The dictionary is freed here,
        // before the early return for a failed open.
        AVDictionary* priv = task_.Options().PrivateOptionsFor(s.Encoder);
        int r;
        {
            std::lock_guard<std::recursive_mutex> lock(CodecLock());
            r = ff::avcodec_open2(c, s.Encoder, &priv);
        }
        std::string leftover;
        for (const AVDictionaryEntry* e = nullptr;
             (e = ff::av_dict_get(priv, "", e, AV_DICT_IGNORE_SUFFIX));)
            leftover += std::string(e->key) + " ";
        ff::av_dict_free(&priv);
        EXPECT_GE(r, 0) << "avcodec_open2";
        EXPECT_EQ(leftover, "") << "options the encoder did not take";
        if (r < 0) return "";

        std::string bytes;
        AVFrame* f = ff::av_frame_alloc();
        // Format and size must be set before av_frame_get_buffer, which works out the planes from
        // them.
        f->format = c->pix_fmt;
        f->width = c->width;
        f->height = c->height;
        EXPECT_GE(ff::av_frame_get_buffer(f, 0), 0);
        AVPacket* pkt = ff::av_packet_alloc();
        // Takes packets until the encoder has none ready. It runs after each frame and again after
        // the flush, since one frame sent need not give one packet.
        auto drain = [&] {
            while (ff::avcodec_receive_packet(c, pkt) >= 0) {
                bytes.append(reinterpret_cast<const char*>(pkt->data), pkt->size);
                ff::av_packet_unref(pkt);
            }
        };
        for (int i = 0; i < frames; ++i) {
            // The one frame is reused for each picture, and the encoder may still hold a reference
            // to its buffer; writing without this could change a picture already sent.
            ff::av_frame_make_writable(f);
            for (int p = 0; p < 3; ++p) {
                // Planes 1 and 2 are half as wide and high, as in 4:2:0: 80x60 for a 160x120
                // picture. Rows are addressed by linesize, which may be larger than the width.
                // Brightness wraps at 256 (x=100, y=50, i=1 gives 257, stored as 1) and moves on
                // by 7 with each picture, while colour stays within 113 to 143.
                int h = p ? c->height / 2 : c->height;
                int w = p ? c->width / 2 : c->width;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        f->data[p][y * f->linesize[p] + x] =
                            static_cast<uint8_t>(p ? 128 + (x - y) % 16 : x * 2 + y + i * 7);
            }
            f->pts = i;
            EXPECT_GE(ff::avcodec_send_frame(c, f), 0);
            drain();
        }
        // A null frame starts the flush: pictures held back for look-ahead come out only now. The
        // encoder takes no further frames after it, so a stream can be used for one call only.
        ff::avcodec_send_frame(c, nullptr);
        drain();
        if (c->extradata)
            bytes.append(reinterpret_cast<const char*>(c->extradata), c->extradata_size);
        ff::av_packet_free(&pkt);
        ff::av_frame_free(&f);
        EXPECT_FALSE(bytes.empty()) << "no packet came out";
        // The text runs from after the nine characters of the marker to the next zero byte, or to
        // the end of the data. The spaces put around it let a search such as " subme=7 " match the
        // first and the last setting too.
        size_t at = bytes.find("options: ");
        if (at == std::string::npos) return "";
        size_t end = bytes.find('\0', at);
        return " " +
               bytes.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9) +
               " ";
    }

    TempDir dir_;
};

// Sorted by character code, since the table test compares position by position; '_' comes before
// 'e', so fast_firstpass stands before faster. The same list feeds the per-preset tests, so a new
// built-in preset must be added here at its place.
const char* const kNames[] = {"libx264-baseline",
                              "libx264-default",
                              "libx264-fast",
                              "libx264-fast_firstpass",
                              "libx264-faster",
                              "libx264-faster_firstpass",
                              "libx264-fastfirstpass",
                              "libx264-hq",
                              "libx264-ipod320",
                              "libx264-ipod640",
                              "libx264-lossless_fast",
                              "libx264-lossless_max",
                              "libx264-lossless_medium",
                              "libx264-lossless_slow",
                              "libx264-lossless_slower",
                              "libx264-lossless_ultrafast",
                              "libx264-main",
                              "libx264-max",
                              "libx264-medium",
                              "libx264-medium_firstpass",
                              "libx264-normal",
                              "libx264-placebo",
                              "libx264-placebo_firstpass",
                              "libx264-slow",
                              "libx264-slow_firstpass",
                              "libx264-slower",
                              "libx264-slower_firstpass",
                              "libx264-slowfirstpass",
                              "libx264-superfast",
                              "libx264-superfast_firstpass",
                              "libx264-ultrafast",
                              "libx264-ultrafast_firstpass",
                              "libx264-veryfast",
                              "libx264-veryfast_firstpass",
                              "libx264-veryslow",
                              "libx264-veryslow_firstpass"};

TEST(PresetTable, HoldsTheThirtySixNamesWithTextEndingInLineFeeds) {
    const auto& table = BuiltinPresets();
    // Must be fatal, because the loop below indexes kNames by the table's size.
    ASSERT_EQ(table.size(), std::size(kNames));
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].Name, kNames[i]);
        EXPECT_FALSE(table[i].Text.empty());
        EXPECT_EQ(table[i].Text.back(), '\n') << table[i].Name;
    }
    // Look-up ignores case but wants the whole name; the codec prefix is not added at this level,
    // so "default" alone finds nothing.
    ASSERT_NE(FindBuiltinPreset("LIBX264-Default"), nullptr);
    EXPECT_EQ(FindBuiltinPreset("LIBX264-Default")->Name, "libx264-default");
    EXPECT_EQ(FindBuiltinPreset("default"), nullptr);
}

// What x264 reports for the preset's lines: its settings text must show them.
std::vector<std::string> ExpectedSettings(const std::string& text) {
    // Preset option name to the name x264 reports: "subq=7" is looked for as "subme=7". A line
    // whose name is neither here nor handled in the loop is skipped and so goes unchecked.
    static const std::map<std::string, std::string> kReported = {{"subq", "subme"},
                                                                 {"refs", "ref"},
                                                                 {"bf", "bframes"},
                                                                 {"g", "keyint"},
                                                                 {"keyint_min", "keyint_min"},
                                                                 {"sc_threshold", "scenecut"},
                                                                 {"qmin", "qpmin"},
                                                                 {"qmax", "qpmax"},
                                                                 {"qdiff", "qpstep"},
                                                                 {"trellis", "trellis"},
                                                                 {"qp", "qp"}};
    std::vector<std::string> out;
    // A constant quantiser leaves no rate control to report.
    const bool cqp = text.find("\nqp=") != std::string::npos;
    // x264 keeps the search range at most 16 for the diamond and hexagon searches.
    const bool smallSearch = text.find("motion-est=dia") != std::string::npos ||
                             text.find("motion-est=hex") != std::string::npos;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // A line without '=' leaves the whole line as both name and value, since npos + 1 is 0; it
        // matches no known name and adds nothing.
        auto eq = line.find('=');
        std::string n = line.substr(0, eq), v = line.substr(eq + 1);
        // The special cases come before the table. For merange, the rest of the line after
        // "merange=" is the value, so "merange=24" becomes "me_range=24".
        if (n == "coder")
            out.push_back(std::string("cabac=") + (v == "cabac" ? "1" : "0"));
        else if (n == "motion-est")
            out.push_back("me=" + v);
        else if (n == "x264-params" && v.find("no-deblock=1") != std::string::npos)
            out.push_back("deblock=0:");
        else if (n == "x264-params" && v.find("merange=") != std::string::npos && !smallSearch)
            out.push_back("me_range=" + v.substr(v.find("merange=") + 8));
        else if (cqp && (n == "qmin" || n == "qmax" || n == "qdiff"))
            continue;
        else if (kReported.count(n))
            out.push_back(kReported.at(n) + "=" + v);
    }
    return out;
}

class EveryPreset : public Presets, public ::testing::WithParamInterface<const char*> {};

TEST_P(EveryPreset, AppliesToALibx264StreamAndEncodes) {
    const std::string name = GetParam();
    task_.SetOption("vcodec", "libx264");
    ASSERT_NO_THROW(task_.SetOption("vpre", name));
    // A line can be refused with a log entry alone, so the absence of an exception is not enough.
    EXPECT_FALSE(LoggedContaining("Invalid value")) << "a line was refused";
    TOutputStreamSetup& s = X264Stream();
    ASSERT_NE(s.Encoder, nullptr);
    ASSERT_STREQ(s.Encoder->name, "libx264");
    EXPECT_EQ(s.Codec->thread_count, 1);
    std::string settings = EncodeFew(s);
    ASSERT_FALSE(settings.empty()) << "x264 settings text not found";
    for (const std::string& want : ExpectedSettings(FindBuiltinPreset(name)->Text)) {
        // Values that end in ":" are prefixes of a longer setting.
        std::string needle = " " + want + (want.back() == ':' ? "" : " ");
        // The closing space keeps "subme=1" from matching "subme=10", while "deblock=0:" goes
        // without one to match whatever values follow the colon.
        EXPECT_NE(settings.find(needle), std::string::npos)
            << name << ": " << want << " not in" << settings;
    }
}

INSTANTIATE_TEST_SUITE_P(Builtin, EveryPreset, ::testing::ValuesIn(kNames), [](const auto& info) {
    std::string n = info.param;
    // GoogleTest allows only letters, digits and underscores in these names. They must also stay
    // unique after the change, so two presets may not differ only in '-' against '_'.
    std::replace(n.begin(), n.end(), '-', '_');
    return n;
});

TEST_F(Presets, DefaultIsFoundThroughTheVideoCodecName) {
    // The codec must be named first: "default" becomes libx264-default only by way of it.
    task_.SetOption("vcodec", "libx264");
    task_.SetOption("vpre", "default");
    std::string settings = EncodeFew(X264Stream());
    EXPECT_NE(settings.find(" subme=7 "), std::string::npos) << settings;
    EXPECT_NE(settings.find(" keyint=250 "), std::string::npos) << settings;
    EXPECT_NE(settings.find(" me=hex "), std::string::npos) << settings;
}

TEST_F(Presets, CodecNameFormsPerKind) {
    // "fast" with libx264 as the video codec is libx264-fast.
    task_.SetOption("vcodec", "libx264");
    EXPECT_NO_THROW(task_.ApplyPreset("vpre", "fast"));
    // The audio kind looks for an audio codec name; without one the
    // subtitle name is tried, and then the value is a file.
    EXPECT_EQ(ErrorOf([&] { task_.ApplyPreset("apre", "fast"); }), "Preset \"fast\" not found");
    // fpre is always a file, even for a built-in name.
    EXPECT_EQ(ErrorOf([&] { task_.ApplyPreset("fpre", "libx264-fast"); }),
              "Preset \"libx264-fast\" not found");
    // Nothing happens for empty arguments.
    EXPECT_NO_THROW(task_.ApplyPreset("vpre", ""));
    EXPECT_NO_THROW(task_.ApplyPreset("", "fast"));
}

TEST_F(Presets, FileLines) {
    struct Row {
        std::string text;
        std::string error;  // "" when the file applies
    };
    const std::string file = dir_.file("my.ffpreset");
    // The first row shows that blank lines, surrounding spaces and a carriage return are accepted.
    // A line with no '=' or with an empty side is a syntax error, and there is no comment syntax;
    // a well-formed line that the options refuse is reported with its parsed name and value.
    const std::vector<Row> rows = {
        {"b=1000000\n\n  g=12  \r\n", ""},
        {"# a comment\nb=1000", file + ": Invalid syntax: \"# a comment\""},
        {"b=\n", file + ": Invalid syntax: \"b=\""},
        {"=5\n", file + ": Invalid syntax: \"=5\""},
        {"foo=1\n", file + ": Invalid option or argument: \"foo=1\", parsed as \"foo\" = \"1\""},
        {"g=abc\n", file + ": Invalid option or argument: \"g=abc\", parsed as \"g\" = \"abc\""},
    };
    for (const auto& r : rows) {
        // Starts each row from clean options, so that nothing an earlier file set carries over.
        task_.ResetTask();
        MakeTextFile(file, r.text);
        EXPECT_EQ(ErrorOf([&] { task_.SetOption("fpre", file); }), r.error) << r.text;
    }
}

TEST_F(Presets, FileSetsCodecsAndGenericOptionsForTheNextStream) {
    const std::string file = dir_.file("x.ffpreset");
    // Names are matched without regard to case, and a file given as a video preset may set the
    // audio codec as well.
    MakeTextFile(file, "VCODEC=mpeg4\nb=1000000\nacodec=copy\n");
    task_.ApplyPreset("vpre", file);
    EXPECT_EQ(task_.VideoCodecName, "mpeg4");
    EXPECT_TRUE(task_.AudioCopy);
    task_.SetOption("s", "160x120");
    task_.SetOption("an", "1");
    ASSERT_EQ(task_.AddOutputFile(dir_.file("out.avi")), 1) << task_.LastErrMsg();
    const auto& s = task_.OutputFiles[0]->Streams.at(0);
    EXPECT_STREQ(s.Encoder->name, "mpeg4");
    EXPECT_EQ(s.Codec->bit_rate, 1000000);
}

TEST_F(Presets, LinesBeforeAFailureStayApplied) {
    const std::string file = dir_.file("half.ffpreset");
    MakeTextFile(file, "g=33\nnonesuch=1\ng=44\n");
    EXPECT_NE(ErrorOf([&] { task_.ApplyPreset("vpre", file); }), "");
    // 33 proves both halves: the line before the bad one was kept, and reading stopped there, or
    // the last line would have made it 44.
    EXPECT_EQ(task_.Options().CodecContext(AVMEDIA_TYPE_VIDEO)->gop_size, 33);
}

}  // namespace
}  // namespace zv::test
