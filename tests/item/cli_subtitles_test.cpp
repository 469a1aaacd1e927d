// Subtitles and tracks through zentrava-cli convert: subtitle files in
// several encodings burnt into the picture (checked picture by picture),
// styled ASS, kept tracks read back by ffprobe, the source's own tracks kept,
// drawn or left out, the audio track chosen by its tone, and bad input.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <iconv.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "item/cli_run.h"
#include "support/media.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// A word for sh holding s as it is.
std::string Quoted(const std::string& s) {
    // Single quotes stop sh from expanding anything inside them. A quote in s closes the string,
    // adds an escaped quote and opens a new string, so a'b becomes 'a'\''b'.
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Two events, 0.5 to 1.5 s and 2.0 to 2.5 s. The tests below repeat these times as numbers, in Due
// and Clear and in the pictures they pick by index, so a change here must be made there too.
const char* const kSrt =
    "1\n00:00:00,500 --> 00:00:01,500\n你好，世界\n\n"
    "2\n00:00:02,000 --> 00:00:02,500\n第二行字幕\n";

// text in another encoding, through the C library's iconv.
std::string Encoded(const std::string& utf8, const char* to) {
    // An encoding name iconv does not know ends here. Each failure in this function comes back as
    // an empty string, which callers can test for before using the bytes.
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // Room for the worst case, so that one iconv call is enough: ASCII doubles in UTF-16, and the
    // Chinese text takes no more bytes in the encodings used here than in UTF-8.
    std::string out(utf8.size() * 4 + 16, '\0');
    // iconv wants a pointer to non-const input although it only reads the text, hence the cast.
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t oLeft = out.size();
    // The call moves o forward and lowers oLeft by the bytes written. Its result counts characters
    // converted inexactly, so only -1 means failure.
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return {};
    // Cuts off the unused tail: with 100 bytes allocated and 60 left over, 40 remain.
    out.resize(out.size() - oLeft);
    return out;
}

// The luma plane of each picture and its time.
struct TPicture {
    // In seconds, compared directly with the subtitle times.
    double time = 0;
    int width = 0, height = 0;
    // Both planes are packed without padding: a luma pixel is at y * width + x, a cr one at y *
    // (width / 2) + x.
    std::vector<uint8_t> luma, cr;  // cr: the red difference plane, half size
};

std::vector<TPicture> Pictures(const std::string& path) {
    std::vector<TPicture> all;
    test::ForEachVideoFrame(path, [&](const AVFrame& f, double t) {
        TPicture p;
        p.time = t;
        p.width = f.width;
        p.height = f.height;
        // Copied row by row because linesize may be larger than the width. Taking the padding
        // along would shift each later row and break the y * width + x lookup.
        for (int y = 0; y < f.height; ++y)
            p.luma.insert(p.luma.end(), f.data[0] + y * f.linesize[0],
                          f.data[0] + y * f.linesize[0] + f.width);
        // Plane 2 of planar 4:2:0 video has half the rows and half the columns: 160x120 for a
        // 320x240 picture. Other pixel layouts would be misread here.
        for (int y = 0; y < f.height / 2; ++y)
            p.cr.insert(p.cr.end(), f.data[2] + y * f.linesize[2],
                        f.data[2] + y * f.linesize[2] + f.width / 2);
        all.push_back(std::move(p));
    });
    return all;
}

// Bright pixels (text on the black source) in rows [top, bottom).
int Ink(const TPicture& p, int top, int bottom) {
    // Black lies near the bottom of the 8-bit luma range, so a limit of 120 leaves coding noise
    // uncounted. Dark or strongly coloured text can fall under it too.
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < p.width; ++x) n += p.luma[y * p.width + x] > 120;
    return n;
}

// How many rows hold ink: the drawn text's height.
int InkRows(const TPicture& p) {
    // Measures from the first inked row to the last, counting empty rows between them: ink in rows
    // 200 to 209 gives 10. A picture without ink gives 0.
    int first = -1, last = -1;
    for (int y = 0; y < p.height; ++y) {
        int n = 0;
        for (int x = 0; x < p.width; ++x) n += p.luma[y * p.width + x] > 120;
        if (n > 0) {
            if (first < 0) first = y;
            last = y;
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// Due and Clear leave 0.1 s on both sides of each edge to neither, since a picture there may fall
// either way. For 0.5 to 1.5 s, Due holds between 0.6 and 1.4.
bool Due(double t, double from, double to) { return t > from + 0.1 && t < to - 0.1; }
// The counterpart of Due: for 0.5 to 1.5 s it holds before 0.4 and after 1.6. With several events
// a picture must be clear of each, as 2.2 s is clear of the first event but inside the second.
bool Clear(double t, double from, double to) { return t < from - 0.1 || t > to + 0.1; }

// The main tone of a file's audio stream n (0-based), by zero crossings.
double ToneOf(const std::string& path, int n) {
    // ffmpeg decodes the track to raw mono 16-bit samples at 16 kHz, so the arithmetic below does
    // not depend on the file's own rate or channels.
    const std::string cmd = "ffmpeg -v error -i " + Quoted(path) +
                            " -map 0:a:" + std::to_string(n) +
                            " -ac 1 -ar 16000 -f s16le - 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return -1;
    // Room for four seconds; the sources made here last three. fread counts whole samples, not
    // bytes.
    std::vector<int16_t> s(16000 * 4);
    const size_t got = fread(s.data(), 2, s.size(), f);
    pclose(f);
    // Past the encoder's start-up, the crossings of one second.
    if (got < 16000 + 4000) return -1;
    // Skips the first 4000 samples (0.25 s) and measures the next 16000. Less sound than that has
    // already given -1, which is near no expected tone.
    int crossings = 0;
    // A tone changes sign twice in each period, so 440 Hz gives about 880 crossings in the second,
    // and half of that is the frequency.
    for (size_t i = 4001; i < 4000 + 16000; ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
    return crossings / 2.0;
}

// One line of ffprobe per stream: "type codec".
std::vector<std::string> StreamsOf(const std::string& path) {
    const std::string cmd =
        "ffprobe -v error -show_entries stream=codec_type,codec_name -of "
        "csv=p=0 " +
        Quoted(path) + " 2>/dev/null";
    // ffprobe's errors are discarded, so a file it cannot read gives an empty list, which then
    // fails the callers' comparisons.
    FILE* f = popen(cmd.c_str(), "r");
    std::vector<std::string> lines;
    if (!f) return lines;
    char buf[256];
    while (fgets(buf, sizeof buf, f)) {
        std::string l(buf);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        // ffprobe writes "codec_name,codec_type".
        const size_t comma = l.find(',');
        // Swaps the two fields, so that "h264,video" becomes "video h264". Lines without a comma
        // are dropped; the order of the streams is kept.
        if (comma != std::string::npos)
            lines.push_back(l.substr(comma + 1) + " " + l.substr(0, comma));
    }
    pclose(f);
    return lines;
}

// The text of a file's first subtitle stream as SubRip (or another format),
// by the ffmpeg program.
std::string SubtitleText(const std::string& path, const std::string& format = "srt") {
    const std::string cmd =
        "ffmpeg -v error -i " + Quoted(path) + " -map 0:s:0 -f " + format + " - 2>/dev/null";
    // A failure to start ffmpeg, or a file with no subtitle stream, gives an empty text. A check
    // that some words are absent therefore needs another beside it that some are present.
    FILE* f = popen(cmd.c_str(), "r");
    std::string text;
    if (!f) return text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    pclose(f);
    return text;
}

// Source makes the input, Convert runs the program on it and returns the path of its single
// output, and the helpers above read that output back. A test must check the path for empty before
// going on.
class CliSubtitles : public CliTest {
  protected:
    // A black picture (so drawn text is all there is) with a tone per audio track.
    std::string Source(const std::string& name, std::vector<double> tones = {440},
                       std::vector<std::string> subtitles = {}) {
        // Three seconds at 25 pictures a second make about 75 pictures. Picture n is at n / 25 s,
        // which is how the tests pick one by index: 25 is at 1.0 s.
        test::MediaSpec spec;
        spec.seconds = 3.0;
        spec.video = test::Video("libx264", 320, 240, 25);
        spec.video->source = "color=c=black";
        // One track per tone, in the given order, so track 2 on the command line carries tones[1].
        for (double hz : tones) {
            test::AudioSpec a = test::Audio("aac");
            a.frequency = hz;
            spec.audio.push_back(a);
        }
        // Subtitle tracks follow the order of the list as well, and the track options count them
        // from 1.
        for (const std::string& codec : subtitles) {
            test::SubtitleSpec s;
            s.codec = codec;
            spec.subtitles.push_back(s);
        }
        return test::MakeMedia(dir_.file(name), spec);
    }
    // Converts with the arguments; the one output, or empty with the failure.
    std::string Convert(const std::string& src, std::vector<std::string> args,
                        const std::string& profile = "zv.common.mp4_h264") {
        // A new folder for each run, so that the file found in it can only come from this
        // conversion.
        const std::string out = dir_.file("out-" + std::to_string(++runs_));
        // The output has the size of the sources, so the rows and columns the tests look at need
        // no scaling. The caller's arguments come after these and the source goes last.
        std::vector<std::string> all = {"convert", "--profile", profile, "--size",
                                        "320x240", "-o",        out};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(src);
        last_ = Cli(all, true);
        // A failed expectation does not stop the test from inside a helper; the empty path
        // returned below tells the caller to stop.
        EXPECT_EQ(last_.status, 0) << last_.out;
        // The folder must be known to exist before FilesIn, which throws for a missing one.
        if (last_.status != 0 || !fs::exists(out)) return {};
        const auto files = FilesIn(out);
        // No file, or more than one, also counts as a failure.
        return files.size() == 1 ? files[0] : std::string();
    }
    // Also numbers the output folders in the bad input test, which calls Cli itself.
    int runs_ = 0;
    CliRun last_;
};

TEST_F(CliSubtitles, AnSrtIsDrawnInTheLowerThirdWhileDueTheSameInEveryEncoding) {
    const std::string src = Source("black.mkv");
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The UTF-8 case must stay first, as the others are compared with it. The GBK bytes carry no
    // mark of their encoding, whereas the bom and utf16 cases start with a byte order mark.
    const Case cases[] = {
        {"utf8.srt", kSrt},
        {"gbk.srt", Encoded(kSrt, "GBK")},
        {"bom.srt", "\xEF\xBB\xBF" + std::string(kSrt)},
        {"utf16.srt", "\xFF\xFE" + Encoded(kSrt, "UTF-16LE")},
    };
    std::vector<TPicture> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const std::string srt = test::MakeTextFile(dir_.file(c.name), c.bytes);
        const std::string out = Convert(src, {"--subtitles", srt});
        ASSERT_FALSE(out.empty());
        const std::vector<TPicture> pictures = Pictures(out);
        // Allows a few of the 75 or so pictures to be lost at the ends.
        ASSERT_GE(pictures.size(), 70u);
        int due = 0;
        for (const TPicture& p : pictures) {
            // Row 160 is two thirds of the way down the 240 rows.
            const int lower = Ink(p, 160, 240), upper = Ink(p, 0, 160);
            EXPECT_EQ(upper, 0) << "t=" << p.time;
            if (Due(p.time, 0.5, 1.5) || Due(p.time, 2.0, 2.5)) {
                EXPECT_GT(lower, 40) << "t=" << p.time;
                ++due;
            } else if (Clear(p.time, 0.5, 1.5) && Clear(p.time, 2.0, 2.5)) {
                EXPECT_EQ(lower, 0) << "t=" << p.time;
            }
        }
        // Makes sure the ink checks above really ran: 0.6 to 1.4 s holds about 19 pictures and 2.1
        // to 2.4 s about 7.
        EXPECT_GE(due, 25);
        if (first.empty()) {
            first = pictures;
            continue;
        }
        // Drawn as the UTF-8 file is, picture for picture.
        ASSERT_EQ(pictures.size(), first.size());
        // The comparison is exact, so it also relies on the encoder giving the same result for the
        // same pictures on each run.
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_EQ(pictures[i].luma, first[i].luma) << "picture " << i;
    }
}

// Big5 and GBK use overlapping byte ranges, so a wrong guess could still decode, but into other
// characters. Comparing with the picture drawn from the UTF-8 file shows the difference.
TEST_F(CliSubtitles, Big5TextIsReadAsBig5) {
    const std::string src = Source("black.mkv");
    const std::string text = "1\n00:00:00,200 --> 00:00:02,800\n這個電影還沒開始，請等一會兒\n";
    const std::string big5 = Encoded(text, "BIG5");
    ASSERT_FALSE(big5.empty());
    const std::string a =
        Convert(src, {"--subtitles", test::MakeTextFile(dir_.file("u.srt"), text)});
    const std::string b =
        Convert(src, {"--subtitles", test::MakeTextFile(dir_.file("b.srt"), big5)});
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const auto pa = Pictures(a), pb = Pictures(b);
    ASSERT_EQ(pa.size(), pb.size());
    // Picture 30 is at 1.2 s, inside the event. Without this check two black pictures would pass
    // as equal.
    ASSERT_GT(Ink(pa[30], 160, 240), 40);
    EXPECT_EQ(pa[30].luma, pb[30].luma);
}

TEST_F(CliSubtitles, AStyledAssKeepsItsPlaceColourAndTheAskedSizeGrowsPlainText) {
    const std::string src = Source("black.mkv");
    // Red (BGR &H0000FF), at the top (alignment 8), large.
    const std::string ass =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n"
        "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
        "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
        "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
        "Style: Top,Noto Sans CJK SC,36,&H000000FF,&H000000FF,&H00000000,&H00000000,-1,0,0,0,100,"
        "100,0,0,1,0,0,8,10,10,10,1\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
        "Text\nDialogue: 0,0:00:00.50,0:00:02.50,Top,,0,0,0,,红色标题\n";
    const std::string out =
        Convert(src, {"--subtitles", test::MakeTextFile(dir_.file("s.ass"), ass)});
    ASSERT_FALSE(out.empty());
    const auto pictures = Pictures(out);
    ASSERT_GE(pictures.size(), 70u);
    const TPicture& p = pictures[37];  // 1.5 s
    ASSERT_TRUE(Due(p.time, 0.5, 2.5)) << p.time;
    // In cr 128 is neutral and red lies well above it. The plane is 160 wide and half as high as
    // the picture, so its rows 0 to 39 are picture rows 0 to 79.
    int red = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 160; ++x) red += p.cr[y * 160 + x] > 190;
    EXPECT_GT(red, 40);
    int redBelow = 0;
    // Rows 60 to 119 of cr are the lower half of the picture, where the text would land if its
    // alignment were lost.
    for (int y = 60; y < 120; ++y)
        for (int x = 0; x < 160; ++x) redBelow += p.cr[y * 160 + x] > 190;
    EXPECT_EQ(redBelow, 0);
    // Pure red is too dark in luma for Ink to count, so this looks for bright text, such as the
    // same line drawn in white at the bottom.
    EXPECT_EQ(Ink(p, 120, 240), 0);

    // WebVTT is drawn too.
    const std::string vtt = Convert(
        src, {"--subtitles", test::MakeTextFile(dir_.file("a.vtt"),
                                                "WEBVTT\n\n00:00.500 --> 00:02.500\n网页字幕\n")});
    ASSERT_FALSE(vtt.empty());
    EXPECT_GT(Ink(Pictures(vtt)[37], 160, 240), 40);

    // Plain text at the asked height against the file's own size.
    const std::string srt = test::MakeTextFile(dir_.file("a.srt"), kSrt);
    const std::string small = Convert(src, {"--subtitles", srt});
    const std::string large = Convert(src, {"--subtitles", srt, "--subtitle-size", "40"});
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    // Picture 25 is at 1.0 s, within the first event, so both heights are of the same line of
    // text.
    const int smallRows = InkRows(Pictures(small)[25]), largeRows = InkRows(Pictures(large)[25]);
    // The size is the line's (a CJK glyph fills a little over half of it).
    EXPECT_GT(smallRows, 5);
    // The two ranges do not meet (at most 13 rows against at least 20), so an ignored size option
    // cannot pass.
    EXPECT_LT(smallRows, 14);
    EXPECT_GE(largeRows, 20);
    EXPECT_LE(largeRows, 40);
}

TEST_F(CliSubtitles, AKeptFileIsATextTrackInMkvAndMp4) {
    const std::string src = Source("black.mkv");
    const std::string srt = test::MakeTextFile(dir_.file("gbk.srt"), Encoded(kSrt, "GBK"));
    struct Case {
        const char* profile;
        const char* codec;
    };
    // Matroska holds SubRip as it is, while MP4 needs its own timed text format, mov_text.
    for (const Case c : {Case{"zv.common.mkv", "subrip"}, Case{"zv.common.mp4_h264", "mov_text"}}) {
        SCOPED_TRACE(c.profile);
        const std::string out = Convert(src, {"--subtitles", srt, "--subtitles-keep"}, c.profile);
        ASSERT_FALSE(out.empty());
        const auto streams = StreamsOf(out);
        EXPECT_EQ(streams, (std::vector<std::string>{"video h264", "audio aac",
                                                     std::string("subtitle ") + c.codec}));
        // The file given was GBK; finding the UTF-8 words shows that the text was converted on its
        // way into the track.
        const std::string text = SubtitleText(out);
        EXPECT_NE(text.find("你好，世界"), std::string::npos) << text;
        EXPECT_NE(text.find("第二行字幕"), std::string::npos) << text;
        // Not drawn: the picture stays black.
        const auto pictures = Pictures(out);
        ASSERT_GT(pictures.size(), 30u);
        // The first event is due at 1.0 s, so text drawn by mistake would show in this picture.
        EXPECT_EQ(Ink(pictures[25], 0, 240), 0);
    }
    // ASS stays ASS in Matroska, its styles with it.
    const std::string ass = test::MakeTextFile(
        dir_.file("s.ass"),
        "[Script Info]\nScriptType: v4.00+\nPlayResY: 240\n\n[V4+ Styles]\nFormat: Name, Fontname, "
        "Fontsize, PrimaryColour, Alignment\nStyle: Top,Noto Sans CJK SC,36,&H000000FF,8\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
        "Text\nDialogue: 0,0:00:00.50,0:00:02.50,Top,,0,0,0,,红色标题\n");
    const std::string keptAss =
        Convert(src, {"--subtitles", ass, "--subtitles-keep"}, "zv.common.mkv");
    ASSERT_FALSE(keptAss.empty());
    EXPECT_EQ(StreamsOf(keptAss).back(), "subtitle ass");
    // Read back as ASS, because SubRip output would lose the style lines looked for next.
    const std::string script = SubtitleText(keptAss, "ass");
    EXPECT_NE(script.find("Style: Top,Noto Sans CJK SC,36,&H000000FF"), std::string::npos)
        << script;
    EXPECT_NE(script.find("Top,,0,0,0,,红色标题"), std::string::npos) << script;
    // A format without text subtitles says so.
    const std::string out = dir_.file("avi");
    // Runs Cli directly, since Convert expects success.
    CliRun r = Cli({"convert", "--profile", "zv.common.avi_mpeg4", "-o", out, "--subtitles", srt,
                    "--subtitles-keep", src},
                   true);
    // Status 1 is a conversion that failed; wrong options give 2, as the last test shows.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("keeps no text subtitle track"), std::string::npos) << r.out;
}

TEST_F(CliSubtitles, TheSourcesTracksAreKeptOneAllNoneOrDrawn) {
    // A file name the filter graph's syntax would otherwise split.
    const std::string src = Source("片 a:b',c[1];d.mkv", {440}, {"subrip", "ass"});
    const std::string mkv = "zv.common.mkv";
    EXPECT_EQ(
        StreamsOf(Convert(src, {"--subtitle-track", "all"}, mkv)),
        (std::vector<std::string>{"video h264", "audio aac", "subtitle subrip", "subtitle ass"}));
    // The number counts subtitle tracks alone: 2 is the ass track, although it is the fourth
    // stream of the file.
    EXPECT_EQ(StreamsOf(Convert(src, {"--subtitle-track", "2"}, mkv)),
              (std::vector<std::string>{"video h264", "audio aac", "subtitle ass"}));
    EXPECT_EQ(StreamsOf(Convert(src, {"--subtitle-track", "none"}, mkv)),
              (std::vector<std::string>{"video h264", "audio aac"}));
    // As before without a choice: the main track.
    EXPECT_EQ(StreamsOf(Convert(src, {}, mkv)).size(), 3u);

    // Drawn: events each second from 0.2 s for 0.5 s, no track kept.
    const std::string burnt = Convert(src, {"--burn-track", "1"}, mkv);
    ASSERT_FALSE(burnt.empty());
    EXPECT_EQ(StreamsOf(burnt), (std::vector<std::string>{"video h264", "audio aac"}));
    int due = 0;
    for (const TPicture& p : Pictures(burnt)) {
        // Folds the events onto one second: a picture at 1.44 s has in = 0.44, inside the event
        // from 1.2 to 1.7 s.
        const double in = std::fmod(p.time, 1.0);
        if (p.time < 2.9 && in > 0.3 && in < 0.6) {
            EXPECT_GT(Ink(p, 160, 240), 20) << "t=" << p.time;
            ++due;
        } else if (in < 0.1 || in > 0.8) {
            // Times from 0.1 to 0.3 and from 0.6 to 0.8 are too near an edge to judge, so neither
            // branch takes them.
            EXPECT_EQ(Ink(p, 0, 240), 0) << "t=" << p.time;
        }
    }
    // Each event has about seven pictures between 0.3 and 0.6 s, some 21 in the three seconds.
    EXPECT_GE(due, 10);
}

TEST_F(CliSubtitles, AClipShowsTheSubtitlesDueInItOnItsOwnClock) {
    const std::string src = Source("black.mkv");
    const std::string srt = test::MakeTextFile(dir_.file("a.srt"), kSrt);
    // From 1.8 s: the second line (2.0 to 2.5 s) is due from 0.2 to 0.7 s.
    const std::string burnt = Convert(src, {"--clip", "1.8-3", "--subtitles", srt});
    ASSERT_FALSE(burnt.empty());
    int due = 0;
    for (const TPicture& p : Pictures(burnt)) {
        if (Due(p.time, 0.2, 0.7)) {
            EXPECT_GT(Ink(p, 160, 240), 40) << "t=" << p.time;
            ++due;
        } else if (Clear(p.time, 0.2, 0.7)) {
            EXPECT_EQ(Ink(p, 0, 240), 0) << "t=" << p.time;
        }
    }
    // Between 0.3 and 0.6 s there are about seven pictures.
    EXPECT_GE(due, 5);
    // Kept: the first line, over before the clip, is left out; the output
    // starts with its pictures.
    const std::string kept =
        Convert(src, {"--clip", "1.8-3", "--subtitles", srt, "--subtitles-keep"}, "zv.common.mkv");
    ASSERT_FALSE(kept.empty());
    const std::string text = SubtitleText(kept);
    // An empty text would pass this line too; the two searches after it show that there is a
    // track.
    EXPECT_EQ(text.find("你好"), std::string::npos) << text;
    // Matches any start from 0.200 to 0.299 s, which leaves room for rounding in the container.
    EXPECT_NE(text.find("00:00:00,2"), std::string::npos) << text;
    EXPECT_NE(text.find("第二行字幕"), std::string::npos) << text;
    const auto pictures = Pictures(kept);
    ASSERT_FALSE(pictures.empty());
    EXPECT_LT(pictures[0].time, 0.1);

    // The source's own track the same way: events from 0.2 s each second
    // for 0.5 s; from 1.1 s the one of 1.2 s comes at 0.1 s, the one of
    // 0.2 s (over at 0.7 s) not at all.
    const std::string withTrack = Source("track.mkv", {440}, {"subrip"});
    const std::string cut = Convert(withTrack, {"--clip", "1.1-3"}, "zv.common.mkv");
    ASSERT_FALSE(cut.empty());
    const std::string cutText = SubtitleText(cut);
    EXPECT_EQ(cutText.find("Line 1\n"), std::string::npos) << cutText;
    EXPECT_NE(cutText.find("00:00:00,1"), std::string::npos) << cutText;
    const auto cutPictures = Pictures(cut);
    ASSERT_FALSE(cutPictures.empty());
    EXPECT_LT(cutPictures[0].time, 0.1);
}

TEST_F(CliSubtitles, APictureTrackIsDrawnScaledToTheOutputWhileDue) {
    // DVD bitmaps for a 640x480 picture: a 64x16 bar centred 8 pixels above the bottom.
    test::MediaSpec spec;
    spec.seconds = 3.0;
    spec.video = test::Video("libx264", 320, 240, 25);
    spec.video->source = "color=c=black";
    spec.audio.push_back(test::Audio("aac"));
    test::SubtitleSpec dvd;
    // The bitmaps' frame is twice the video's size each way, so their places and sizes must be
    // halved to fit the picture.
    dvd.width = 640;
    dvd.height = 480;
    spec.subtitles.push_back(dvd);
    const std::string src = test::MakeMedia(dir_.file("dvd.mkv"), spec);
    const std::string out = Convert(src, {"--burn-track", "1"}, "zv.common.mkv");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(StreamsOf(out), (std::vector<std::string>{"video h264", "audio aac"}));
    int due = 0;
    for (const TPicture& p : Pictures(out)) {
        const double in = std::fmod(p.time, 1.0);
        if (p.time < 2.9 && in > 0.3 && in < 0.6) {
            // Half the size on the 320x240 output: 32x8 at (144, 228).
            EXPECT_GT(Ink(p, 226, 238), 60) << "t=" << p.time;
            EXPECT_EQ(Ink(p, 0, 224), 0) << "t=" << p.time;
            int outside = 0;
            // Columns 0 to 135 stop eight short of the bar's left edge at 144, so a bar drawn too
            // far left or too wide is caught.
            for (int y = 224; y < 240; ++y)
                for (int x = 0; x < 136; ++x) outside += p.luma[y * p.width + x] > 120;
            EXPECT_EQ(outside, 0) << "t=" << p.time;
            ++due;
        } else if (in < 0.1 || in > 0.8) {
            EXPECT_EQ(Ink(p, 0, 240), 0) << "t=" << p.time;
        }
    }
    EXPECT_GE(due, 10);
}

TEST_F(CliSubtitles, TheChosenAudioTrackIsTheOneHeard) {
    const std::string src = Source("two tones.mkv", {440, 1000});
    const std::string first = Convert(src, {});
    // The option counts tracks from 1, ToneOf from 0: track 2 of the source becomes audio stream 0
    // of an output that holds it alone.
    const std::string second = Convert(src, {"--audio-track", "2"});
    const std::string all = Convert(src, {"--audio-track", "all"}, "zv.common.mkv");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    ASSERT_FALSE(all.empty());
    // The tones are 560 Hz apart, so a tolerance of 15 Hz cannot take one track for the other.
    EXPECT_NEAR(ToneOf(first, 0), 440, 15);
    EXPECT_NEAR(ToneOf(second, 0), 1000, 15);
    EXPECT_EQ(StreamsOf(second), (std::vector<std::string>{"video h264", "audio aac"}));
    EXPECT_EQ(StreamsOf(all), (std::vector<std::string>{"video h264", "audio aac", "audio aac"}));
    EXPECT_NEAR(ToneOf(all, 0), 440, 15);
    EXPECT_NEAR(ToneOf(all, 1), 1000, 15);
}

TEST_F(CliSubtitles, BadInputFailsThatFileWithAClearErrorAndTheOthersConvert) {
    // Has one audio and one subtitle track, so that asking for subtitle track 3 or audio track 2
    // must fail on it.
    const std::string one = Source("one.mkv", {440}, {"dvdsub"});
    const std::string two = Source("two.mkv", {440, 1000});
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* error;  // part of what is said for the failed file
    };
    const std::string binary = test::MakeRandomBytesFile(dir_.file("noise.srt"), 4096, 7);
    const Case cases[] = {
        {"missing file", {"--subtitles", dir_.file("none.srt")}, "none.srt"},
        {"empty file", {"--subtitles", test::MakeTextFile(dir_.file("empty.srt"), "")}, "empty"},
        {"binary file", {"--subtitles", binary}, "noise.srt"},
        {"text but no subtitles",
         {"--subtitles", test::MakeTextFile(dir_.file("notes.srt"), "shopping list\nmilk\n")},
         "not SRT, ASS/SSA or WebVTT"},
        {"unknown encoding",
         {"--subtitles",
          test::MakeTextFile(dir_.file("latin.srt"),
                             "1\n00:00:00,500 --> 00:00:01,000\ncaf\xE9 cr\xE8me\n")},
         "unknown text encoding"},
        {"a numbered file without events",
         {"--subtitles", test::MakeTextFile(dir_.file("bare.srt"), "1\n--> nothing\n")},
         "bare.srt"},
        {"no such subtitle track", {"--subtitle-track", "3"}, "no subtitle track 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir_.file(std::string("bad-") + std::to_string(++runs_));
        std::vector<std::string> args = {"convert", "--profile", "zv.common.mkv", "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(one);
        CliRun r = Cli(args, true);
        // Each case converts a single file, so its failure decides the status of the whole run.
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
        // Either no folder or an empty one will do. FilesIn lists hidden names too, so a partial
        // file or parts folder left behind fails here.
        EXPECT_TRUE(!fs::exists(out) || FilesIn(out).empty()) << r.out;
    }
    // Pictures that are copied cannot be drawn on.
    CliRun copied = Cli({"convert", "--profile", "zv.common.mkv_copy", "-o", dir_.file("copy"),
                         "--subtitles", test::MakeTextFile(dir_.file("c.srt"), kSrt), one},
                        true);
    EXPECT_EQ(copied.status, 1) << copied.out;
    EXPECT_NE(copied.out.find("cannot be drawn into copied pictures"), std::string::npos)
        << copied.out;
    // A track one file lacks fails that file only.
    const std::string out = dir_.file("mixed");
    CliRun r =
        Cli({"convert", "--profile", "MP4", "-o", out, "--audio-track", "2", one, two}, true);
    // One failed file makes the status 1 even though the other was converted.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("no audio track 2"), std::string::npos) << r.out;
    const auto files = FilesIn(out);
    ASSERT_EQ(files.size(), 1u) << r.out;
    EXPECT_NE(files[0].find("two_(new)_"), std::string::npos);
    // The tone shows that the second track of two.mkv was taken, not its first, which is 440 Hz.
    EXPECT_NEAR(ToneOf(files[0], 0), 1000, 15);
}

TEST_F(CliSubtitles, BadTrackOptionsAreUsageErrors) {
    const std::string src = Source("black.mkv");
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Track numbers start at 1, so 0 and -1 are refused. The word none, which --subtitle-track
    // takes, is refused for --audio-track.
    const Case cases[] = {
        {{"--subtitles-keep"}, "--subtitles-keep keeps the file of --subtitles"},
        {{"--subtitle-track", "0"}, "bad --subtitle-track '0'"},
        {{"--subtitle-track", "two"}, "bad --subtitle-track 'two'"},
        {{"--burn-track", "-1"}, "bad --burn-track '-1'"},
        {{"--audio-track", "none"}, "bad --audio-track 'none'"},
        {{"--subtitle-size", "0"}, "bad --subtitle-size '0'"},
        {{"--subtitle-track", "1", "--burn-track", "1"}, "cannot be used together"},
        {{"--subtitles", ""}, "--subtitles needs a value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"convert", "--profile", "MP4", "-o", outDir_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(src);
        CliRun r = Cli(args, true);
        // Status 2 sets a usage error apart from a failed conversion. The expected text is printed
        // with it to name the case, as the loop has no trace.
        EXPECT_EQ(r.status, 2) << c.error << ": " << r.out;
        EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
        // The options are refused before any output folder is made. The cases share this folder
        // name, which SetUp chooses without creating it, so one case that made it would fail the
        // later ones as well.
        EXPECT_FALSE(fs::exists(outDir_));
    }
}

}  // namespace
}  // namespace zv
