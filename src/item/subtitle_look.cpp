/*
 * Draws the subtitles due at one moment onto a transparent BGRA picture, by one of two routes.
 * Open builds a filter graph, and Render then sends an empty frame through it for each moment.
 * OpenPictures loads the timed packets of one bitmap track into memory and keeps a decoder; Render
 * then decodes the few packets leading up to the moment and scales their rectangles into place.
 * Both openings begin with Close, so graph_ and decoder_ are not set together, and the one that is
 * set decides the route.
 */
#include "item/subtitle_look.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "runtime/ffapi.h"
#include "runtime/filter_chain.h"
#include "runtime/handles.h"
#include "runtime/loader.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"
#include "runtime/unicode_io.h"

namespace zv {

TSubtitleLook::TSubtitleLook() = default;

TSubtitleLook::~TSubtitleLook() { Close(); }

// Returns to the closed state, except for width_ and height_, which the next successful opening
// sets. src_ and sink_ point into the graph and die with it, so they are cleared along with it.
void TSubtitleLook::Close() {
    graph_.reset();
    packets_.clear();
    times_.clear();
    decoder_.reset();
    src_ = sink_ = nullptr;
    picture_.reset();
    blank_ = true;
    time_ = -1;
}

// Builds everything in local objects and fills the members only at the end. A failed opening
// therefore leaves the look closed, and the local handle frees the half-built graph.
bool TSubtitleLook::Open(const std::string& chain, int width, int height, std::string& error) {
    Close();
    if (width <= 0 || height <= 0) {
        error = "no picture to draw the subtitles on";
        return false;
    }
    if (!ff::avfilter_graph_alloc) {
        error = "the filter library is not loaded";
        return false;
    }
    // Milliseconds: libass times its events in them.
    const std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/1000:pixel_aspect=1/1",
                                    width, height, static_cast<int>(AV_PIX_FMT_BGRA));
    TPictureGraph g;
    int rc = MakePictureGraph(args, g);
    if (!g.graph) {
        error = ErrorText("filter graph", rc);
        return false;
    }
    TFilterGraphHandle& graph = g.graph;
    AVFilterContext* const src = g.src;
    AVFilterContext* const sink = g.sink;
    // The text is drawn onto a transparent picture: its alpha must be blended too,
    // and nothing may turn it into a format without alpha on the way.
    if (rc >= 0) rc = LinkFilterChain(graph.get(), chain + ",format=bgra", src, sink);
    // libass's filters blend the alpha channel only when asked; they read the
    // option when their input is configured, after the chain was parsed.
    for (unsigned i = 0; rc >= 0 && i < graph->nb_filters; ++i) {
        AVFilterContext* f = graph->filters[i];
        const std::string name = f->filter ? f->filter->name : "";
        if (name == "subtitles" || name == "ass")
            rc = ff::av_opt_set(f, "alpha", "1", AV_OPT_SEARCH_CHILDREN);
    }
    if (rc >= 0) rc = ff::avfilter_graph_config(graph.get(), nullptr);
    if (rc < 0) {
        error = ErrorText("subtitles", rc);
        return false;
    }
    graph_ = std::move(graph);
    src_ = src;
    sink_ = sink;
    width_ = width;
    height_ = height;
    return true;
}

// Reads the file once from start to end and keeps the chosen track's packets, so that Render can
// go to any time after the input is closed.
bool TSubtitleLook::OpenPictures(const std::string& file, int track, int canvasWidth,
                                 int canvasHeight, int width, int height, std::string& error) {
    Close();
    if (width <= 0 || height <= 0) {
        error = "no picture to draw the subtitles on";
        return false;
    }
    AVFormatContext* opening = nullptr;
    int rc = OpenInputFile(&opening, FileNameToURL(file), nullptr, nullptr);
    if (rc < 0) {
        error = ErrorText(file, rc);
        return false;
    }
    TInputFileHandle ic(opening);
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        rc = ff::avformat_find_stream_info(ic.get(), nullptr);
    }
    if (rc < 0) {
        error = ErrorText(file, rc);
        return false;
    }
    int stream = -1;
    // k counts subtitle streams alone, because the type test comes first. With video, audio,
    // subtitle, subtitle and track 1, k is 1 at stream 3, which is taken.
    for (unsigned i = 0, k = 0; i < ic->nb_streams; ++i)
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE && k++ == unsigned(track))
            stream = static_cast<int>(i);
    if (stream < 0) {
        error = "no subtitle track " + std::to_string(track + 1);
        return false;
    }
    const AVStream* st = ic->streams[stream];
    const AVCodec* codec = ff::avcodec_find_decoder(st->codecpar->codec_id);
    TCodecContextHandle dec(codec ? ff::avcodec_alloc_context3(codec) : nullptr);
    if (!dec) {
        error = "no decoder for the subtitle track";
        return false;
    }
    rc = ff::avcodec_parameters_to_context(dec.get(), st->codecpar);
    if (rc >= 0) {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        rc = ff::avcodec_open2(dec.get(), codec, nullptr);
    }
    if (rc < 0) {
        error = ErrorText("subtitle decoder", rc);
        return false;
    }
    TPacketHandle pkt(ff::av_packet_alloc());
    if (!pkt) {
        error = ErrorText("subtitles", AVERROR(ENOMEM));
        return false;
    }
    // A negative result ends the loop, be it the end of the file or a read error, and what was
    // read by then is used. A packet without a timestamp cannot be placed and is passed over.
    // times_ and packets_ grow together, so one index serves both; a pts of 180000 in 1/90000 s
    // becomes 2000000.
    while (ff::av_read_frame(ic.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == stream && pkt->pts != AV_NOPTS_VALUE) {
            times_.push_back(ff::av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000000}));
            packets_.emplace_back(ff::av_packet_clone(pkt.get()));
        }
        ff::av_packet_unref(pkt.get());
    }
    canvasW_ = dec->width > 0 ? dec->width : canvasWidth;
    canvasH_ = dec->height > 0 ? dec->height : canvasHeight;
    decoder_ = std::move(dec);
    width_ = width;
    height_ = height;
    return true;
}

void TSubtitleLook::ClearPicture(int width, int height) {
    if (!picture_ || picture_->Width() != width || picture_->Height() != height)
        picture_ = std::make_unique<TBitmap>(width, height, TPixelBits::pf32bit);
    for (int y = 0; y < height; ++y) std::memset(picture_->ScanLine(y), 0, size_t(width) * 4);
}

// Starts from a cleared picture and a flushed decoder whenever it decodes, so t may go back as
// well as forward. A packet that does not decode is skipped, and a time with nothing due gives a
// transparent picture; neither counts as a failure.
bool TSubtitleLook::RenderPictures(int64_t t, std::string& error) {
    ClearPicture(width_, height_);
    blank_ = true;
    time_ = t;
    // The last event that started by t; a few before it are decoded first, as
    // some tracks (Blu-ray) build a picture over several packets.
    const auto next = std::upper_bound(times_.begin(), times_.end(), t);
    // With events at 1, 3 and 5 s and t at 4 s, next is the event at 5 s and last is index 1, the
    // one at 3 s. Before the first event nothing is due. The search needs times_ in ascending
    // order.
    if (next == times_.begin()) return true;
    const size_t last = static_cast<size_t>(next - times_.begin()) - 1;
    // The decoder may still hold the state of another moment, which must not mix with these
    // packets.
    ff::avcodec_flush_buffers(decoder_.get());
    AVSubtitle sub{};
    bool have = false;
    int64_t start = 0, end = INT64_MAX;
    // At most four packets are decoded: last 10 gives 7 to 10, last 2 gives 0 to 2.
    for (size_t i = last >= 3 ? last - 3 : 0; i <= last; ++i) {
        AVSubtitle s{};
        int got = 0;
        if (ff::avcodec_decode_subtitle2(decoder_.get(), &s, &got, packets_[i].get()) < 0 || !got)
            continue;
        // The struct copy hands the rectangles over to sub, so s is not freed, and what sub held
        // before must be freed first. A decoded event without rectangles also replaces the earlier
        // one, and nothing is drawn then.
        if (have) ff::avsubtitle_free(&sub);
        sub = s;
        have = true;
        // Display times are milliseconds after the packet's own time: a packet at 2000000 with
        // start 0 and end 3000 shows from 2 s up to, but not including, 5 s.
        start = times_[i] + int64_t(s.start_display_time) * 1000;
        // An end before the start (unknown) lasts until the next event.
        end = s.end_display_time > s.start_display_time && s.end_display_time != UINT32_MAX
                  ? times_[i] + int64_t(s.end_display_time) * 1000
                  : (i + 1 < times_.size() ? times_[i + 1] : INT64_MAX);
    }
    if (!have) return true;
    if (t >= start && t < end && canvasW_ > 0 && canvasH_ > 0) {
        // Canvas pixels to output pixels, each axis by itself. From 1920 to 960 wide sx is 0.5, so
        // a rectangle at x 101 and 301 wide lands at 50 (cut down) and becomes 151 wide (rounded).
        const double sx = static_cast<double>(width_) / canvasW_;
        const double sy = static_cast<double>(height_) / canvasH_;
        for (unsigned r = 0; r < sub.num_rects; ++r) {
            const AVSubtitleRect* rect = sub.rects[r];
            if (rect->type != SUBTITLE_BITMAP || !rect->data[0] || !rect->data[1] || rect->w <= 0 ||
                rect->h <= 0)
                continue;
            // The bitmap in straight RGBA, placed and scaled (bicubic) as the converter does.
            const uint32_t* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
            std::vector<uint8_t> rgba(static_cast<size_t>(rect->w) * rect->h * 4);
            for (int y = 0; y < rect->h; ++y)
                for (int x = 0; x < rect->w; ++x) {
                    // Each bitmap byte is an index into a palette of 0xAARRGGBB words; 0x80FF0000
                    // is stored as the bytes FF 00 00 80. Source rows may be padded, hence
                    // linesize, while rgba is packed tight.
                    const uint32_t c = palette[rect->data[0][int64_t(y) * rect->linesize[0] + x]];
                    uint8_t* d = &rgba[(static_cast<size_t>(y) * rect->w + x) * 4];
                    d[0] = uint8_t(c >> 16), d[1] = uint8_t(c >> 8), d[2] = uint8_t(c),
                    d[3] = uint8_t(c >> 24);
                }
            const int px = static_cast<int>(rect->x * sx), py = static_cast<int>(rect->y * sy);
            const int pw = std::max(1, static_cast<int>(rect->w * sx + 0.5));
            const int ph = std::max(1, static_cast<int>(rect->h * sy + 0.5));
            std::vector<uint8_t> placed(static_cast<size_t>(pw) * ph * 4);
            if (pw == rect->w && ph == rect->h) {
                placed = rgba;
            } else {
                TScalerHandle sws(ff::sws_getContext(rect->w, rect->h, AV_PIX_FMT_RGBA, pw, ph,
                                                     AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr,
                                                     nullptr));
                if (!sws) continue;
                const uint8_t* src[4] = {rgba.data(), nullptr, nullptr, nullptr};
                const int srcStride[4] = {rect->w * 4, 0, 0, 0};
                uint8_t* dst[4] = {placed.data(), nullptr, nullptr, nullptr};
                const int dstStride[4] = {pw * 4, 0, 0, 0};
                ff::sws_scale(sws.get(), src, srcStride, 0, rect->h, dst, dstStride);
            }
            for (int y = std::max(0, py); y < std::min(height_, py + ph); ++y) {
                uint8_t* row = picture_->ScanLine(y);
                for (int x = std::max(0, px); x < std::min(width_, px + pw); ++x) {
                    const uint8_t* c = &placed[(static_cast<size_t>(y - py) * pw + (x - px)) * 4];
                    // Fully transparent pixels are passed over so that a rectangle does not wipe
                    // out one drawn before it. Other pixels replace what is there, without
                    // blending.
                    if (c[3] == 0) continue;
                    uint8_t* p = row + x * 4;  // B, G, R, A
                    p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = c[3];
                    blank_ = false;
                }
            }
        }
    }
    ff::avsubtitle_free(&sub);
    (void)error;
    return true;
}

// On the graph route a failure drops the picture but leaves the graph open and time_ as it was, so
// a later call can try again.
bool TSubtitleLook::Render(int64_t t, std::string& error) {
    if (decoder_) return RenderPictures(t, error);
    if (!graph_) {
        error = "the subtitles are not open";
        return false;
    }
    TFrameHandle in(ff::av_frame_alloc());
    TFrameHandle out(ff::av_frame_alloc());
    if (!in || !out) {
        error = ErrorText("subtitles", AVERROR(ENOMEM));
        return false;
    }
    in->width = width_;
    in->height = height_;
    in->format = AV_PIX_FMT_BGRA;
    int rc = ff::av_frame_get_buffer(in.get(), 0);
    if (rc >= 0) {
        for (int y = 0; y < height_; ++y)
            std::memset(in->data[0] + static_cast<ptrdiff_t>(y) * in->linesize[0], 0,
                        static_cast<size_t>(width_) * 4);
        // The graph counts in milliseconds, so 1500400 µs becomes 1500.
        in->pts = t / 1000;
        in->sample_aspect_ratio = AVRational{1, 1};
        rc = ff::av_buffersrc_add_frame_flags(src_, in.get(), 0);
    }
    if (rc >= 0) rc = ff::av_buffersink_get_frame(sink_, out.get());
    if (rc < 0) {
        error = ErrorText("subtitles", rc);
        picture_.reset();
        blank_ = true;
        return false;
    }
    if (!picture_ || picture_->Width() != out->width || picture_->Height() != out->height)
        picture_ = std::make_unique<TBitmap>(out->width, out->height, TPixelBits::pf32bit);
    bool blank = true;
    for (int y = 0; y < out->height; ++y) {
        const uint8_t* row = out->data[0] + static_cast<ptrdiff_t>(y) * out->linesize[0];
        uint8_t* dst = picture_->ScanLine(y);
        std::memcpy(dst, row, static_cast<size_t>(out->width) * 4);
        // Alpha is the fourth byte of a BGRA pixel. The search ends at the first pixel that is not
        // fully transparent, but the remaining rows are still copied.
        if (blank)
            for (int x = 0; x < out->width; ++x)
                if (row[x * 4 + 3] != 0) {
                    blank = false;
                    break;
                }
    }
    blank_ = blank;
    time_ = t;
    return true;
}

}  // namespace zv
