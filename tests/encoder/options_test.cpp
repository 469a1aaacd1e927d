// The option records, their lines and the default list, without a task.

#include "encoder/options.h"

#include <ctime>

#include <gtest/gtest.h>

namespace zv {
namespace {

// The fields set before each reset hold values other than the initial ones, so a reset that
// skipped them would show.
TEST(OptionRecords, StartWithTheirInitialValues) {
    TInputOptions in;
    in.FileName = "x";
    in.ProgramId = 7;
    ResetInputOptions(in);
    EXPECT_EQ(in.FileName, "");
    EXPECT_EQ(in.StartTime, kNoTimeValue);
    EXPECT_EQ(in.ProgramId, -1);

    TOutputOptions out;
    out.VideoBitrate = 5;
    out.Target = 3;
    out.Metadata.Year = 2000;
    ResetOutputOptions(out);
    EXPECT_EQ(out.VideoBitrate, -1);
    EXPECT_EQ(out.PacketSize, -1);
    EXPECT_FLOAT_EQ(out.MuxDelay, -1.0f);
    EXPECT_FLOAT_EQ(out.MuxPreload, -1.0f);
    EXPECT_EQ(out.AudioVolume, -1);
    EXPECT_EQ(out.AudioSync, 0);
    EXPECT_EQ(out.VideoSync, -1);
    EXPECT_EQ(out.StartTime, kNoTimeValue);
    EXPECT_EQ(out.Duration, kNoTimeValue);
    EXPECT_EQ(out.Target, 0);
    EXPECT_EQ(out.TargetNorm, 0);
    EXPECT_EQ(out.TargetDefaultNorm, 1);
    EXPECT_EQ(out.BitmapBits, 24);
    EXPECT_FALSE(out.VideoOutputHook);
    EXPECT_DOUBLE_EQ(out.Metadata.Timestamp, -1.0);
    EXPECT_EQ(out.Metadata.Year, -1);
    EXPECT_EQ(out.Metadata.Track, -1);
}

// Lines end at a literal <CRLF>, at CR LF, or at a CR or LF alone, and a closing line end adds no
// empty line. Names lose leading blanks and become lower case while values keep their case. Only
// the first = separates, so y=a=b gives the name y and the value a=b.
TEST(OptionLines, SplitLikeTheEngine) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> lines;
    };
    const Case cases[] = {
        {"b=800000<CRLF>ar=22050", {{"b", "800000"}, {"ar", "22050"}}},
        {"  AB=96K\r\nVf=Scale=1:2\n", {{"ab", "96K"}, {"vf", "Scale=1:2"}}},
        {"a=1\rb=2", {{"a", "1"}, {"b", "2"}}},
        {"newaudio", {{"newaudio", ""}}},
        {"x=<CRLF>y=a=b", {{"x", ""}, {"y", "a=b"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        auto got = SplitOptionLines(c.text);
        // The sizes must agree before the loop, which indexes both lists with the same i.
        ASSERT_EQ(got.size(), c.lines.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Name, c.lines[i].first) << c.text;
            EXPECT_EQ(got[i].Value, c.lines[i].second) << c.text;
        }
    }
}

// With acodec=mp2 and later acodec=aac, three calls of Take give mp2, aac and mp2: each line is
// handed out once, then the default answers every further call.
TEST(DefaultList, FirstLineBecomesDefaultAndLaterStreamsConsumeInOrder) {
    TOutputOptions o;
    o.ExtOptions = "acodec=mp2<CRLF>newaudio=<CRLF>acodec=aac<CRLF>newaudio=";
    TDefaultList d = TDefaultList::Build(o);
    std::string v;
    ASSERT_TRUE(d.Default("acodec", v));
    EXPECT_EQ(v, "mp2");
    EXPECT_EQ(d.Take("acodec"), "mp2");
    EXPECT_EQ(d.Take("acodec"), "aac");
    // Nothing left of that name: the default again.
    EXPECT_EQ(d.Take("acodec"), "mp2");
    // A name with neither a line nor a default gives an empty string rather than an error.
    EXPECT_EQ(d.Take("apre"), "");
}

// Values from the record are entered first, under def_ names, and decide what Default answers. The
// lines of the same name stay behind them as plain entries, so vcodec has both mpeg4 as default
// and libx264 as a line.
TEST(DefaultList, RecordFieldWinsOverLines) {
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.FrameSize = "320x240";
    o.ExtOptions = "vcodec=libx264<CRLF>s=160x120<CRLF>vcodec=<CRLF>ab=1";
    TDefaultList d = TDefaultList::Build(o);
    std::string v;
    ASSERT_TRUE(d.Default("vcodec", v));
    EXPECT_EQ(v, "mpeg4");
    ASSERT_TRUE(d.Default("s", v));
    EXPECT_EQ(v, "320x240");
    EXPECT_FALSE(d.Default("acodec", v));
    // Empty values and names outside the list make no entry.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"def_vcodec", "mpeg4"}, {"def_s", "320x240"}, {"vcodec", "libx264"}, {"s", "160x120"}};
    EXPECT_EQ(d.Entries(), want);
}

// The alias is replaced when the list is built, whatever its case, so only vf can be asked for
// afterwards and vfilters finds nothing. The value scale=80:60 keeps its own equals sign.
TEST(DefaultList, VfiltersCountsAsVf) {
    TOutputOptions o;
    o.ExtOptions = "vfilters=scale=80:60<CRLF>newvideo=<CRLF>VFILTERS=hflip";
    TDefaultList d = TDefaultList::Build(o);
    std::string v;
    ASSERT_TRUE(d.Default("vf", v));
    EXPECT_EQ(v, "scale=80:60");
    EXPECT_FALSE(d.Default("vfilters", v));
    EXPECT_EQ(d.Take("vf"), "scale=80:60");
    EXPECT_EQ(d.Take("vf"), "hflip");
}

// Each row feeds three independent functions. Values out of range don't fail: targets 0 and 4 give
// an empty name, norms 7 and -1 give auto, and a fallback other than 1 gives ntsc, as 0, 2 and 5
// show.
TEST(Target, NamesAndNorms) {
    const struct {
        int target, norm, fallback;
        const char *name, *normText, *fallbackText;
    } cases[] = {
        {1, 1, 1, "vcd", "pal", "pal"},   {2, 0, 2, "svcd", "auto", "ntsc"},
        {3, 2, 0, "dvd", "ntsc", "ntsc"}, {0, 7, 1, "", "auto", "pal"},
        {4, -1, 5, "", "auto", "ntsc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TargetName(c.target), c.name) << c.target;
        EXPECT_EQ(TargetNormName(c.norm), c.normText) << c.norm;
        EXPECT_EQ(TargetFallbackNormName(c.fallback), c.fallbackText) << c.fallback;
    }
}

TEST(Timestamp, DateTimeBecomesUnixSeconds) {
    // tzset fills the global timezone, the seconds west of UTC, which the expected values add to
    // get from local time to UTC. Day 25569 is 1970-01-01, so the .5 is half a day, 43200 seconds.
    tzset();
    // Noon of 1970-01-01 local standard time.
    EXPECT_EQ(DateTimeToUnixSeconds(25569.5), 43200 + static_cast<int64_t>(timezone));
    EXPECT_EQ(DateTimeToUnixSeconds(25570.0), 86400 + static_cast<int64_t>(timezone));
    // Zero stands for the present moment. The clock is read before and after the call because the
    // second may change in between.
    int64_t before = std::time(nullptr);
    int64_t now = DateTimeToUnixSeconds(0);
    int64_t after = std::time(nullptr);
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

}  // namespace
}  // namespace zv
