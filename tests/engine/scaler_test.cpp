// The video path's scaler: made with several threads it gives the same rows
// as with one, on its own and inside a whole conversion (crop and scale, and
// the filter graph).

#include "engine/scaler.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "runtime/ffapi.h"

namespace zv::test {
namespace {

struct FrameFree {
    void operator()(AVFrame* f) const { ff::av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// Rows may be longer than the picture is wide, so pictures are compared through Pixels and not
// buffer by buffer. The pixels are not set here.
Frame Picture(int width, int height, AVPixelFormat format) {
    Frame f(ff::av_frame_alloc());
    f->width = width;
    f->height = height;
    f->format = format;
    // The library sizes the planes from width, height and format, so all three have to be set
    // before this call.
    EXPECT_GE(ff::av_frame_get_buffer(f.get(), 0), 0);
    return f;
}

// Every byte of every plane from a fixed sequence: no two rows alike.
Frame NoisePicture(int width, int height, AVPixelFormat format, uint32_t seed) {
    Frame f = Picture(width, height, format);
    for (int p = 0; p < 4 && f->buf[p]; ++p) {
        for (size_t i = 0; i < f->buf[p]->size; ++i) {
            // A linear congruential step that wraps at 32 bits. The top byte is taken because the
            // low bits of such a sequence repeat after short periods. The seed comes in by value,
            // so the same seed gives the same picture again.
            seed = seed * 1664525u + 1013904223u;
            f->buf[p]->data[i] = static_cast<uint8_t>(seed >> 24);
        }
    }
    return f;
}

// The picture's pixels without the padding at the end of its rows.
std::vector<uint8_t> Pixels(const AVFrame* f) {
    const auto format = static_cast<AVPixelFormat>(f->format);
    // Alignment 1 means rows without padding: 320x180 in yuv420p comes to 57600 luma bytes and
    // twice 14400 chroma bytes, 86400 together. A negative size is an error code and becomes an
    // empty vector.
    const int size = ff::av_image_get_buffer_size(format, f->width, f->height, 1);
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    ff::av_image_copy_to_buffer(bytes.data(), size, f->data, f->linesize, format, f->width,
                                f->height, 1);
    return bytes;
}

// A reference to src (planar, 8 bits) with its planes moved by an even top
// and left band, as the video path crops.
Frame CroppedView(const AVFrame* src, int top, int left, int width, int height) {
    Frame view(ff::av_frame_alloc());
    // The view holds its own reference to the buffers, so it copies no pixels and keeps them alive
    // by itself. Only the view's plane pointers are moved below; those of src stay where they are.
    ff::av_frame_ref(view.get(), src);
    const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src->format));
    for (int p = 0; p < 4 && view->data[p]; ++p) {
        const bool chroma = p == 1 || p == 2;
        // Chroma offsets are halved where the format halves the chroma. With 8 rows and 10 columns
        // cut from yuv420p, luma moves by 8 rows and 10 bytes, chroma by 4 rows and 5 bytes. An
        // odd band would lose its half sample in the shift and set chroma against luma. The row
        // length stays that of the whole picture.
        view->data[p] += (top >> (chroma ? d->log2_chroma_h : 0)) * view->linesize[p] +
                         (left >> (chroma ? d->log2_chroma_w : 0));
    }
    view->width = width;
    view->height = height;
    return view;
}

struct ScaleCase {
    int srcW, srcH;
    AVPixelFormat srcFmt;
    int dstW, dstH;
    AVPixelFormat dstFmt;
    int flags;
    int cropTop = 0, cropLeft = 0;  // even bands cut before scaling
};

// The crop counts on both sides: 1920x1080 with 140 rows cut gives a source of 1920x800. The size
// has to agree with the one given to CroppedView for the same case.
TScalerShape ShapeOf(const ScaleCase& c, int threads) {
    TScalerShape s;
    s.SrcWidth = c.srcW - 2 * c.cropLeft;
    s.SrcHeight = c.srcH - 2 * c.cropTop;
    s.SrcFormat = c.srcFmt;
    s.DstWidth = c.dstW;
    s.DstHeight = c.dstH;
    s.DstFormat = c.dstFmt;
    s.Flags = c.flags;
    s.Threads = threads;
    return s;
}

constexpr int kBicubic = SWS_BICUBIC;
// Smaller, larger and unchanged sizes, odd sizes with rounded chroma (321x241 has 161x121 chroma
// samples), several filters, and packed, semi-planar, gray and 10-bit formats. Error diffusion
// carries rounding errors from one row into the next, so that case is sensitive to where a picture
// is split.
const ScaleCase kCases[] = {
    {1920, 1080, AV_PIX_FMT_YUV420P, 1280, 720, AV_PIX_FMT_YUV420P, kBicubic},
    {1280, 720, AV_PIX_FMT_YUV420P, 1920, 1080, AV_PIX_FMT_YUV420P, SWS_LANCZOS},
    {321, 241, AV_PIX_FMT_YUV420P, 161, 119, AV_PIX_FMT_YUV420P, kBicubic},
    {640, 480, AV_PIX_FMT_YUV420P, 641, 479, AV_PIX_FMT_YUV420P, SWS_BILINEAR},
    {720, 576, AV_PIX_FMT_YUV420P, 352, 288, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR},
    {640, 480, AV_PIX_FMT_YUV420P, 320, 240, AV_PIX_FMT_YUV420P, SWS_POINT},
    {640, 480, AV_PIX_FMT_YUV420P, 320, 240, AV_PIX_FMT_YUV420P, kBicubic | SWS_ACCURATE_RND},
    {640, 360, AV_PIX_FMT_YUV420P, 640, 360, AV_PIX_FMT_YUV422P, kBicubic},
    {640, 360, AV_PIX_FMT_YUV422P, 426, 240, AV_PIX_FMT_YUV420P, kBicubic},
    {640, 360, AV_PIX_FMT_RGB24, 480, 270, AV_PIX_FMT_YUV420P, kBicubic},
    {640, 360, AV_PIX_FMT_YUV420P, 480, 270, AV_PIX_FMT_BGR24, kBicubic},
    {640, 360, AV_PIX_FMT_YUV420P, 640, 360, AV_PIX_FMT_BGRA, kBicubic | SWS_FULL_CHR_H_INT},
    {640, 360, AV_PIX_FMT_YUV420P10LE, 480, 270, AV_PIX_FMT_YUV420P, kBicubic},
    {640, 360, AV_PIX_FMT_YUV420P, 480, 270, AV_PIX_FMT_YUV420P10LE, kBicubic},
    {640, 360, AV_PIX_FMT_YUYV422, 320, 180, AV_PIX_FMT_YUV420P, kBicubic},
    {640, 360, AV_PIX_FMT_NV12, 320, 180, AV_PIX_FMT_YUV420P, kBicubic},
    {640, 360, AV_PIX_FMT_GRAY8, 320, 180, AV_PIX_FMT_YUV420P, kBicubic},
    {640, 360, AV_PIX_FMT_YUV420P, 320, 180, AV_PIX_FMT_RGB565LE, kBicubic | SWS_ERROR_DIFFUSION},
    {640, 480, AV_PIX_FMT_YUV420P, 320, 240, AV_PIX_FMT_YUV420P, kBicubic, 8, 10},
    {641, 481, AV_PIX_FMT_YUV420P, 333, 211, AV_PIX_FMT_YUV420P, kBicubic, 30, 16},
    {1920, 1080, AV_PIX_FMT_YUV420P, 1280, 720, AV_PIX_FMT_YUV420P, kBicubic, 140, 0},
};

class Scaler : public EngineTest {};

// Comparing with the library's own result, and not just with a scaler of one thread, also catches
// a setting that CachedScaler gets wrong for every thread count.
TEST_F(Scaler, ThreadsGiveTheRowsOfOneThread) {
    uint32_t seed = 1;
    for (const ScaleCase& c : kCases) {
        const std::string what = std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + " " +
                                 ff::av_get_pix_fmt_name(c.srcFmt) + " -> " +
                                 std::to_string(c.dstW) + "x" + std::to_string(c.dstH) + " " +
                                 ff::av_get_pix_fmt_name(c.dstFmt) + " flags " +
                                 std::to_string(c.flags) + " crop " + std::to_string(c.cropTop) +
                                 "," + std::to_string(c.cropLeft);
        SCOPED_TRACE(what);
        Frame whole = NoisePicture(c.srcW, c.srcH, c.srcFmt, seed++);
        // A case with a crop reads rows that border on pixels outside the picture. A read past the
        // edge would bring their noise into the result.
        Frame src = CroppedView(whole.get(), c.cropTop, c.cropLeft, c.srcW - 2 * c.cropLeft,
                                c.srcH - 2 * c.cropTop);

        // What the single-threaded library call of the one-call constructor makes.
        SwsContext* plain = ff::sws_getContext(src->width, src->height, c.srcFmt, c.dstW, c.dstH,
                                               c.dstFmt, c.flags, nullptr, nullptr, nullptr);
        ASSERT_NE(plain, nullptr);
        Frame expected = Picture(c.dstW, c.dstH, c.dstFmt);
        ff::sws_scale(plain, src->data, src->linesize, 0, src->height, expected->data,
                      expected->linesize);
        ff::sws_freeContext(plain);

        // Heights such as 119 divide evenly by neither 3 nor 8, so the rows cannot be shared out
        // equally. 0 leaves the count to the scaler.
        for (int threads : {1, 3, 8, 0}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            SwsContext* scaler = CachedScaler(nullptr, ShapeOf(c, threads));
            ASSERT_NE(scaler, nullptr);
            Frame out = Picture(c.dstW, c.dstH, c.dstFmt);
            EXPECT_GE(ScalePicture(scaler, src.get(), out.get()), 0);
            EXPECT_TRUE(Pixels(out.get()) == Pixels(expected.get()));
            ff::sws_freeContext(scaler);
        }
    }
}

TEST_F(Scaler, BorrowedPictureIsScaledAllTheSame) {
    const ScaleCase c{640, 360, AV_PIX_FMT_YUV420P, 320, 180, AV_PIX_FMT_YUV420P, kBicubic};
    Frame src = NoisePicture(c.srcW, c.srcH, c.srcFmt, 7);
    // Row pointers only, no buffers of its own (a picture in a work buffer).
    Frame borrowed(ff::av_frame_alloc());
    // The planes still belong to src, which has to outlive the use of borrowed; freeing borrowed
    // releases only the frame itself. Planes that yuv420p lacks are copied as null.
    for (int p = 0; p < 4; ++p) {
        borrowed->data[p] = src->data[p];
        borrowed->linesize[p] = src->linesize[p];
    }
    borrowed->width = src->width;
    borrowed->height = src->height;
    borrowed->format = src->format;

    SwsContext* one = CachedScaler(nullptr, ShapeOf(c, 1));
    SwsContext* four = CachedScaler(nullptr, ShapeOf(c, 4));
    ASSERT_TRUE(one && four);
    Frame a = Picture(c.dstW, c.dstH, c.dstFmt), b = Picture(c.dstW, c.dstH, c.dstFmt);
    // The result is the number of rows written, 180 here.
    EXPECT_EQ(ScalePicture(one, src.get(), a.get()), c.dstH);
    EXPECT_EQ(ScalePicture(four, borrowed.get(), b.get()), c.dstH);
    EXPECT_TRUE(Pixels(a.get()) == Pixels(b.get()));
    ff::sws_freeContext(one);
    ff::sws_freeContext(four);
}

// A picture the scaler cannot write to is reported, not passed over: the
// video path drops the frame then instead of encoding the last one again.
TEST_F(Scaler, FailureIsReportedToTheCaller) {
    const ScaleCase c{640, 360, AV_PIX_FMT_YUV420P, 320, 180, AV_PIX_FMT_YUV420P, kBicubic};
    Frame src = NoisePicture(c.srcW, c.srcH, c.srcFmt, 7);
    // Size and format match the scaler, so the missing planes are the one thing that can fail.
    Frame planeless(ff::av_frame_alloc());
    planeless->width = c.dstW;
    planeless->height = c.dstH;
    planeless->format = c.dstFmt;
    SwsContext* scaler = CachedScaler(nullptr, ShapeOf(c, 1));
    ASSERT_TRUE(scaler);
    EXPECT_LT(ScalePicture(scaler, src.get(), planeless.get()), 0);
    Frame good = Picture(c.dstW, c.dstH, c.dstFmt);
    // The same scaler is used again: a failed picture must not spoil the next one.
    EXPECT_EQ(ScalePicture(scaler, src.get(), good.get()), c.dstH);
    ff::sws_freeContext(scaler);
}

TEST_F(Scaler, CachedScalerIsKeptForTheSameShapeOnly) {
    const ScaleCase c{640, 360, AV_PIX_FMT_YUV420P, 320, 180, AV_PIX_FMT_YUV420P, kBicubic};
    // A scaler passed to CachedScaler is handed over. It comes back if the shape matches, and
    // otherwise the returned one takes its place, so the test goes on with the result only and
    // frees just the last.
    SwsContext* s = CachedScaler(nullptr, ShapeOf(c, 4));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CachedScaler(s, ShapeOf(c, 4)), s);
    // Made again for another thread count, size or flags.
    s = CachedScaler(s, ShapeOf(c, 1));
    ASSERT_NE(s, nullptr);
    // The option is read back since the address proves nothing here: a new context may land where
    // a released one was.
    int64_t threads = 0;
    EXPECT_GE(ff::av_opt_get_int(s, "threads", 0, &threads), 0);
    EXPECT_EQ(threads, 1);
    SwsContext* automatic = CachedScaler(s, ShapeOf(c, 0));
    ASSERT_NE(automatic, nullptr);
    EXPECT_GE(ff::av_opt_get_int(automatic, "threads", 0, &threads), 0);
    EXPECT_NE(threads, 1);
    // 0 has to match a kept scaler that was made with 0, whatever thread count the library settled
    // on.
    EXPECT_EQ(CachedScaler(automatic, ShapeOf(c, 0)), automatic);
    ScaleCase wider = c;
    wider.dstW = 322;
    s = CachedScaler(automatic, ShapeOf(wider, 0));
    ASSERT_NE(s, nullptr);
    int64_t w = 0;
    EXPECT_GE(ff::av_opt_get_int(s, "dstw", 0, &w), 0);
    EXPECT_EQ(w, 322);
    ff::sws_freeContext(s);
    // A shape the library refuses.
    EXPECT_EQ(CachedScaler(nullptr, ShapeOf(ScaleCase{0, 0, AV_PIX_FMT_YUV420P, 320, 180,
                                                      AV_PIX_FMT_YUV420P, kBicubic},
                                            1)),
              nullptr);
}

TEST_F(Scaler, ThreadsFollowTheCodecThreadCount) {
    EXPECT_EQ(ScalerThreads(1), 1);
    EXPECT_EQ(ScalerThreads(3), 3);
    EXPECT_EQ(ScalerThreads(12), 12);
    EXPECT_EQ(ScalerThreads(1, 6, 15), 1);  // a fixed count stays, beside others too
    // 0: half of each running task's share of the processors, from one to four.
    struct Share {
        int running, cpus, threads;
    };
    // With 15 processors, three tasks get 5 each and half of that is 2; two tasks get 7 and so 3.
    // One task would get 7, which is cut to 4, and 20 tasks get 0, which is raised to 1. No
    // running task counts like one.
    for (const Share& c :
         {Share{1, 15, 4}, Share{1, 8, 4}, Share{1, 6, 3}, Share{1, 2, 1}, Share{1, 1, 1},
          Share{2, 15, 3}, Share{3, 15, 2}, Share{6, 15, 1}, Share{20, 15, 1}, Share{0, 15, 4}})
        EXPECT_EQ(ScalerThreads(0, c.running, c.cpus), c.threads)
            << c.running << " tasks on " << c.cpus;
    const int cpus = ff::av_cpu_count();
    EXPECT_EQ(ScalerThreads(0), std::clamp(cpus / 2, 1, 4));
}

// Whole conversions to per-frame checksums of the raw output pictures.
class ScaledRun : public EngineTest {
  protected:
    // Lossless pictures: FFV1 in Matroska (odd sizes too), raw RGB in NUT.
    std::string Source(const std::string& name, int width, int height, const std::string& pixFmt) {
        MediaSpec spec;
        spec.seconds = 0.4;
        const bool rgb = pixFmt == "rgb24";
        spec.video = Video(rgb ? "rawvideo" : "ffv1", width, height, 25, pixFmt);
        return MakeMedia(dir_.file(name + (rgb ? ".nut" : ".mkv")), spec);
    }

    // The framemd5 text of src converted with these options at threads.
    std::string Sums(const std::string& src, int threads,
                     const std::vector<std::pair<std::string, std::string>>& options) {
        const std::string out = dir_.file("sums" + std::to_string(runs_++) + ".txt");
        TFFmpeg task;
        task.ResetTask();
        // Decoder contexts take the thread count when the input is added, so it is set first.
        task.ThreadCount = threads;
        EXPECT_TRUE(task.AddInputFile(src)) << task.LastErrMsg();
        // These options come after the input, because f and vcodec set before it would choose its
        // demuxer and decoder. Rawvideo makes the checksums cover the pixels themselves.
        task.SetOption("f", "framemd5");
        task.SetOption("vcodec", "rawvideo");
        for (const auto& [name, value] : options) task.SetOption(name, value);
        EXPECT_GT(task.AddOutputFile(out, false), 0) << task.LastErrMsg();
        task.StartRun(false, tpNormal);
        EXPECT_TRUE(task.Finished());
        EXPECT_FALSE(task.Error()) << task.ErrorMessage();
        // Opened under the final name, which the file has only once the run has completed it.
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    int runs_ = 0;
    TempDir dir_;
};

TEST_F(ScaledRun, ThreadedConversionsWriteTheSamePictures) {
    struct RunCase {
        int width, height;
        const char* pixFmt;
        std::vector<std::pair<std::string, std::string>> options;
        const char* size;  // of the pictures written
    };
    // The third case cuts 640x480 to 626x456 before it scales, with a different band on each side.
    // The last has no s option, so the size written comes from the scale filter.
    const RunCase cases[] = {
        {640, 360, "yuv420p", {{"s", "320x180"}}, "320x180"},
        {641, 361, "yuv420p", {{"s", "321x181"}}, "321x181"},
        {640,
         480,
         "yuv420p",
         {{"croptop", "8"},
          {"cropbottom", "16"},
          {"cropleft", "10"},
          {"cropright", "4"},
          {"s", "300x170"}},
         "300x170"},
        {352, 288, "rgb24", {{"pix_fmt", "yuv420p"}, {"s", "704x576"}}, "704x576"},
        {320, 240, "yuv422p", {{"pix_fmt", "yuv420p"}}, "320x240"},
        // The filter graph: its own scale filter, and one it puts in itself.
        {640, 360, "yuv420p", {{"vf", "hflip"}, {"s", "320x180"}}, "320x180"},
        {640,
         480,
         "yuv420p",
         {{"croptop", "20"}, {"cropleft", "12"}, {"vf", "scale=211:157,vflip"}},
         "211x157"},
    };
    int n = 0;
    for (const RunCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.pixFmt +
                     " case " + std::to_string(n));
        const std::string src = Source("src" + std::to_string(n++), c.width, c.height, c.pixFmt);
        const std::string one = Sums(src, 1, c.options);
        // Equal texts alone would not show that any scaling took place, so the size is checked in
        // the header.
        ASSERT_NE(one.find(std::string("#dimensions 0: ") + c.size), std::string::npos) << one;
        // At least one line for a picture of stream 0; two empty lists would compare equal too.
        EXPECT_NE(one.find("\n0,"), std::string::npos) << one;
        EXPECT_EQ(Sums(src, 4, c.options), one);
        EXPECT_EQ(Sums(src, 0, c.options), one);
    }
}

}  // namespace
}  // namespace zv::test
