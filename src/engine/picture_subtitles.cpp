/*
 * Draws the bitmap subtitles of one stream onto 8-bit planar YUV pictures. Open comes first: it
 * reads the stream's packets into memory, in microseconds and sorted by time, and sets up the
 * decoder. Each Draw then decodes the packets that have become due, scales the current event to
 * the picture and blends it in. One event at a time is held in shown_, and next_ only moves
 * forward, so pictures should come in rising time order: stepping back does not bring earlier
 * events back.
 */
#include "engine/picture_subtitles.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "runtime/ffapi.h"
#include "runtime/handles.h"
#include "runtime/loader.h"
#include "runtime/unicode_io.h"

namespace zv {

// One decoded event: its bitmaps as RGBA, and once a picture size is known,
// scaled and placed for it.
struct TPictureSubtitles::TEvent {
    // An end of INT64_MAX means no end is known, and the event then stays until a later one
    // replaces it.
    int64_t start = 0, end = INT64_MAX;  // µs
    struct TRect {
        int x = 0, y = 0, w = 0, h = 0;
        std::vector<uint8_t> rgba;
    };
    // Pixels take 4 bytes each, in rows without padding.
    std::vector<TRect> rects;   // on the canvas
    // A cache of rects, valid for a picture of placedW by placedH.
    std::vector<TRect> placed;  // on the picture
    int placedW = 0, placedH = 0;
};

TPictureSubtitles::TPictureSubtitles() = default;

// Defined here, where TEvent is a complete type, as destroying shown_ needs it.
TPictureSubtitles::~TPictureSubtitles() = default;

bool TPictureSubtitles::Open(const std::string& file, int stream, int canvasWidth, int canvasHeight,
                             std::string& error) {
    AVFormatContext* opening = nullptr;
    int ret = OpenInputFile(&opening, FileNameToURL(file), nullptr, nullptr);
    if (ret < 0) {
        error = "cannot read the subtitles of " + file;
        return false;
    }
    // From here the handle owns the context, so the early returns below need no cleanup of their
    // own.
    TInputFileHandle ic(opening);
    {
        // Probing the streams can open decoders itself, so it runs under the same lock as
        // avcodec_open2 below.
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        if (ff::avformat_find_stream_info(ic.get(), nullptr) < 0) {
            error = "cannot read the subtitles of " + file;
            return false;
        }
    }
    if (stream < 0 || stream >= static_cast<int>(ic->nb_streams)) {
        error = "no such subtitle stream";
        return false;
    }
    // Lets the demuxer drop packets of the other streams; the read loop still checks the index.
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (static_cast<int>(i) != stream) ic->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* st = ic->streams[stream];
    const AVCodec* codec = ff::avcodec_find_decoder(st->codecpar->codec_id);
    // Allocation accepts a null codec, so both results can be tested together below.
    decoder_.reset(ff::avcodec_alloc_context3(codec));
    if (!codec || !decoder_ ||
        ff::avcodec_parameters_to_context(decoder_.get(), st->codecpar) < 0) {
        error = "no decoder for the picture subtitles";
        return false;
    }
    decoder_->pkt_timebase = st->time_base;
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        if (ff::avcodec_open2(decoder_.get(), codec, nullptr) < 0) {
            error = "cannot open the decoder of the picture subtitles";
            return false;
        }
    }
    // A size stored in the stream wins over the caller's, separately for width and height.
    canvasW_ = st->codecpar->width > 0 ? st->codecpar->width : canvasWidth;
    canvasH_ = st->codecpar->height > 0 ? st->codecpar->height : canvasHeight;
    TPacketHandle pkt(ff::av_packet_alloc());
    if (!pkt) return false;
    while (ff::av_read_frame(ic.get(), pkt.get()) >= 0) {
        // Without a pts a packet cannot be placed in time, so it is left out.
        if (pkt->stream_index == stream && pkt->pts != AV_NOPTS_VALUE) {
            // In µs from here on.
            ff::av_packet_rescale_ts(pkt.get(), st->time_base, AVRational{1, 1000000});
            // The clone holds its own reference, which lets pkt be emptied and reused for the next
            // read.
            TPacketHandle kept(ff::av_packet_clone(pkt.get()));
            if (kept) packets_.push_back(std::move(kept));
        }
        ff::av_packet_unref(pkt.get());
    }
    // DecodeUpTo stops at the first packet that is not due, so it relies on this order. The stable
    // sort keeps packets of equal pts in file order.
    std::stable_sort(
        packets_.begin(), packets_.end(),
        [](const TPacketHandle& a, const TPacketHandle& b) { return a->pts < b->pts; });
    return true;
}

// Runs all due packets through the decoder in order, and the last one that yields an event wins.
// With packets at 1, 2 and 5 s, a call for 3 s decodes two and keeps the event from 2 s.
void TPictureSubtitles::DecodeUpTo(int64_t time) {
    while (next_ < packets_.size() && packets_[next_]->pts <= time) {
        AVPacket* pkt = packets_[next_++].get();
        AVSubtitle sub{};
        int got = 0;
        // next_ has already advanced, so a failing packet is not tried again, and the event on
        // show stays.
        if (ff::avcodec_decode_subtitle2(decoder_.get(), &sub, &got, pkt) < 0 || !got) continue;
        auto ev = std::make_unique<TEvent>();
        // Display times are milliseconds relative to the packet: 500 with a pts of 2000000 gives
        // 2500000.
        ev->start = pkt->pts + static_cast<int64_t>(sub.start_display_time) * 1000;
        if (sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX)
            ev->end = pkt->pts + static_cast<int64_t>(sub.end_display_time) * 1000;
        for (unsigned i = 0; i < sub.num_rects; ++i) {
            const AVSubtitleRect* r = sub.rects[i];
            // Plane 0 holds the palette indices and plane 1 the palette, so both are needed.
            if (r->type != SUBTITLE_BITMAP || r->w <= 0 || r->h <= 0 || !r->data[0] || !r->data[1])
                continue;
            TEvent::TRect out;
            out.x = r->x;
            out.y = r->y;
            out.w = r->w;
            out.h = r->h;
            out.rgba.resize(static_cast<size_t>(r->w) * r->h * 4);
            const auto* palette = reinterpret_cast<const uint32_t*>(r->data[1]);
            for (int y = 0; y < r->h; ++y) {
                for (int x = 0; x < r->w; ++x) {
                    // The palette holds 0xAARRGGBB words.
                    const uint32_t c = palette[r->data[0][y * r->linesize[0] + x]];
                    uint8_t* d = &out.rgba[(static_cast<size_t>(y) * r->w + x) * 4];
                    // For example, 0x80FF1020 is stored as 255, 16, 32, 128.
                    d[0] = static_cast<uint8_t>(c >> 16);
                    d[1] = static_cast<uint8_t>(c >> 8);
                    d[2] = static_cast<uint8_t>(c);
                    d[3] = static_cast<uint8_t>(c >> 24);
                }
            }
            ev->rects.push_back(std::move(out));
        }
        ff::avsubtitle_free(&sub);
        // An event without bitmaps ends the one shown.
        shown_ = std::move(ev);
    }
}

// Needs a current event, since shown_ is dereferenced unchecked; Draw tests it first. Repeated
// calls with the same picture size return at once.
void TPictureSubtitles::Prepare(int width, int height) {
    TEvent& ev = *shown_;
    if (ev.placedW == width && ev.placedH == height) return;
    ev.placed.clear();
    ev.placedW = width;
    ev.placedH = height;
    // A canvas 720 wide on a picture 1440 wide gives 2. An unknown canvas size leaves that axis
    // unscaled.
    const double sx = canvasW_ > 0 ? static_cast<double>(width) / canvasW_ : 1;
    const double sy = canvasH_ > 0 ? static_cast<double>(height) / canvasH_ : 1;
    for (const TEvent::TRect& r : ev.rects) {
        TEvent::TRect p;
        p.x = static_cast<int>(r.x * sx);
        p.y = static_cast<int>(r.y * sy);
        // Sizes are rounded but never drop to 0: a width of 3 at scale 0.1 becomes 1.
        p.w = std::max(1, static_cast<int>(r.w * sx + 0.5));
        p.h = std::max(1, static_cast<int>(r.h * sy + 0.5));
        p.rgba.resize(static_cast<size_t>(p.w) * p.h * 4);
        if (p.w == r.w && p.h == r.h) {
            p.rgba = r.rgba;
        } else {
            TScalerHandle sws(ff::sws_getContext(r.w, r.h, AV_PIX_FMT_RGBA, p.w, p.h,
                                                 AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr,
                                                 nullptr));
            // Leaves out just this rectangle; the others are still placed.
            if (!sws) continue;
            const uint8_t* src[4] = {r.rgba.data(), nullptr, nullptr, nullptr};
            const int srcStride[4] = {r.w * 4, 0, 0, 0};
            uint8_t* dst[4] = {p.rgba.data(), nullptr, nullptr, nullptr};
            const int dstStride[4] = {p.w * 4, 0, 0, 0};
            ff::sws_scale(sws.get(), src, srcStride, 0, r.h, dst, dstStride);
        }
        ev.placed.push_back(std::move(p));
    }
}

// The time is in microseconds. False means that the format is refused or the picture cannot be
// made writable; having nothing to show still counts as success.
bool TPictureSubtitles::Draw(AVFrame* pic, int64_t time) {
    const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pic->format));
    if (!d ||
        (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)) ||
        !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->nb_components < 3 || d->comp[0].depth != 8)
        return false;
    // Runs before the test of shown_, because it may replace the event. The start is inclusive and
    // the end exclusive.
    DecodeUpTo(time);
    if (!shown_ || shown_->rects.empty() || time < shown_->start || time >= shown_->end)
        return true;
    // The buffers may be shared with other references to the picture, so they are copied if need
    // be before being painted on.
    if (ff::av_frame_make_writable(pic) < 0) return false;
    Prepare(pic->width, pic->height);
    // Limited-range BT.601, as DVD and Blu-ray colours are meant.
    const int cw = d->log2_chroma_w, ch = d->log2_chroma_h;
    for (const TEvent::TRect& r : shown_->placed) {
        // Clips the rectangle to the picture. The source index subtracts r.x and r.y, so a
        // rectangle at x = -5 starts with its sixth column.
        const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
        const int x1 = std::min(pic->width, r.x + r.w), y1 = std::min(pic->height, r.y + r.h);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const uint8_t* s = &r.rgba[(static_cast<size_t>(y - r.y) * r.w + (x - r.x)) * 4];
                const int a = s[3];
                if (!a) continue;
                const int R = s[0], G = s[1], B = s[2];
                // White (255, 255, 255) gives 235 and black gives 16.
                const int Y = ((66 * R + 129 * G + 25 * B + 128) >> 8) + 16;
                uint8_t& py = pic->data[0][y * pic->linesize[0] + x];
                // Colours are not premultiplied by alpha: luma 16 under white with alpha 128
                // becomes (16 * 127 + 235 * 128) / 255 = 125.
                py = static_cast<uint8_t>((py * (255 - a) + Y * a) / 255);
                // Chroma once per sample, at its top-left pixel.
                if ((x & ((1 << cw) - 1)) || (y & ((1 << ch) - 1))) continue;
                // With 4:2:0 both shifts are 1, so this point is reached for even x and y; with
                // 4:4:4, for each visible pixel. Greys give 128 in both planes, as the weights in
                // each formula add up to 0.
                const int U = ((-38 * R - 74 * G + 112 * B + 128) >> 8) + 128;
                const int V = ((112 * R - 94 * G - 18 * B + 128) >> 8) + 128;
                uint8_t& pu = pic->data[1][(y >> ch) * pic->linesize[1] + (x >> cw)];
                uint8_t& pv = pic->data[2][(y >> ch) * pic->linesize[2] + (x >> cw)];
                pu = static_cast<uint8_t>((pu * (255 - a) + U * a) / 255);
                pv = static_cast<uint8_t>((pv * (255 - a) + V * a) / 255);
            }
        }
    }
    return true;
}

}  // namespace zv
