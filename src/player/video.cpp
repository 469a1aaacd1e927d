// Video and subtitle decoding: the video thread with its filter graph, the
// picture queue, and the subtitle thread.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "player/playback.h"
#include "player/player.h"
#include "runtime/display_matrix.h"
#include "runtime/ffapi.h"
#include "runtime/filter_chain.h"
#include "runtime/hdr_colour.h"
#include "runtime/logger.h"

namespace zv {
namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The graph between the decoder and the picture queue: "src" buffer source,
// the user's chain, then planar YUV 4:2:0 into the "out" sink.
struct TVideoGraph {
    // Owns the filter contexts, so src and sink are valid only as long as it is.
    TFilterGraphHandle graph;
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    int width = -1, height = -1, format = -1;
    AVRational sar{0, 1};

    // The recorded size and format stay as they were; Matches tests the graph first, so they
    // cannot match once it is gone.
    void Free() {
        graph.reset();
        src = sink = nullptr;
    }
    bool Matches(const AVFrame* f) const {
        return graph && f->width == width && f->height == height && f->format == format &&
               f->sample_aspect_ratio.num == sar.num && f->sample_aspect_ratio.den == sar.den;
    }
    // Creates the fixed ends, links fmt to the sink, then puts the chain, or a direct link,
    // between src and fmt. A failure frees the partial graph, so Matches stays false.
    bool Build(const AVFrame* f, AVRational timeBase, int scalerFlags, const std::string& chain) {
        Free();
        graph.reset(ff::avfilter_graph_alloc());
        if (!graph) return false;
        AVFilterGraph* g = graph.get();
        char opts[64];
        std::snprintf(opts, sizeof opts, "flags=%d", scalerFlags);
        // The graph frees this string itself, so it must come from FFmpeg's allocator. It sets the
        // scaler flags for conversions that the graph inserts on its own.
        graph->scale_sws_opts = ff::av_strdup(opts);
        graph->nb_threads = 1;
        char args[256];
        // An unset shape is passed as 0/1, which means unknown.
        AVRational sr = f->sample_aspect_ratio.num > 0 ? f->sample_aspect_ratio : AVRational{0, 1};
        std::snprintf(args, sizeof args,
                      "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", f->width,
                      f->height, f->format, timeBase.num, timeBase.den, sr.num, sr.den);
        AVFilterContext* fmt = nullptr;
        if (ff::avfilter_graph_create_filter(&src, ff::avfilter_get_by_name("buffer"), "src", args,
                                             nullptr, g) < 0 ||
            ff::avfilter_graph_create_filter(&sink, ff::avfilter_get_by_name("buffersink"), "out",
                                             nullptr, nullptr, g) < 0 ||
            ff::avfilter_graph_create_filter(&fmt, ff::avfilter_get_by_name("format"), "yuv420p",
                                             "pix_fmts=yuv420p", nullptr, g) < 0 ||
            ff::avfilter_link(fmt, 0, sink, 0) < 0) {
            Free();
            return false;
        }
        if (!chain.empty()) {
            int r = LinkFilterChain(g, chain, src, fmt);
            if (r < 0) {
                Free();
                return false;
            }
        } else if (ff::avfilter_link(src, 0, fmt, 0) < 0) {
            Free();
            return false;
        }
        if (ff::avfilter_graph_config(g, nullptr) < 0) {
            Free();
            return false;
        }
        // Recorded only after the graph is configured. The aspect ratio is stored as the frame
        // gave it, not as normalised above, because Matches compares it with raw frame values.
        width = f->width;
        height = f->height;
        format = f->format;
        sar = f->sample_aspect_ratio;
        return true;
    }
};

// A picture is dropped after an exact seek while it ends at or before the
// target; the first one that does not is the picture at the asked time (and
// ends the dropping: dropUntil becomes -inf).
bool DropForSeek(const AVFrame* f, const AVStream* st, double& dropUntil) {
    if (dropUntil == -HUGE_VAL || f->pts == AV_NOPTS_VALUE) return false;
    double tb = av_q2d(st->time_base);
    double t = f->pts * tb;
    double dur = f->pkt_duration > 0 ? f->pkt_duration * tb : 0;
    // Without a packet duration the frame rate supplies one, and without that 1 ms stands in, so
    // the picture still has an end to compare.
    if (dur <= 0) {
        AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        dur = fr.num > 0 && fr.den > 0 ? av_q2d(av_inv_q(fr)) : 0.001;
    }
    // The half millisecond absorbs rounding. At 25 pictures a second with a target of 10.0, the
    // picture at 9.96 ends at 10.0 and is dropped; the one at 10.0 ends at 10.04 and is kept.
    if (t + dur <= dropUntil + 0.0005) return true;
    dropUntil = -HUGE_VAL;
    return false;
}

// The filters a picture goes through before the user's chain: HDR to
// standard range, then upright.
std::string VideoChain(const AVFrame* f, const AVCodecParameters* par, const std::string& upright,
                       const std::string& user) {
    // A tag on the picture wins; the stream's tag fills in where the picture leaves it
    // unspecified.
    auto tag = [](int frameTag, int streamTag, int none) {
        return frameTag != none ? frameTag : streamTag;
    };
    const int trc = tag(f->color_trc, par->color_trc, AVCOL_TRC_UNSPECIFIED);
    std::string chain;
    auto add = [&](const std::string& part) {
        if (part.empty()) return;
        if (!chain.empty()) chain += ",";
        chain += part;
    };
    if (IsHdrTransfer(trc))
        add(ToneMapFilters(
            trc, tag(f->color_primaries, par->color_primaries, AVCOL_PRI_UNSPECIFIED),
            tag(f->colorspace, par->color_space, AVCOL_SPC_UNSPECIFIED),
            tag(f->color_range, par->color_range, AVCOL_RANGE_UNSPECIFIED), "yuv420p"));
    add(upright);
    add(user);
    return chain;
}

}  // namespace

// Takes alpha in the top byte, then red, green and blue, and returns alpha, Y, U, V in the same
// places. The result is studio range: white gives (879 * 255 + 512 + 16384) >> 10 = 235 and black
// gives 16, both with U and V at 128.
uint32_t RgbaToAyuv(uint32_t argb) {
    int a = (argb >> 24) & 0xff, r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    int y = (263 * r + 516 * g + 100 * b + 512 + 16 * 1024) >> 10;
    int u = ((-152 * r - 298 * g + 450 * b + 512 - 1) >> 10) + 128;
    int v = ((450 * r - 377 * g - 73 * b + 512 - 1) >> 10) + 128;
    return (uint32_t(a) << 24) | (uint32_t(y & 0xff) << 16) | (uint32_t(u & 0xff) << 8) |
           uint32_t(v & 0xff);
}

void TPlayback::HandleVideoFlush() {
    ff::avcodec_flush_buffers(videoCtx_.get());
    {
        std::unique_lock<std::mutex> l(pictqLock_);
        // Target times are wall-clock seconds, so 0 lies far in the past and the pictures still
        // queued are overdue. The wait below needs them taken off the queue.
        for (auto& vp : pictq_) vp.TargetClock = 0;
        pictqCond_.wait(l, [this] { return pictqSize_ == 0 || videoq_.Aborted(); });
        frameLastPts_ = static_cast<double>(AV_NOPTS_VALUE);
        frameLastDelay_ = 0;
    }
    videoCurrentPos_ = -1;
    // The lowest value keeps the first timestamp after a seek, often smaller than the last one,
    // from being counted as faulty.
    lastDtsForFault_ = INT64_MIN;
    lastPtsForFault_ = INT64_MIN;
    // Target times are built up from this moment again, not from the schedule before the seek.
    frameTimer_ = ff::av_gettime() / 1000000.0;
    skipFramesFactor_ = 1;
    skipFramesIndex_ = 0;
}

// Settles the picture's timestamp in frame->pts and decides whether it is kept. When it returns
// false the frame has already been released.
bool TPlayback::TakeDecodedPicture(AVFrame* frame) {
    {
        std::lock_guard<std::mutex> g(player_.statsLock_);
        ++player_.stats_.Pictures;
    }
    if (frame->pkt_dts != AV_NOPTS_VALUE) {
        // A timestamp that repeats or goes back counts as a fault; the two counters decide below
        // which kind is used.
        if (frame->pkt_dts <= lastDtsForFault_) ++faultyDts_;
        lastDtsForFault_ = frame->pkt_dts;
    }
    if (frame->pts != AV_NOPTS_VALUE) {
        if (frame->pts <= lastPtsForFault_) ++faultyPts_;
        lastPtsForFault_ = frame->pts;
    }
    // Mode 1 takes the pts and mode 0 the packet's dts; other modes take the kind with fewer
    // faults, the pts on a tie. If one is missing the other is used, and with neither the time is
    // 0.
    int mode = player_.DecoderReorderPTS;
    int64_t ts;
    if (frame->pts != AV_NOPTS_VALUE &&
        (mode == 1 || (mode != 0 && faultyPts_ <= faultyDts_) || frame->pkt_dts == AV_NOPTS_VALUE))
        ts = frame->pts;
    else if (frame->pkt_dts != AV_NOPTS_VALUE)
        ts = frame->pkt_dts;
    else
        ts = 0;
    frame->pts = ts;
    // Thinning out at the decoder when the display keeps falling behind.
    skipFramesIndex_ += 1;
    double factor = skipFramesFactor_;
    // With a factor of 1 no picture is skipped. With 1.5 the index runs 1 (skip), 2 (keep, leaves
    // 0.5), 1.5 (keep, leaves 0), so two of three pictures stay.
    if (skipFramesIndex_ < factor) {
        ff::av_frame_unref(frame);
        std::lock_guard<std::mutex> g(player_.statsLock_);
        ++player_.stats_.SkippedDecode;
        return false;
    }
    // The factor can fall to 0.95; taking off at least 1 then keeps the index from creeping
    // upwards.
    skipFramesIndex_ -= std::max(factor, 1.0);
    return true;
}

bool TPlayback::DrainVideoGraph(AVFilterContext* sink, AVFrame* pic, uint64_t serial) {
    // Every picture the graph has ready goes to the picture queue.
    AVRational tb = ff::av_buffersink_get_time_base(sink);
    // One picture put in may give none or several here, depending on the filters.
    while (ff::av_buffersink_get_frame(sink, pic) >= 0) {
        // The sink's time base can differ from the stream's once filters have run. A missing time
        // becomes 0, which OutputPicture replaces with its own clock.
        double pts = pic->pts == AV_NOPTS_VALUE ? 0 : pic->pts * av_q2d(tb);
        int r = OutputPicture(pic, pts, pic->pkt_pos, serial);
        ff::av_frame_unref(pic);
        if (r < 0) return false;
        pictureSerial_ = serial;
        // The step is done, so the pause loop in VideoThread can hold again.
        stepDecode_ = false;
        player_.pictureReady_.Set();
        endNotified_ = false;
        // A newer seek request still waiting keeps the player in the seeking state, since this
        // picture belongs to an earlier position.
        if (player_.seeking_ && !seekReq_) player_.seeking_ = false;
        // Starting from 1, the first picture moves the count to 2 and the second resets it to 0
        // and announces the pause.
        int first = firstPictures_;
        if (first) {
            if (first > 1) {
                firstPictures_ = 0;
                player_.Announce(psPause);
            } else {
                firstPictures_ = first + 1;
            }
        }
        if (player_.StepMode) TogglePause();
    }
    return true;
}

void TPlayback::VideoInputEnded() {
    int first = firstPictures_;
    if (first) {
        // A single picture never fills the queue: it is paused now.
        firstPictures_ = 0;
        player_.Announce(psPause);
    }
    // DrainVideoGraph clears the flag for the pictures it queues, so an end reached after new
    // pictures is reported again.
    if (!endNotified_) player_.PositionUpdate(this);
}

// Takes packets from videoq_, decodes them, and passes the pictures through TakeDecodedPicture,
// DropForSeek and the graph to the picture queue. It ends when the queue gives no more, an
// allocation fails, the graph cannot be built or queueing is aborted.
void TPlayback::VideoThread() {
    TFrameHandle frame(ff::av_frame_alloc());
    TFrameHandle pic(ff::av_frame_alloc());
    TPacketHandle pkt(ff::av_packet_alloc());
    TFrameHandle held(ff::av_frame_alloc());  // the last picture dropped by an exact seek
    TVideoGraph graph;
    bool draining = false;
    double dropUntil = dropUntil_;
    uint64_t serial = 0;  // the seek the pictures decoded now follow
    // Pictures are shown upright and HDR in standard range, before the user's chain.
    const std::string upright = OrientationFilters(StreamOrientation(videoSt_));
    // Sends one decoded picture into the graph: 1 sent, 0 refused, -1 no graph.
    auto filterIn = [&](AVFrame* f) -> int {
        // Built on the first picture and again when size, format or pixel shape changes in
        // mid-stream.
        if (!graph.Matches(f) &&
            !graph.Build(f, videoSt_->time_base, player_.ScalerFlags,
                         VideoChain(f, videoSt_->codecpar, upright, player_.VideoFilters))) {
            ff::av_frame_unref(f);
            return -1;
        }
        // On success the graph takes over the frame's reference; on failure it stays with us and
        // must be released.
        if (ff::av_buffersrc_add_frame(graph.src, f) < 0) {
            ff::av_frame_unref(f);
            return 0;
        }
        return 1;
    };
    auto filterOut = [&](AVFrame* f) -> bool {
        int r = filterIn(f);
        // A picture the graph refuses is skipped and decoding goes on; a graph that cannot be
        // built ends the thread.
        return r >= 0 && (r == 0 || DrainVideoGraph(graph.sink, pic.get(), serial));
    };
    while (frame && pic && pkt && held) {
        // While paused, decoding still goes on for a due seek picture, the opening pictures or a
        // single step; an abort also ends the wait.
        while (paused_ && !videoq_.Aborted() && !SeekPictureDue() && !firstPictures_ &&
               !stepDecode_)
            Sleep(10);
        bool isFlush = false;
        if (videoq_.Get(pkt.get(), true, &isFlush, &serial) < 0) break;
        if (isFlush) {
            HandleVideoFlush();
            draining = false;
            // The flush marks a new position, so the drop target for that seek is read here.
            dropUntil = dropUntil_;
            // A picture held from before this seek would otherwise be shown if the new position
            // runs into the end.
            ff::av_frame_unref(held.get());
            continue;
        }
        bool eofPacket = !pkt->data && pkt->size == 0;
        if (eofPacket) {
            // The end of the input: drain what the decoder holds back, once.
            if (!draining) ff::avcodec_send_packet(videoCtx_.get(), nullptr);
            draining = true;
        } else {
            // After draining, the decoder accepts no new packets until it is flushed.
            if (draining) ff::avcodec_flush_buffers(videoCtx_.get());
            draining = false;
            ff::avcodec_send_packet(videoCtx_.get(), pkt.get());
        }
        ff::av_packet_unref(pkt.get());
        bool got = false, ok = true;
        // A packet may give no picture or several. Reading until the decoder has none left makes
        // room for the next packet.
        while (ok && ff::avcodec_receive_frame(videoCtx_.get(), frame.get()) >= 0) {
            got = true;
            if (!TakeDecodedPicture(frame.get())) continue;
            if (DropForSeek(frame.get(), videoSt_, dropUntil)) {
                // Moving a reference does not release what the target holds, so the older picture
                // goes first. This leaves the latest dropped picture in held.
                ff::av_frame_unref(held.get());
                ff::av_frame_move_ref(held.get(), frame.get());
                continue;
            }
            ff::av_frame_unref(held.get());
            ok = filterOut(frame.get());
        }
        if (!ok) break;
        // Reached when an end packet yields nothing more and the exact seek has dropped every
        // picture so far. With held emptied, a later end packet goes on to VideoInputEnded.
        if (!got && eofPacket && held->buf[0]) {
            // A target past the last picture shows the last picture.
            dropUntil = -HUGE_VAL;
            ok = filterOut(held.get());
            ff::av_frame_unref(held.get());
            if (!ok) break;
            continue;
        }
        if (!got && eofPacket) VideoInputEnded();
    }
}

int TPlayback::OutputPicture(AVFrame* pic, double pts, int64_t pos, uint64_t seekSerial) {
    // Zero stands for an unknown time, so the picture takes the time predicted from the one
    // before.
    if (pts != 0)
        videoClock_ = pts;
    else
        pts = videoClock_;
    // Predicts the next picture's time. At 0.04 s a picture, a repeat_pict of 1 adds half of that
    // and moves the clock on by 0.06 s.
    videoClock_ += frameDelay_ + pic->repeat_pict * frameDelay_ * 0.5;
    return QueuePicture(pic, pts, pos, seekSerial);
}

// Waits for a free slot, fills it and sets its display time. Returns -1 when aborted, and 0
// otherwise, even when no overlay could be made and the picture is left out.
int TPlayback::QueuePicture(AVFrame* pic, double pts, int64_t pos, uint64_t seekSerial) {
    std::unique_lock<std::mutex> l(pictqLock_);
    // Two pictures waiting with no refresh pending means the display keeps up, so the thinning in
    // TakeDecodedPicture eases by 5 percent, down to 0.95.
    if (pictqSize_ >= 2 && !refreshPending_)
        skipFramesFactor_ = std::max(skipFramesFactor_ * 0.95, 0.95);
    pictqCond_.wait(l, [this] { return pictqSize_ < kPictSlots || videoq_.Aborted(); });
    if (videoq_.Aborted()) return -1;
    TVideoPicture& vp = pictq_[pictqWrite_];
    // Rounded down to even sizes: 1919x1079 becomes 1918x1078.
    int w = pic->width & ~1, h = pic->height & ~1;
    // SubtitleThread reads these under the same lock to lay out text at the picture's size.
    sinkWidth_ = w;
    sinkHeight_ = h;
    if (!vp.Overlay || vp.Width != w || vp.Height != h) {
        vp.Allocated = false;
        vp.Width = w;
        vp.Height = h;
        // The overlay is made in answer to the event, so the lock is released before asking. The
        // wait then lasts until Allocated is set or the queue is aborted.
        l.unlock();
        player_.PushLoopEvent(evAllocate);
        l.lock();
        pictqCond_.wait(l, [&] { return vp.Allocated || videoq_.Aborted(); });
        if (videoq_.Aborted()) return -1;
        // No picture could be made: this one is not shown.
        if (!vp.Overlay) return 0;
    }
    TYuvPicture* overlay = vp.Overlay.get();
    // The slot does not count as filled until pictqSize_ rises below, so the pixels can be copied
    // without holding up the queue's other users.
    l.unlock();

    uint8_t* src[4] = {pic->data[0], pic->data[1], pic->data[2], nullptr};
    int srcLs[4] = {pic->linesize[0], pic->linesize[1], pic->linesize[2], 0};
    if (player_.VerticalFlip) {
        // Starts at the last row and walks upwards with negative line sizes. For 1080 rows luma
        // starts at row 1079 and chroma at row 539.
        src[0] += (pic->height - 1) * srcLs[0];
        src[1] += ((pic->height + 1) / 2 - 1) * srcLs[1];
        src[2] += ((pic->height + 1) / 2 - 1) * srcLs[2];
        for (int i = 0; i < 3; ++i) srcLs[i] = -srcLs[i];
    }
    overlay->Lock();
    ff::av_image_copy(overlay->Planes(), overlay->Pitches(), const_cast<const uint8_t**>(src),
                      srcLs, AV_PIX_FMT_YUV420P, w, h);
    overlay->Unlock();
    // The hook runs after the copy, so the overlay already holds the picture, and the source
    // planes it gets are already flipped.
    if (player_.VideoHook && player_.OnVideoHook)
        player_.VideoHookCall(src, srcLs, AV_PIX_FMT_YUV420P, *overlay, pts, w, h);

    l.lock();
    vp.Pts = pts;
    vp.Pos = pos;
    vp.SeekSerial = seekSerial;
    vp.SarNum = pic->sample_aspect_ratio.num;
    vp.SarDen = pic->sample_aspect_ratio.den;
    bool sync = (syncType_ == 0 && audioStream_ >= 0) || syncType_ == 2;
    // Without a clock to follow the difference is 0, and the delay rests on the picture times
    // alone.
    double diff = sync ? VideoClock() - MasterClock() : 0;
    double delay = PictureDelay(pts, frameLastPts_, frameLastDelay_, sync, diff);
    // Delays add up on the timer instead of being counted from now, so time spent decoding does
    // not shift the schedule. A timer at 100.00 with a delay of 0.04 gives a target of 100.04.
    frameTimer_ = frameTimer_ + delay;
    vp.TargetClock = frameTimer_;
    pictqWrite_ = (pictqWrite_ + 1) % kPictSlots;
    // Raised last, under the lock, when the slot's pixels and times are complete.
    ++pictqSize_;
    return 0;
}

void TPlayback::SubtitleThread() {
    TPacketHandle handle(ff::av_packet_alloc());
    AVPacket* pkt = handle.get();
    while (pkt) {
        while (paused_ && !subtitleq_.Aborted() && !SeekPictureDue()) Sleep(10);
        bool isFlush = false;
        if (subtitleq_.Get(pkt, true, &isFlush) < 0) break;
        if (isFlush) {
            ff::avcodec_flush_buffers(subtitleCtx_.get());
            continue;
        }
        std::unique_lock<std::mutex> l(subpqLock_);
        subpqCond_.wait(l, [this] { return subpqSize_ < 4 || subtitleq_.Aborted(); });
        if (subtitleq_.Aborted()) break;
        TSubPicture& sp = subpq_[subpqWrite_];
        // Decoding and layout run unlocked; the slot is not counted until subpqSize_ rises at the
        // end.
        l.unlock();
        double pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts * av_q2d(subtitleSt_->time_base) : 0;
        int got = 0;
        AVSubtitle sub{};
        ff::avcodec_decode_subtitle2(subtitleCtx_.get(), &sub, &got, pkt);
        ff::av_packet_unref(pkt);
        // Nothing decoded: the write position has not moved, so the next subtitle uses the same
        // slot.
        if (!got) continue;
        // Pictures (format 0) and text (1).
        if (sub.format > 1) {
            ff::avsubtitle_free(&sub);
            continue;
        }
        for (unsigned i = 0; i < sub.num_rects; ++i) {
            AVSubtitleRect* r = sub.rects[i];
            if (r->type != SUBTITLE_BITMAP) continue;
            auto* pal = reinterpret_cast<uint32_t*>(r->data[1]);
            // The palette is converted in place, so the bitmap's colours are already in YUV like
            // the pictures. Without a palette the loop does not run.
            for (int j = 0; pal && j < r->nb_colors; ++j) pal[j] = RgbaToAyuv(pal[j]);
        }
        // Text is laid out here for the pictures the graph gives, so the event
        // loop only blends it.
        std::vector<TTextImage> text;
        int textWidth = 0, textHeight = 0;
        // Read once, so the value stored with the text is the one it was laid out with.
        const int minPixels = subMinPixels_;
        if (sub.format == 1) {
            {
                // Taken while subpqLock_ is released, so this thread does not hold both locks at
                // once. Without a usable size yet, the text stays empty and its size is stored as
                // 0x0.
                std::lock_guard<std::mutex> g(pictqLock_);
                textWidth = sinkWidth_;
                textHeight = sinkHeight_;
            }
            if (textWidth > 0 && textHeight > 0)
                LayOutText(sub, textWidth, textHeight, minPixels, text);
            else
                textWidth = textHeight = 0;
        }
        l.lock();
        sp.Pts = pts;
        // A plain struct copy: the rectangles now belong to the slot and must not be freed here.
        sp.Sub = sub;
        sp.Serial = ++subSerial_;
        sp.Text = std::move(text);
        sp.TextWidth = textWidth;
        sp.TextHeight = textHeight;
        sp.TextMinPixels = minPixels;
        // The 4 here must match the limit in the wait above, or unread slots would be overwritten.
        subpqWrite_ = (subpqWrite_ + 1) % 4;
        ++subpqSize_;
    }
}

}  // namespace zv
