// Sources from phones and cameras: pictures stored sideways with a display
// matrix come out upright (checked against the ffmpeg program's own turn),
// with no rotation left on the output, and copies keep the matrix; HDR (HLG,
// PQ) comes out as BT.709 SDR close to the SDR original where the output
// cannot carry HDR, and stays HDR with its tags where it can.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run/run_fixture.h"
#include "runtime/bitmap.h"
#include "runtime/display_matrix.h"
#include "runtime/ffapi.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
}

namespace zv::test {
namespace {

// What a command prints, without the last line break.
std::string Output(const std::string& cmd) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// ffprobe's view of the first video stream: "transfer/primaries/space" and
// whether it has a display matrix.
std::string ProbedColours(const std::string& path) {
    const std::string text = Output(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=color_transfer,color_primaries,color_space -of default=nw=1 '" +
        path + "'");
    auto value = [&](const std::string& key) {
        const size_t at = text.find(key + "=");
        if (at == std::string::npos) return std::string("?");
        const size_t from = at + key.size() + 1;
        return text.substr(from, text.find('\n', from) - from);
    };
    return value("color_transfer") + "/" + value("color_primaries") + "/" + value("color_space");
}
bool ProbedDisplayMatrix(const std::string& path) {
    return Output("ffprobe -v error -select_streams v:0 -show_streams '" + path +
                  "' | grep -c 'Display Matrix'") != "0";
}

// The stream side data of the first video stream of a file, through the libraries.
struct OpenedVideo {
    AVFormatContext* ic = nullptr;
    AVStream* st = nullptr;
    explicit OpenedVideo(const std::string& path) {
        if (ff::avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return;
        ff::avformat_find_stream_info(ic, nullptr);
        for (unsigned i = 0; i < ic->nb_streams; ++i)
            if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                st = ic->streams[i];
                break;
            }
    }
    ~OpenedVideo() {
        if (ic) ff::avformat_close_input(&ic);
    }
};

class UprightColour : public RunTest {
  protected:
    void Convert(const std::vector<std::string>& in, const std::string& out,
                 const std::string& options, bool join = false) {
        Fresh();
        Configure(in, out, options, join);
        RunThreaded();
        ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    }
    // The ffmpeg program's conversion of src (it turns pictures upright by
    // itself), lossless.
    std::string Reference(const std::string& src, const std::string& name,
                          const std::string& vf = "") {
        const std::string out = dir_.file(name);
        const std::string cmd = "ffmpeg -v error -y -i '" + src + "' -an " +
                                (vf.empty() ? "" : "-vf " + vf + " ") +
                                "-c:v libx264 -qp 0 -pix_fmt yuv420p '" + out + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out;
    }
    std::string Rotated(const std::string& name, int clockwise, bool mirrored,
                        double seconds = 0.4) {
        MediaSpec spec;
        spec.seconds = seconds;
        spec.video = Video("libx264", 320, 180, 25, "yuv420p");
        spec.video->options["qp"] = "0";
        spec.video->rotation = clockwise;
        spec.video->mirrored = mirrored;
        spec.audio.push_back(Audio("aac"));
        return MakeMedia(dir_.file(name), spec);
    }
};

struct Turn {
    int clockwise;
    bool mirrored;
};

TEST_F(UprightColour, EveryTurnAndMirrorComesOutAsTheFfmpegProgramShowsIt) {
    for (Turn t : {Turn{90, false}, Turn{180, false}, Turn{270, false}, Turn{0, true},
                   Turn{90, true}, Turn{180, true}, Turn{270, true}}) {
        SCOPED_TRACE(std::to_string(t.clockwise) + (t.mirrored ? " mirrored" : ""));
        const std::string tag = std::to_string(t.clockwise) + (t.mirrored ? "m" : "");
        const std::string src = Rotated("turned" + tag + ".mp4", t.clockwise, t.mirrored);
        ASSERT_TRUE(ProbedDisplayMatrix(src)) << "the fixture carries its matrix";
        const std::string out = dir_.file("out" + tag + ".mp4");
        Convert({src}, out, "vcodec=libx264\nqp=0\npix_fmt=yuv420p\nacodec=aac\n");
        const bool swapped = t.clockwise == 90 || t.clockwise == 270;
        FramePtr got = DecodeVideoFrame(out, 3);
        FramePtr want = DecodeVideoFrame(Reference(src, "ref" + tag + ".mp4"), 3);
        ASSERT_TRUE(got && want);
        EXPECT_EQ(got->width, swapped ? 180 : 320);
        EXPECT_EQ(got->height, swapped ? 320 : 180);
        EXPECT_GT(Psnr(got.get(), want.get()), 50.0);
        // Nothing would turn the upright pictures again.
        EXPECT_FALSE(ProbedDisplayMatrix(out));
        OpenedVideo o(out);
        ASSERT_NE(o.st, nullptr);
        EXPECT_TRUE(StreamOrientation(o.st).Identity());
    }
}

TEST_F(UprightColour, CropAndSizeReferToTheUprightPicture) {
    const std::string src = Rotated("portrait.mp4", 90, false);
    const struct {
        const char *name, *options, *ref, *filter;
        int width, height;  // 0: not checked
        double psnr;
    } cases[] = {
        // Bands of the picture as seen (180x320): 40 off the top, 20 off the left.
        {"cropped.mp4", "croptop=40\ncropleft=20\n", "ref_crop.mp4", "crop=160:280:20:40", 160, 280,
         50.0},
        // A size of the upright shape keeps the picture's shape; so does the
        // size the engine takes by itself.
        {"scaled.mp4", "s=90x160\n", "ref_scale.mp4", "scale=90:160", 90, 0, 30.0},
        // With filters of the user's, the turn comes first as well.
        {"filtered.mp4", "vf=crop=100:100:0:0\n", "ref_vf.mp4", "crop=100:100:0:0", 0, 0, 50.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Convert({src}, dir_.file(c.name),
                std::string(c.options) + "vcodec=libx264\nqp=0\npix_fmt=yuv420p\nan=1\n");
        FramePtr got = DecodeVideoFrame(dir_.file(c.name), 2);
        FramePtr want = DecodeVideoFrame(Reference(src, c.ref, c.filter), 2);
        ASSERT_TRUE(got && want);
        if (c.width) {
            EXPECT_EQ(got->width, c.width);
        }
        if (c.height) {
            EXPECT_EQ(got->height, c.height);
        }
        EXPECT_GT(Psnr(got.get(), want.get()), c.psnr);
    }
}

TEST_F(UprightColour, TheOutputHookDrawsOnTheUprightPicture) {
    // The watermark is drawn in the output hook: what it puts at the top of
    // its bitmap is at the top of the picture as seen.
    const std::string src = Rotated("hooked.mp4", 90, false);
    int width = 0, height = 0;
    task_->OnVideoOutputHook = [&](TCustomFFmpeg*, TBitmap* bmp, int, int64_t, bool& update,
                                   bool&) {
        width = bmp->Width();
        height = bmp->Height();
        std::memset(bmp->Data(), 0xFF, static_cast<size_t>(bmp->Stride()) * 32);
        update = true;
    };
    Configure({src}, dir_.file("hooked_out.mp4"), "vcodec=libx264\nqp=0\npix_fmt=yuv420p\nan=1\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_EQ(width, 180);
    EXPECT_EQ(height, 320);
    FramePtr got = DecodeVideoFrame(dir_.file("hooked_out.mp4"), 2);
    FramePtr want = DecodeVideoFrame(Reference(src, "ref_hook.mp4"), 2);
    ASSERT_TRUE(got && want);
    ASSERT_EQ(got->width, 180);
    int white = 0, same = 0;
    for (int x = 0; x < 180; ++x) {
        white += got->data[0][8 * got->linesize[0] + x] > 230;
        same += std::abs(got->data[0][200 * got->linesize[0] + x] -
                         want->data[0][200 * want->linesize[0] + x]) < 10;
    }
    EXPECT_EQ(white, 180) << "the top band is the hook's";
    // (through a bitmap and back, a few levels off)
    EXPECT_GT(same, 160) << "below it, the upright picture";
}

TEST_F(UprightColour, JoinTurnsEachSegmentAsItsOwnMatrixSays) {
    // A portrait clip stored upright, then one stored sideways: one shape.
    MediaSpec plain;
    plain.seconds = 0.4;
    plain.video = Video("libx264", 180, 320, 25, "yuv420p");
    plain.video->options["qp"] = "0";
    plain.audio.push_back(Audio("aac"));
    const std::string a = MakeMedia(dir_.file("upright.mp4"), plain);
    const std::string b = Rotated("sideways.mp4", 270, false);
    const std::string out = dir_.file("joined.avi");
    Convert({a, b}, out, "vcodec=mpeg4\nqscale=1\nacodec=libmp3lame\n", true);
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    ASSERT_NE(p.Find("video"), nullptr);
    EXPECT_EQ(p.Find("video")->width, 180);
    EXPECT_EQ(p.Find("video")->height, 320);
    // A picture of the second segment, against the ffmpeg program's turn.
    FramePtr got = DecodeVideoFrame(out, 10 + 3);
    FramePtr want = DecodeVideoFrame(Reference(b, "ref_b.mp4"), 3);
    ASSERT_TRUE(got && want);
    EXPECT_GT(Psnr(got.get(), want.get()), 30.0);
}

TEST_F(UprightColour, AStreamCopyKeepsTheMatrix) {
    const std::string src = Rotated("copy_src.mp4", 90, true);
    const std::string out = dir_.file("copied.mp4");
    Convert({src}, out, "vcodec=copy\nacodec=copy\n");
    ASSERT_TRUE(ProbedDisplayMatrix(out));
    OpenedVideo o(out);
    ASSERT_NE(o.st, nullptr);
    const TOrientation turn = StreamOrientation(o.st);
    EXPECT_EQ(turn.clockwise, 90);
    EXPECT_TRUE(turn.mirrored);
    // The stored pictures are the source's, and so is their size.
    EXPECT_EQ(o.st->codecpar->width, 320);
    EXPECT_EQ(o.st->codecpar->sample_aspect_ratio.num, o.st->codecpar->sample_aspect_ratio.den);
}

struct HdrCase {
    int trc;
    const char* name;
};

TEST_F(UprightColour, HdrToAnSdrOutputIsToneMappedAndTaggedBt709) {
    MediaSpec sdr;
    sdr.seconds = 0.4;
    sdr.video = SdrOriginal();
    const std::string original = MakeMedia(dir_.file("sdr.mp4"), sdr);
    for (HdrCase c : {HdrCase{AVCOL_TRC_ARIB_STD_B67, "arib-std-b67"},
                      HdrCase{AVCOL_TRC_SMPTE2084, "smpte2084"}}) {
        SCOPED_TRACE(c.name);
        MediaSpec hdr;
        hdr.seconds = 0.4;
        hdr.video = HdrVideo(c.trc);
        hdr.audio.push_back(Audio("aac"));
        const std::string src = MakeMedia(dir_.file(std::string(c.name) + ".mp4"), hdr);
        ASSERT_EQ(ProbedColours(src), std::string(c.name) + "/bt2020/bt2020nc");
        // A phone profile: 8-bit H.264.
        const std::string out = dir_.file(std::string(c.name) + "_sdr.mp4");
        Convert({src}, out, "vcodec=libx264\npix_fmt=yuv420p\ncrf=12\nacodec=aac\nvprofile=high\n");
        EXPECT_EQ(ProbedColours(out), "bt709/bt709/bt709");
        FramePtr want = DecodeVideoFrame(original, 5);
        FramePtr got = DecodeVideoFrame(out, 5);
        ASSERT_TRUE(got && want);
        const double psnr = Psnr(got.get(), want.get());
        std::printf("[ measured ] %s to 8-bit H.264: %.1f dB against the SDR original\n", c.name,
                    psnr);
        // Without the mapping the pictures are grey and dim (8 to 10 dB).
        EXPECT_GT(psnr, 25.0);
    }
}

TEST_F(UprightColour, HdrToTenBitHevcStaysHdrWithItsTagsAndMetadata) {
    for (HdrCase c : {HdrCase{AVCOL_TRC_ARIB_STD_B67, "arib-std-b67"},
                      HdrCase{AVCOL_TRC_SMPTE2084, "smpte2084"}}) {
        SCOPED_TRACE(c.name);
        MediaSpec hdr;
        hdr.seconds = 0.4;
        hdr.video = HdrVideo(c.trc);
        hdr.video->hdrMetadata = true;
        hdr.format = "matroska";
        const std::string src = MakeMedia(dir_.file(std::string(c.name) + ".mkv"), hdr);
        const std::string out = dir_.file(std::string(c.name) + "_hdr.mkv");
        Convert({src}, out,
                "vcodec=libx265\npix_fmt=yuv420p10le\nx265-params=log-level=error\n"
                "preset=ultrafast\n");
        EXPECT_EQ(ProbedColours(out), std::string(c.name) + "/bt2020/bt2020nc");
        OpenedVideo o(out);
        ASSERT_NE(o.st, nullptr);
        size_t size = 0;
        const auto* md = reinterpret_cast<const AVMasteringDisplayMetadata*>(
            ff::av_stream_get_side_data(o.st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size));
        ASSERT_NE(md, nullptr) << "mastering display";
        EXPECT_NEAR(av_q2d(md->max_luminance), 1000, 1);
        const auto* cll = reinterpret_cast<const AVContentLightMetadata*>(
            ff::av_stream_get_side_data(o.st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size));
        ASSERT_NE(cll, nullptr) << "content light";
        EXPECT_EQ(cll->MaxCLL, 1000u);
        // The same source to an 8-bit HEVC file is SDR.
        const std::string sdr = dir_.file(std::string(c.name) + "_8bit.mkv");
        Convert({src}, sdr,
                "vcodec=libx265\npix_fmt=yuv420p\nx265-params=log-level=error\n"
                "preset=ultrafast\n");
        EXPECT_EQ(ProbedColours(sdr), "bt709/bt709/bt709");
    }
}

}  // namespace
}  // namespace zv::test
