// The output's shape from the source and the profile: sizes in the source's
// orientation, scaling modes as filters, frame rates the device plays, the
// level limits, and when the source's own streams are copied.

#include "item/profile_fit.h"

#include <gtest/gtest.h>

#include "item/media_item.h"
#include "item/output_frame.h"
#include "profiles/entities.h"
#include "support/media.h"

namespace zv {
namespace {

// One row of the table: the source's stored size and pixel aspect (1 is square), the profile's
// three texts, and the size and filter text expected back.
struct ShapeCase {
    int w, h;
    double sar;
    std::string size, zoom, aspect;
    int outW, outH;
    std::string filters;  // "" for none
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside ShapeCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.w << "x" << c.h << " sar " << c.sar << " " << c.size << " " << c.zoom << " "
        << c.aspect;
}

class Shape : public ::testing::TestWithParam<ShapeCase> {
  protected:
    void SetUp() override { test::LoadLibraries(); }
};

TEST_P(Shape, GivesTheSizeAndFilters) {
    const ShapeCase& c = GetParam();
    TShapeRequest r;
    r.Width = c.w;
    r.Height = c.h;
    r.Sar = c.sar;
    r.Size = c.size;
    r.Zoom = c.zoom;
    r.Aspect = c.aspect;
    TShape s = ShapePicture(r);
    EXPECT_EQ(s.Width, c.outW);
    EXPECT_EQ(s.Height, c.outH);
    EXPECT_EQ(s.Filters, c.filters);
}

// Proportions are those of the displayed picture, and results are even. In the device box 720x576
// at 64:45 shows as 1024x576. Letterboxing 1920x1080 on 1080x1920 needs 607.5 lines, taken as 608,
// with bars of (1920 - 608) / 2 = 656. Cropping scales to 3413.3 columns, taken as 3414, and cuts
// at 1166, the even number below (3414 - 1080) / 2 = 1167. On the 4:3 frame a pixel is (4/3) /
// (720/576) = 16/15, so the picture shows 768 wide and takes 768 * 9 / 16 = 432 lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, Shape,
    ::testing::Values(
        // The source's own size; odd sizes rounded to even.
        ShapeCase{1920, 1080, 1, "ignore_me", "letterbox", "", 1920, 1080, ""},
        ShapeCase{853, 481, 1, "ignore_me", "fit", "", 854, 482, ""},
        ShapeCase{720, 576, 64.0 / 45, "ignore_me", "fit", "", 720, 576, ""},
        // A device box in the source's orientation, never enlarged.
        ShapeCase{720, 1280, 1, "1920x1080", "fit", "", 720, 1280, ""},
        ShapeCase{2160, 3840, 1, "1920x1080", "fit", "", 1080, 1920, ""},
        ShapeCase{3840, 2160, 1, "1920x1080", "fit", "", 1920, 1080, ""},
        ShapeCase{720, 576, 64.0 / 45, "1920x1080", "fit", "", 1024, 576, ""},
        ShapeCase{1920, 1080, 1, "640x480", "fit", "", 640, 360, ""},
        ShapeCase{1080, 1920, 1, "640x480", "fit", "", 360, 640, ""},
        // A fixed size: stretched by the engine's scaler, or fitted with bars, or filled.
        ShapeCase{640, 480, 1, "1280x720", "stretch", "", 1280, 720, ""},
        ShapeCase{640, 480, 1, "1280x720", "letterbox", "", 1280, 720,
                  "scale=960:720,setsar=1/1,pad=1280:720:160:0:black"},
        ShapeCase{1920, 1080, 1, "1080x1920", "letterbox", "", 1080, 1920,
                  "scale=1080:608,setsar=1/1,pad=1080:1920:0:656:black"},
        ShapeCase{1920, 1080, 1, "1080x1920", "crop", "", 1080, 1920,
                  "scale=3414:1920,setsar=1/1,crop=1080:1920:1166:0"},
        ShapeCase{1280, 720, 1, "1280x720", "letterbox", "", 1280, 720,
                  "scale=1280:720,setsar=1/1"},
        // A 16:9 source on a 4:3 DVD frame: the frame's pixels are 16:15.
        ShapeCase{1920, 1080, 1, "720x576", "letterbox", "4:3", 720, 576,
                  "scale=720:432,setsar=16/15,pad=720:576:0:72:black"}));

// Halving doubles the denominator and keeps the numerator, so 60000/1001 becomes 60000/2002
// without rounding. The step repeats: 120 under a limit of 30 passes 120/2 and ends at 120/4.
TEST(FrameRate, HalvedUntilTheDeviceAndTheLevelTakeIt) {
    struct Case {
        int num, den;
        double max;
        long mbps, mbs;
        bool changed;
        int outNum, outDen;
    };
    // A limit of 0 does not apply, and a rate equal to the limit is kept. In the block rows 8160 *
    // 60 = 489600 is over 245760 but under 522240, while 8160 * 30 = 244800 fits the lower one.
    const Case cases[] = {
        {60, 1, 60, 0, 0, false, 60, 1},
        {60, 1, 30, 0, 0, true, 60, 2},
        {60000, 1001, 30, 0, 0, true, 60000, 2002},
        {120, 1, 30, 0, 0, true, 120, 4},
        // 1080p is 8160 blocks: level 4.1 (245760 a second) takes 30, 4.2 takes 60.
        {60, 1, 60, 245760, 8160, true, 60, 2},
        {60, 1, 60, 522240, 8160, false, 60, 1},
        {25, 1, 0, 0, 0, false, 25, 1},
    };
    test::LoadLibraries();
    for (const Case& c : cases) {
        // CapFrameRate writes the new rate into its first two arguments, so the const row is
        // copied first.
        int n = c.num, d = c.den;
        EXPECT_EQ(CapFrameRate(n, d, c.max, c.mbps, c.mbs), c.changed) << c.num << "/" << c.den;
        EXPECT_EQ(n, c.outNum);
        EXPECT_EQ(d, c.outDen);
    }
}

TEST(Levels, KnowTheH264AndH265Limits) {
    long fs = 0, mbps = 0;
    EXPECT_TRUE(LevelLimits("libx264", "4.1", fs, mbps));
    EXPECT_EQ(fs, 8192);
    EXPECT_EQ(mbps, 245760);
    EXPECT_TRUE(LevelLimits("libx264", "3.0", fs, mbps));
    EXPECT_EQ(fs, 1620);
    EXPECT_TRUE(LevelLimits("libx265", "5.1", fs, mbps));
    // The H.265 limit counts luma samples. Divided by the 256 of a 16x16 block it is 34816, in the
    // same unit as the H.264 values.
    EXPECT_EQ(fs, 8912896 / 256);
    EXPECT_FALSE(LevelLimits("libx264", "9.9", fs, mbps));
    EXPECT_FALSE(LevelLimits("mpeg4", "3.0", fs, mbps));
}

// An item with one device-like video setting, without a probe.
class ShapedRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        test::LoadLibraries();
        profile_.Name = "Phone";
        profile_.ExtName = "mp4";
        auto v = std::make_unique<TVideoCodc>();
        v->Name = "H.264";
        v->Codec = "libx264";
        v->Size = "1920x1080";
        v->Bitrate = "4000K";
        v->FrameRate = "ignore_me";
        v->Zoom = "fit";
        v->DefAspect = "ignore_me";
        v->PixFmt = "yuv420p";
        v->CodecProfile = "high";
        v->Level = "4.1";
        v->MaxFrameRate = "60";
        // The setting is moved away here, so its fields have to be filled before this line, and
        // the list before ApplyProfile.
        profile_.VideoCodecs.push_back(std::move(v));
        profile_.DefVideoCodec = "H.264";
        item_.OutputDir = "/tmp";
        item_.ApplyProfile(&profile_);
        item_.Info().SourceName = "clip.mp4";
    }
    // Declared before item_ and so destroyed after it: the pointer given to ApplyProfile stays
    // good for the item's whole life.
    TProfile profile_;
    TMediaItem item_;
};

TEST_F(ShapedRecord, CarriesWhatTheDeviceDecodesToTheRecord) {
    const TMediaInfo& m = item_.Info();
    EXPECT_EQ(m.PixFmt, "yuv420p");
    EXPECT_EQ(m.CodecProfile, "high");
    EXPECT_EQ(m.CodecLevel, "4.1");
    EXPECT_EQ(m.Aspect, "ignore_me");  // the codec file's default aspect

    // Sets the source size by hand, in place of a probe. The box turns to 1080x1920 for a portrait
    // source, and this picture already fits inside it.
    item_.Info().VideoSizeText = "720x1280";
    TOutputOptions o = item_.OutputOptions();
    EXPECT_EQ(o.PixelFormat, "yuv420p");
    EXPECT_EQ(o.VideoProfile, "high");
    EXPECT_EQ(o.VideoLevel, "4.1");
    EXPECT_EQ(o.FrameSize, "720x1280");  // portrait stays portrait
    // Reduced from 720:1280, as the record's own aspect is the ignore_me text.
    EXPECT_EQ(o.FrameAspectRatio, "9:16");
    EXPECT_EQ(o.VideoFilters, "");
    // Without a known source rate the fixed rate of the H.264 rule stays.
    EXPECT_EQ(o.FrameRate, "30");

    item_.Info().VideoSizeText = "3840x2160";
    o = item_.OutputOptions();
    EXPECT_EQ(o.FrameSize, "1920x1080");

    item_.Info().Zoom = "letterbox";
    // At 1080 lines a 4:3 picture is 1440 wide, which leaves (1920 - 1440) / 2 = 240 for each bar.
    item_.Info().VideoSizeText = "640x480";
    o = item_.OutputOptions();
    EXPECT_EQ(o.FrameSize, "");  // the filters scale; the engine's scaler stays out
    EXPECT_EQ(o.VideoFilters, "scale=1440:1080,setsar=1/1,pad=1920:1080:240:0:black");
}

TEST_F(ShapedRecord, TheEditorsFrameIsTheRecordsShapeForEveryChromaLayout) {
    // An odd height the 4:2:2, 4:4:4 and 4:1:1 layouts keep and 4:2:0 rounds.
    TSourceFacts src;
    src.Width = 1280;
    src.Height = 722;
    TMediaInfo& m = item_.Info();
    // Exactly half of 1280x722, so fitting by proportion keeps 361 and the chroma layout alone
    // decides about the odd line.
    m.FrameSize = "640x361";
    for (const char* fmt : {"yuv420p", "yuv422p", "yuv444p", "yuv411p"}) {
        m.PixFmt = fmt;
        TOutputOptions o;
        TShape shaped;
        ShapeOutput(m, src, o, &shaped);
        const TOutputFrame f = OutputFrameOf(m, src, 0, 0, 0, 0);
        // Keeps two empty frames from passing as equal.
        ASSERT_GT(shaped.Width, 0) << fmt;
        EXPECT_EQ(f.Width, shaped.Width) << fmt;
        EXPECT_EQ(f.Height, shaped.Height) << fmt;
    }
}

TEST_F(ShapedRecord, ProfileAndLevelBecomeTheEncodersOptions) {
    using TOpts = std::vector<std::pair<std::string, std::string>>;
    // libx264 gets the level without its dot, libx265 gets it unchanged inside x265-params. The
    // outer parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(ProfileLevelOptions("libx264", "high", "4.1"),
              (TOpts{{"profile", "high"}, {"level", "41"}}));
    EXPECT_EQ(ProfileLevelOptions("libx264", "baseline", "3.0"),
              (TOpts{{"profile", "baseline"}, {"level", "30"}}));
    EXPECT_EQ(ProfileLevelOptions("libx265", "main", "5.1"),
              (TOpts{{"profile", "main"}, {"x265-params", "level-idc=5.1"}}));
    EXPECT_EQ(ProfileLevelOptions("mpeg4", "", "3.0"), TOpts{});
    EXPECT_EQ(ProfileLevelOptions("libx264", "", ""), TOpts{});
}

}  // namespace
}  // namespace zv
