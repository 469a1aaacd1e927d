// Every profile of the shipped catalog converts a short clip: with its
// default entries, and with each of its other video and audio entries. Then
// the defaults of every profile with pictures take the sources phones and
// discs give: a 10-bit HEVC clip, a 4:4:4 clip, a portrait 9:16 clip and an
// anamorphic 16:9 DVD-size clip, a phone's portrait clip stored sideways with
// a display matrix, and a 10-bit HLG (HDR) clip. The output is checked with the probe:
// container, codecs, pixel format, codec profile and level, size, display
// aspect, frame rate and duration. Last, the scaling modes on a decoded frame.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "encoder/encoder.h"
#include "item/batch.h"
#include "item/media_item.h"
#include "item/profile_fit.h"
#include "probe/probe.h"
#include "profiles/data_adapter.h"
#include "runtime/display_matrix.h"
#include "runtime/ffapi.h"
#include "runtime/hdr_colour.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "support/media.h"
#include "support/shipped.h"

namespace zv {
namespace {

// At 25 frames a second this gives the plain clip 15 pictures, few enough for the many
// conversions, and still well above the 0.2 second tolerance of the duration check in
// ConvertAndCheck.
constexpr double kClipSeconds = 0.6;
constexpr double kShortSeconds = 0.4;  // the extra sources: many profiles each

// The sources every profile with pictures takes besides the plain one.
enum class TSource { Plain, Hevc10, Yuv444, Portrait, Dvd169, Rotated, Hlg };

// The table is indexed by the enum's value, so its order must follow TSource: a new source goes at
// the same place in both. A value past the end gives "?" instead of reading outside the table.
const char* SourceName(TSource s) {
    static const char* const names[] = {"plain",  "hevc10",  "yuv444", "portrait",
                                        "dvd169", "rotated", "hlg"};
    const auto i = static_cast<size_t>(s);
    return i < std::size(names) ? names[i] : "?";
}

// One conversion to run. Empty entry names mean that the profile's own defaults stay in force, and
// the label becomes the last part of the googletest name.
struct Case {
    std::string profileId;
    std::string video;  // entry name; empty: the profile's default
    std::string audio;
    TSource source = TSource::Plain;
    std::string label;
};

// Googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Case; without it a failure would show the parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.profileId << " video=" << (c.video.empty() ? "(default)" : c.video)
        << " audio=" << (c.audio.empty() ? "(default)" : c.audio)
        << " source=" << SourceName(c.source);
}

// Runs while googletest registers the suites, before any test body. Entries are varied one at a
// time, not crossed: a profile with 3 video and 2 audio entries, defaults among them, gives 1 + 2
// + 1 = 4 plain cases. With extraSources set, a profile that has video entries gives six cases
// instead, all with its default entries.
std::vector<Case> Cases(bool extraSources) {
    std::vector<Case> cases;
    // Googletest refuses duplicate parameter names, and different names can become equal once
    // TestNamePart has reworked them. The set remembers each label used, and a clash gets
    // underscores appended until the insert succeeds.
    std::set<std::string> labels;
    auto add = [&](const TProfile& p, const std::string& v, const std::string& a, TSource s) {
        std::string label = test::TestNamePart(p.UniqueId);
        if (!v.empty()) label += "__v_" + test::TestNamePart(v);
        if (!a.empty()) label += "__a_" + test::TestNamePart(a);
        if (s != TSource::Plain) label += std::string("__") + SourceName(s);
        while (!labels.insert(label).second) label += "_";
        cases.push_back({p.UniqueId, v, a, s, label});
    };
    // No test is running yet that could catch an exception from the catalog. It is turned into a
    // recorded failure, and the cases gathered up to then are still returned.
    try {
        for (const auto& c : test::ShippedCatalog().General().Catalogs) {
            for (const auto& p : c.Adp->Profiles) {
                if (extraSources) {
                    // The extra sources differ mainly in their pictures, so a profile without
                    // video entries would learn little from them.
                    if (p->VideoCodecs.empty()) continue;
                    for (TSource s : {TSource::Hevc10, TSource::Yuv444, TSource::Portrait,
                                      TSource::Dvd169, TSource::Rotated, TSource::Hlg})
                        add(*p, "", "", s);
                    continue;
                }
                add(*p, "", "", TSource::Plain);
                // The default entry is left out because the case added just before already covers
                // it; the audio stays at its default, so a failure points to the video entry.
                for (const auto& v : p->VideoCodecs)
                    if (v->Name != p->DefVideoCodec) add(*p, v->Name, "", TSource::Plain);
                for (const auto& a : p->AudioCodecs)
                    if (a->Name != p->DefAudioCodec) add(*p, "", a->Name, TSource::Plain);
            }
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "catalog: " << e.what();
    }
    return cases;
}

// The demuxer names that stand for the muxer a file extension chooses.
bool SameContainer(const std::string& muxer, const std::string& demuxers) {
    // The left name is a muxer's and the right one is a single name from the demuxer's list.
    // Reading an MP4-family file gives "mov,mp4,m4a,3gp,3g2,mj2", so "ipod" is looked up there as
    // "m4a".
    static const std::pair<const char*, const char*> kAliases[] = {
        {"ipod", "m4a"}, {"psp", "mp4"},  {"vcd", "mpeg"},        {"svcd", "mpeg"},
        {"dvd", "mpeg"}, {"vob", "mpeg"}, {"mpeg1video", "mpeg"}, {"mpeg2video", "mpeg"},
        {"oga", "ogg"},  {"ogv", "ogg"},  {"opus", "ogg"},        {"spx", "ogg"},
        {"mp2", "mp3"},  {"f4v", "mp4"},  {"ismv", "mp4"},        {"mov", "mov"},
    };
    // A muxer without an alias is searched for under its own name. The loop compares with muxer,
    // not with want, so one alias never leads on to another.
    std::string want = muxer;
    for (auto [from, to] : kAliases)
        if (muxer == from) want = to;
    // The list is split at commas and whole names are compared, so a short name cannot match
    // inside a longer one.
    std::stringstream ss(demuxers);
    for (std::string name; std::getline(ss, name, ',');)
        if (name == want) return true;
    return false;
}

// Writes the clip for one source into the test's directory and returns its path. The length chosen
// here has to agree with the one the test hands to ConvertAndCheck, which compares the output's
// duration with it.
std::string MakeSource(const test::TempDir& dir, TSource s) {
    test::MediaSpec spec;
    spec.seconds = s == TSource::Plain ? kClipSeconds : kShortSeconds;
    spec.audio.push_back(test::Audio("aac", 44100, 2));
    switch (s) {
        case TSource::Plain:
            // The file name has a space in it on purpose of coverage: each plain conversion also
            // takes a path with a space through the probe and the encoder.
            spec.video = test::Video("libx264", 320, 240, 25);
            return test::MakeMedia(dir.file("source clip.mp4"), spec);
        case TSource::Hevc10:
            // A phone's HDR-era clip: 10-bit HEVC at 60 frames a second.
            spec.video = test::Video("libx265", 320, 180, 60, "yuv420p10le");
            spec.video->options["x265-params"] = "log-level=error";
            spec.video->options["preset"] = "ultrafast";
            return test::MakeMedia(dir.file("hevc10.mp4"), spec);
        case TSource::Yuv444:
            spec.video = test::Video("libx264", 320, 240, 25, "yuv444p");
            return test::MakeMedia(dir.file("yuv444.mp4"), spec);
        case TSource::Portrait:
            spec.video = test::Video("libx264", 180, 320, 30);
            return test::MakeMedia(dir.file("portrait.mp4"), spec);
        case TSource::Dvd169:
            // 720x576 shown as 16:9.
            spec.video = test::Video("mpeg2video", 720, 576, 25);
            // The pixel shape makes the picture wide: 720 / 576 is 1.25, and 1.25 * 64 / 45 is
            // 1.778, which is 16:9.
            spec.video->sarNum = 64;
            spec.video->sarDen = 45;
            // Drops the AAC track added for all sources above, so that the program stream holds
            // the MP2 track alone.
            spec.audio.clear();
            spec.audio.push_back(test::Audio("mp2", 48000, 2));
            return test::MakeMedia(dir.file("dvd.mpg"), spec);
        case TSource::Rotated:
            // Stored 320x180, shown as 180x320.
            spec.video = test::Video("libx264", 320, 180, 30);
            spec.video->rotation = 90;
            return test::MakeMedia(dir.file("rotated.mp4"), spec);
        case TSource::Hlg:
            spec.video = test::HdrVideo(AVCOL_TRC_ARIB_STD_B67, 320, 180, 30);
            return test::MakeMedia(dir.file("hlg.mp4"), spec);
    }
    // Every enumerator returns inside the switch, so this is reached only by a value outside the
    // enum.
    return {};
}

double StreamSar(AVFormatContext* ctx, AVStream* st) {
    // An unknown pixel shape comes back with a zero in it. It counts as square pixels, which also
    // keeps the division away from a zero denominator.
    AVRational sar = ff::av_guess_sample_aspect_ratio(ctx, st, nullptr);
    return sar.num > 0 && sar.den > 0 ? double(sar.num) / sar.den : 1.0;
}

// The profile name the library gives for the catalog's codec profile.
bool ProfileMatches(const std::string& wanted, const char* got) {
    // A null name becomes an empty string, which matches nothing. A wanted name that is not listed
    // here fails too, so a new codec profile in the catalog needs its own line.
    std::string g = got ? got : "";
    // The constrained form is a subset of Baseline, and the library reports it under its own name,
    // so both are accepted.
    if (wanted == "baseline") return g == "Baseline" || g == "Constrained Baseline";
    if (wanted == "main") return g == "Main";
    if (wanted == "high") return g == "High";
    if (wanted == "main10") return g == "Main 10";
    return false;
}

// Converts `source` with the case's profile and checks what the probe reads back.
void ConvertAndCheck(const Case& c, const std::string& source, const std::string& outDir,
                     double seconds, TSource kind) {
    // An ASSERT leaves only the function it stands in, which must return void. The caller
    // therefore does nothing after this call that would depend on its success.
    const TProfile* profile = test::FindShippedProfile(c.profileId);
    ASSERT_NE(profile, nullptr) << c.profileId;

    // The order matters from here on: the item is filled from the source, then the profile is
    // applied, then single entries are chosen over its defaults, and only then are the options
    // read. The probe stays open because ReadSourceFacts needs it after the item is set up.
    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(source)) << probe.LastErrMsg();
    TMediaItem item;
    item.OutputDir = outDir;
    item.FillFromProbe(&probe);
    item.ApplyProfile(profile);
    if (!c.video.empty()) {
        ASSERT_TRUE(item.ChooseVideoSetting(c.video));
    }
    if (!c.audio.empty()) {
        ASSERT_TRUE(item.ChooseAudioSetting(c.audio));
    }
    // These facts describe the source and are the reference for copied streams, size, shape and
    // orientation further down.
    const TSourceFacts src = ReadSourceFacts(&probe, item.Info().VideoSizeText);

    TInputOptions in = item.InputOptions();
    TOutputOptions out = item.OutputOptions();
    TFFEncoder enc;
    TTerminateInfo result;
    // A fatal failure inside the helper would return only from the helper. The wrapper stops this
    // function as well, before an unfilled result is read.
    ASSERT_NO_FATAL_FAILURE(test::RunTaskAlone(enc, in, out, result));
    ASSERT_TRUE(result.Finished) << result.ExceptionMsg;
    ASSERT_FALSE(result.Exception) << result.ExceptionMsg;
    // A whole source is not said to have ended early.
    ASSERT_NE(enc.Task(0), nullptr);
    // All four times are in microseconds. The check is one-sided: it limits how much shorter the
    // output may be, by a slack worked out from one picture and one frame of sound. An output that
    // is too long is caught by the duration check at the end.
    const int64_t expected = item.SourceDuration();
    const int64_t made = enc.Task(0)->OutputDuration();
    const int64_t picture = enc.Task(0)->OutputPictureTime();
    const int64_t sound = enc.Task(0)->OutputSoundFrameTime();
    EXPECT_LE(expected - made, LengthSlack(expected, picture, sound))
        << "output " << made << " µs of " << expected << " µs, one picture " << picture
        << " µs, a frame of sound " << sound << " µs";

    // A second decoder reads the finished file, so the checks below rest on what was written and
    // not on what the encoder was asked for.
    TFFDecoder check;
    ASSERT_TRUE(check.OpenMedia(out.FileName)) << check.LastErrMsg();
    AVFormatContext* ctx = check.FormatContext();
    // The muxer is looked up by the file name alone, so its name follows from the extension.
    const AVOutputFormat* muxer = ff::av_guess_format(nullptr, out.FileName.c_str(), nullptr);
    ASSERT_NE(muxer, nullptr);
    EXPECT_TRUE(SameContainer(muxer->name, ctx->iformat->name))
        << "muxer " << muxer->name << ", read back as " << ctx->iformat->name;

    // The settings pointers say which streams to expect: a null one means that the output must not
    // have that kind of stream.
    const TMediaInfo& m = item.Info();
    const TVideoCodc* v = m.VideoSettings;
    const TAudioCodc* a = m.AudioSettings;
    AVStream* vs = nullptr;
    AVStream* as = nullptr;
    // Keeps the first stream of each kind and ignores later ones; a pointer left null means there
    // is none.
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !vs) vs = st;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !as) as = st;
    }
    if (v) {
        ASSERT_NE(vs, nullptr) << "no video stream";
        const AVCodecParameters* par = vs->codecpar;
        // A copied stream keeps the source's encoding, so the profile's pixel format, codec
        // profile and level are not demanded of it.
        const bool copied = out.VideoCodec == "copy";
        if (copied) {
            EXPECT_EQ(ff::avcodec_get_name(par->codec_id), src.VideoCodec) << "copied video";
        } else if (!out.VideoCodec.empty()) {
            // An emptied encoder name leaves the container's own choice.
            const AVCodec* want = ff::avcodec_find_encoder_by_name(out.VideoCodec.c_str());
            // Codec ids are compared because encoder and codec names differ: "libx264" writes the
            // codec named "h264".
            ASSERT_NE(want, nullptr) << out.VideoCodec;
            EXPECT_EQ(par->codec_id, want->id)
                << "video " << ff::avcodec_get_name(par->codec_id) << ", wanted " << out.VideoCodec;
        }
        const char* pixName = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
        const std::string pix = pixName ? pixName : "none";
        if (!copied && !m.PixFmt.empty()) {
            EXPECT_EQ(pix, m.PixFmt) << "pixel format";
        }
        if (!copied && !m.CodecProfile.empty()) {
            const char* name = ff::avcodec_profile_name(par->codec_id, par->profile);
            EXPECT_TRUE(ProfileMatches(m.CodecProfile, name))
                << "profile " << (name ? name : "none") << ", wanted " << m.CodecProfile;
        }
        // The level is a ceiling, as the encoder may signal a lower one for a small clip. HEVC
        // stores thirty times the level and H.264 ten times, so "4.1" allows up to 123 or 41.
        // Rounding is needed because 4.1 has no exact binary form and the product could be cut to
        // one less.
        if (!copied && !m.CodecLevel.empty() && m.CodecLevel != "auto") {
            const double level = std::atof(m.CodecLevel.c_str());
            const int most = par->codec_id == AV_CODEC_ID_HEVC ? int(std::lround(level * 30))
                                                               : int(std::lround(level * 10));
            // An unknown level is a negative number and would pass the upper limit below, so it is
            // ruled out first.
            EXPECT_GT(par->level, 0) << "no level";
            EXPECT_LE(par->level, most) << "level above " << m.CodecLevel;
        }

        // A copy keeps the stored pictures and their matrix; anything else
        // is upright, with no turn left for a player to apply.
        const TOrientation turn = StreamOrientation(vs);
        if (copied && kind == TSource::Rotated) {
            EXPECT_EQ(turn.clockwise, 90) << "copied matrix";
        } else {
            // Copies of the sources that carry no matrix are checked here too.
            EXPECT_TRUE(turn.Identity()) << "a turn left on the output";
        }
        // HDR stays only where the output carries it; else it is BT.709 SDR.
        if (kind == TSource::Hlg) {
            // The HDR transfer is expected on a copy, or on HEVC, VP9 or AV1 with at least 10
            // bits; 8-bit HEVC and any H.264 that was encoded must have lost it. The test for
            // AV_PIX_FMT_NONE has to come before the descriptor lookup, which gives null for that
            // value.
            const bool keeps =
                copied ||
                ((par->codec_id == AV_CODEC_ID_HEVC || par->codec_id == AV_CODEC_ID_VP9 ||
                  par->codec_id == AV_CODEC_ID_AV1) &&
                 par->format != AV_PIX_FMT_NONE &&
                 ff::av_pix_fmt_desc_get(AVPixelFormat(par->format))->comp[0].depth >= 10);
            EXPECT_EQ(IsHdrTransfer(par->color_trc), keeps)
                << "transfer " << par->color_trc << ", pixels " << pix;
        }

        // The size and the shape (of the stored pictures for a copy).
        int w = par->width, h = par->height;
        // A copied sideways clip is stored as 320x180 and shown as 180x320, so its sides are
        // swapped before they are compared with the source's.
        if (copied && turn.SwapsSides()) std::swap(w, h);
        // A quarter turn also turns the pixels, so the pixel shape is inverted along with the
        // sides: 64:45 would become 45:64.
        const double dar =
            w * (copied && turn.SwapsSides() ? 1 / StreamSar(ctx, vs) : StreamSar(ctx, vs)) / h;
        const double srcDar = double(src.Width) * src.SarNum / src.SarDen / src.Height;
        int bw = 0, bh = 0;
        // When the frame size does not split into two numbers, the profile sets no box and the
        // output is expected to keep the source's size.
        const bool sized = SplitFrameSize(m.FrameSize, bw, bh);
        const std::string zoom = m.Zoom;
        SCOPED_TRACE("source " + std::to_string(src.Width) + "x" + std::to_string(src.Height) +
                     ", output " + std::to_string(w) + "x" + std::to_string(h) + ", size " +
                     m.FrameSize + ", zoom " + zoom);
        if (copied || !sized) {
            EXPECT_NEAR(w, src.Width, 1);
            EXPECT_NEAR(h, src.Height, 1);
            EXPECT_NEAR(dar, srcDar, srcDar * 0.01) << "display aspect";
        } else if (zoom == "fit") {
            // Inside the box turned as the source is, never enlarged, same shape.
            if ((srcDar < 1) != (bw < bh)) std::swap(bw, bh);
            // For a 180x320 source a 640x360 box has become 360x640 by now, so a portrait picture
            // is measured against a portrait box.
            EXPECT_LE(w, bw);
            EXPECT_LE(h, bh);
            // Only the height is held to the source's. The 720x576 clip shown as 16:9 is 1024x576
            // in square pixels, wider than it is stored without being enlarged.
            EXPECT_LE(h, src.Height + 1);
            EXPECT_EQ(w < h, srcDar < 1) << "orientation";
            EXPECT_NEAR(dar, srcDar, srcDar * 0.02) << "display aspect";
        } else {
            // The other modes fill the whole box. The margin accepts a side moved to a multiple of
            // 16, such as 360 becoming 368.
            EXPECT_NEAR(w, bw, 16);
            EXPECT_NEAR(h, bh, 16);
            // Without a set aspect, square pixels are expected and the frame's own sides give the
            // shape. Otherwise atof reads "16:9" up to the colon as 16, and the part after the
            // colon as 9, which makes 1.778; the value must contain the colon.
            const double want =
                m.Aspect.empty() || m.Aspect == "ignore_me"
                    ? double(w) / h
                    : std::atof(m.Aspect.c_str()) /
                          std::atof(m.Aspect.substr(m.Aspect.find(':') + 1).c_str());
            EXPECT_NEAR(dar, want, want * 0.02) << "display aspect";
        }
        // The catalog's rate is an upper limit, so slower sources pass as they are; the 60 frames
        // a second clip is the one that puts most strain on it. The average rate may be unknown,
        // with a zero numerator, and then r_frame_rate is used.
        if (!v->MaxFrameRate.empty()) {
            AVRational r = vs->avg_frame_rate.num ? vs->avg_frame_rate : vs->r_frame_rate;
            EXPECT_LE(av_q2d(r), std::atof(v->MaxFrameRate.c_str()) + 0.01) << "frame rate";
        }
    } else {
        EXPECT_EQ(vs, nullptr) << "a profile without video settings made a video stream";
    }
    // An empty encoder name leaves the choice to the container, as for video, so then only the
    // presence of a stream is checked.
    if (a) {
        ASSERT_NE(as, nullptr) << "no audio stream";
        if (out.AudioCodec == "copy") {
            EXPECT_EQ(ff::avcodec_get_name(as->codecpar->codec_id), src.AudioCodec);
        } else if (!out.AudioCodec.empty()) {
            const AVCodec* want = ff::avcodec_find_encoder_by_name(out.AudioCodec.c_str());
            ASSERT_NE(want, nullptr) << out.AudioCodec;
            EXPECT_EQ(as->codecpar->codec_id, want->id)
                << "audio " << ff::avcodec_get_name(as->codecpar->codec_id) << ", wanted "
                << out.AudioCodec;
        }
    } else {
        EXPECT_EQ(as, nullptr) << "a profile without audio settings made an audio stream";
    }
    int64_t duration = check.ReadStreamInfo().Duration;
    // The duration is in microseconds. A 0.6 second clip may read back as 0.4 to 0.8 seconds,
    // which leaves room for whole audio frames and pictures at the ends.
    EXPECT_NEAR(static_cast<double>(duration) / 1e6, seconds, 0.2);
}

// Both instantiations below share this fixture and its one test body; the temporary directory
// comes from the base class.
class EveryProfile : public test::ParamConversionTest<Case> {};

TEST_P(EveryProfile, ConvertsAndTheProbeAgrees) {
    const Case& c = GetParam();
    std::string source = MakeSource(dir_, c.source);
    ConvertAndCheck(c, source, dir_.path(),
                    c.source == TSource::Plain ? kClipSeconds : kShortSeconds, c.source);
}

// The generator returns the ready label, whose uniqueness Cases ensures within one call. The two
// suites cannot clash because their prefixes differ.
INSTANTIATE_TEST_SUITE_P(ShippedCatalog, EveryProfile, ::testing::ValuesIn(Cases(false)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.label;
                         });

INSTANTIATE_TEST_SUITE_P(PhoneAndDiscSources, EveryProfile, ::testing::ValuesIn(Cases(true)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.label;
                         });

// --- scaling modes, seen on a decoded frame ------------------------------------------

struct ModeCase {
    std::string zoom;
    int srcW, srcH;  // a white picture with a red square in its centre
    // The output frame must have exactly this size, bars included.
    std::string size;
    // Expected: bars on the left and right, on the top and bottom, or none.
    bool sideBars, topBars;
    std::string label;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.zoom << " " << c.srcW << "x" << c.srcH << " into " << c.size;
}

class ScalingMode : public test::ParamConversionTest<ModeCase> {};

// Rows are linesize bytes apart, which can be more than the width because of padding. Reads one
// byte per sample, so the frame has to be 8-bit and the point inside it.
int Luma(const AVFrame* f, int x, int y) { return f->data[0][y * f->linesize[0] + x]; }
// Takes luma coordinates and shifts them down to the chroma plane: in 4:2:0 the point (320, 180)
// reads the V sample (160, 90). V must have a plane of its own.
int ChromaV(const AVFrame* f, int x, int y) {
    const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    return f->data[2][(y >> d->log2_chroma_h) * f->linesize[2] + (x >> d->log2_chroma_w)];
}
// Limited-range black is 16 and white 235. Red lies above 40 as well, so the square is not taken
// for part of a bar.
bool Black(const AVFrame* f, int x, int y) { return Luma(f, x, y) < 40; }
// Black and white both have a V near the neutral 128, while pure red is near 240, so 200 separates
// them clearly.
bool Red(const AVFrame* f, int x, int y) { return ChromaV(f, x, y) > 200; }

// The mean over a column or a row tells a bar from the picture.
bool ColumnBlack(const AVFrame* f, int x) {
    // Every fourth sample has to be dark, and the first bright one settles it. A column that
    // crosses bars at the top and bottom is therefore not black, as the picture lies between them.
    for (int y = 0; y < f->height; y += 4)
        if (!Black(f, x, y)) return false;
    return true;
}
bool RowBlack(const AVFrame* f, int y) {
    for (int x = 0; x < f->width; x += 4)
        if (!Black(f, x, y)) return false;
    return true;
}

TEST_P(ScalingMode, DoesWhatItSaysOnTheFrame) {
    const ModeCase& c = GetParam();
    test::MediaSpec spec;
    spec.seconds = 0.2;
    spec.video = test::Video("libx264", c.srcW, c.srcH, 25);
    // With a white background, black along an edge of the output can only come from added bars.
    spec.video->source = "color=c=white";
    // The square is a fifth of the shorter side, in the centre.
    const int side = std::min(c.srcW, c.srcH) / 5 / 2 * 2;
    // For 320x240 the side is 240 / 5 = 48 and the square starts at (136, 96). The halving and
    // doubling above keep the side even, to suit chroma that is stored at half size.
    spec.video->filters = "drawbox=x=" + std::to_string((c.srcW - side) / 2) +
                          ":y=" + std::to_string((c.srcH - side) / 2) +
                          ":w=" + std::to_string(side) + ":h=" + std::to_string(side) +
                          ":color=red:t=fill";
    // A quantiser of zero makes x264 lossless for 8-bit video, so the source adds no blur to the
    // square's edges or the colours measured later.
    spec.video->options["qp"] = "0";
    std::string source = test::MakeMedia(dir_.file("square.mp4"), spec);

    const TProfile* profile = test::FindShippedProfile("zv.common.mp4_h264");
    ASSERT_NE(profile, nullptr);
    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(source)) << probe.LastErrMsg();
    TMediaItem item;
    item.OutputDir = dir_.path();
    item.FillFromProbe(&probe);
    item.ApplyProfile(profile);
    // What the panels write when the user picks a size and a mode.
    item.Info().FrameSize = c.size;
    item.Info().Zoom = c.zoom;
    // The options are read after the size and mode were replaced; read earlier, they would still
    // carry the profile's own values.
    TInputOptions in = item.InputOptions();
    TOutputOptions out = item.OutputOptions();
    TFFEncoder enc;
    TTerminateInfo result;
    ASSERT_NO_FATAL_FAILURE(test::RunTaskAlone(enc, in, out, result));
    ASSERT_TRUE(result.Finished && !result.Exception) << result.ExceptionMsg;

    test::FramePtr f = test::DecodeVideoFrame(out.FileName, 2);
    int bw = 0, bh = 0;
    ASSERT_TRUE(SplitFrameSize(c.size, bw, bh));
    // These are fatal because the sampling below and the expected bars assume exactly this frame.
    ASSERT_EQ(f->width, bw);
    ASSERT_EQ(f->height, bh);
    const int W = f->width, H = f->height;

    // Samples lie one pixel inside the edge. For 320x180 into 480x360 the picture is 480x270 with
    // 45 rows of bar above and below: the edge rows are black, while the edge columns cross white
    // and are not.
    EXPECT_EQ(ColumnBlack(f.get(), 1), c.sideBars) << "left edge";
    EXPECT_EQ(ColumnBlack(f.get(), W - 2), c.sideBars) << "right edge";
    EXPECT_EQ(RowBlack(f.get(), 1), c.topBars) << "top edge";
    EXPECT_EQ(RowBlack(f.get(), H - 2), c.topBars) << "bottom edge";
    // Cropping has to cut evenly: 320x240 is scaled to 640x480 for a 640x360 frame and loses 60
    // rows at the top and at the bottom, which leaves the square in the middle.
    EXPECT_TRUE(Red(f.get(), W / 2, H / 2)) << "the centre is kept";

    // The square's extent in the output shows whether the shape was kept.
    int left = W, right = -1, top = H, bottom = -1;
    // Steps of two visit each 4:2:0 chroma sample once. The limits start reversed, so the first
    // red sample sets all four.
    for (int y = 0; y < H; y += 2)
        for (int x = 0; x < W; x += 2)
            if (Red(f.get(), x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // The last sample found stands for two pixels, hence the 2. A square 72 wide in a 640 wide
    // frame runs from 284 to 354, and 354 - 284 + 2 is 72.
    const double squareShape = double(right - left + 2) / (bottom - top + 2);
    if (c.zoom == "stretch") {
        // 320x240 into 640x360 scales by 2 across and 1.5 down, so the square should come out
        // 1.333 times as wide as it is high.
        const double stretch = (double(bw) / c.srcW) / (double(bh) / c.srcH);
        EXPECT_NEAR(squareShape, stretch, 0.15 * stretch) << "stretched as the size is";
    } else {
        EXPECT_NEAR(squareShape, 1.0, 0.15) << "the square stays square";
    }
    if (c.sideBars) {
        // The picture is centred between two equal bars.
        int l = 0, r = 0;
        while (l < W / 2 && ColumnBlack(f.get(), l)) ++l;
        while (r < W / 2 && ColumnBlack(f.get(), W - 1 - r)) ++r;
        // For 320x240 in 640x360 the picture is 480 wide and each bar 80. The margin of 4 allows
        // for rounding and for a blurred edge, and the next check rules out bars that are only a
        // thin line.
        EXPECT_NEAR(l, r, 4);
        EXPECT_GT(l, 8);
    }
    if (c.topBars) {
        // Each count stops at the middle, so even a fully black frame ends the loops.
        int t = 0, b = 0;
        while (t < H / 2 && RowBlack(f.get(), t)) ++t;
        while (b < H / 2 && RowBlack(f.get(), H - 1 - b)) ++b;
        EXPECT_NEAR(t, b, 4);
        EXPECT_GT(t, 8);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ScalingMode,
    ::testing::Values(ModeCase{"letterbox", 320, 240, "640x360", true, false, "PillarboxFor4x3"},
                      ModeCase{"letterbox", 320, 180, "480x360", false, true, "LetterboxFor16x9"},
                      ModeCase{"letterbox", 180, 320, "640x360", true, false, "PortraitInWide"},
                      ModeCase{"crop", 320, 240, "640x360", false, false, "CropFillsWide"},
                      ModeCase{"crop", 180, 320, "640x360", false, false, "CropFillsPortrait"},
                      ModeCase{"stretch", 320, 240, "640x360", false, false, "StretchFills"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.label; });

}  // namespace
}  // namespace zv
