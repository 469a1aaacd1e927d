// A DVD rip (MPEG-2, AC-3 and a VobSub picture track in Matroska) converts
// with each shipped profile's default settings: video and audio where the
// profile makes them, and the subtitles kept where the container holds
// picture subtitles.

#include <filesystem>
#include <set>

#include "encoder/encoder.h"
#include "item/media_item.h"
#include "probe/probe.h"
#include "profiles/data_adapter.h"
#include "run/run_fixture.h"
#include "runtime/ffapi.h"
#include "support/shipped.h"

namespace zv::test {
namespace {

constexpr double kRipSeconds = 0.6;

// One rip for the whole suite: it costs more than a conversion.
const std::string& RipFile() {
    static TempDir* dir = new TempDir;
    static const std::string path = MakeMedia(dir->file("dvd rip.mkv"), DvdRip(kRipSeconds));
    return path;
}

class DvdRip : public ParamConversionTest<std::string> {};

TEST_P(DvdRip, ConvertsWithTheProfile) {
    const TProfile* profile = FindShippedProfile(GetParam());
    ASSERT_NE(profile, nullptr);
    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(RipFile())) << probe.LastErrMsg();
    TMediaItem item;
    item.OutputDir = dir_.path();
    item.FillFromProbe(&probe);
    item.ApplyProfile(profile);
    // Small pictures keep the run short; the container and codecs are the profile's.
    TInputOptions in = item.InputOptions();
    TOutputOptions out = item.OutputOptions();

    TFFEncoder enc;
    TTerminateInfo result;
    ASSERT_NO_FATAL_FAILURE(RunTaskAlone(enc, in, out, result));
    ASSERT_FALSE(result.Exception) << result.ExceptionMsg;
    ASSERT_TRUE(result.Finished);

    Probed p = FFProbe(out.FileName);
    ASSERT_TRUE(p.ok) << out.FileName;
    if (item.Info().VideoSettings) {
        EXPECT_NE(p.Find("video"), nullptr);
    }
    if (item.Info().AudioSettings) {
        EXPECT_NE(p.Find("audio"), nullptr);
    }
    const AVOutputFormat* muxer = ff::av_guess_format(nullptr, out.FileName.c_str(), nullptr);
    ASSERT_NE(muxer, nullptr);
    const bool holdsPictures =
        ff::avformat_query_codec(muxer, AV_CODEC_ID_DVD_SUBTITLE, FF_COMPLIANCE_NORMAL) == 1;
    const bool wantsSubtitles =
        item.Info().VideoSettings && muxer->subtitle_codec != AV_CODEC_ID_NONE;
    const ProbedStream* s = p.Find("subtitle");
    if (wantsSubtitles && holdsPictures) {
        ASSERT_NE(s, nullptr) << muxer->name << " holds picture subtitles";
        EXPECT_EQ(s->codec, "dvd_subtitle");
    } else if (!holdsPictures) {
        EXPECT_EQ(s, nullptr) << muxer->name;
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedProfiles, DvdRip, ::testing::ValuesIn(ShippedProfileIds()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return TestNamePart(info.param) + "_" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace zv::test
