#include "item/subtitle_look.h"

#include <cstring>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "runtime/ffapi.h"
#include "runtime/filter_chain.h"
#include "runtime/handles.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"

namespace zv {

TSubtitleLook::TSubtitleLook() = default;

TSubtitleLook::~TSubtitleLook() { Close(); }

void TSubtitleLook::Close() {
    if (graph_) ff::avfilter_graph_free(&graph_);
    graph_ = nullptr;
    src_ = sink_ = nullptr;
    picture_.reset();
    blank_ = true;
    time_ = -1;
}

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
    TFilterGraphHandle graph(ff::avfilter_graph_alloc());
    if (!graph) {
        error = ErrorText("filter graph", AVERROR(ENOMEM));
        return false;
    }
    graph->nb_threads = 1;
    // Milliseconds: libass times its events in them.
    const std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/1000:pixel_aspect=1/1",
                                    width, height, static_cast<int>(AV_PIX_FMT_BGRA));
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    int rc = ff::avfilter_graph_create_filter(&src, ff::avfilter_get_by_name("buffer"), "in",
                                              args.c_str(), nullptr, graph.get());
    if (rc >= 0)
        rc = ff::avfilter_graph_create_filter(&sink, ff::avfilter_get_by_name("buffersink"), "out",
                                              nullptr, nullptr, graph.get());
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
    graph_ = graph.release();
    src_ = src;
    sink_ = sink;
    width_ = width;
    height_ = height;
    return true;
}

bool TSubtitleLook::Render(int64_t t, std::string& error) {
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
