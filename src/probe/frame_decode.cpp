// TFFDecoder: forward-only decoding of single video pictures for thumbnails.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "probe/display_picture.h"
#include "probe/probe.h"
#include "runtime/display_matrix.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"
#include "runtime/unicode_io.h"

namespace zv {

namespace {

constexpr const char* kNotLoaded = "file not loaded.";
// KeepPicture uses this for both the buffer size and the plane layout; with different values the
// planes could run past the buffer.
constexpr int kPictureAlign = 32;
constexpr int kPicturePadding = 64;

// A still-image input: "image2", and the per-format image readers
// ("png_pipe", "jpeg_pipe", ... and "image2pipe") that this generation picks
// for a single picture file.
bool IsStillImageFormat(const AVInputFormat* f) {
    if (!f || !f->name) return false;
    std::string name = f->name;
    if (SameText(name, "image2") || SameText(name, "image2pipe")) return true;
    // For "png_pipe", 8 characters long, the comparison starts at position 3. "image2pipe" has no
    // underscore and is therefore tested by its full name above.
    return name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TFFDecoder

TFFDecoder::TFFDecoder(TObject* owner)
    : TCustomDecoder(owner),
      converter_(24),
      framePTS_(AV_NOPTS_VALUE),
      packetDTS_(AV_NOPTS_VALUE),
      packetPTS_(AV_NOPTS_VALUE),
      lastSentPTS_(AV_NOPTS_VALUE),
      previousFramePTS_(AV_NOPTS_VALUE) {
    bitsPerPixel_ = 24;
    // The qualified name fixes the call to this class's version. With no file open yet, it sets
    // the defaults that stand for "nothing loaded".
    TFFDecoder::UpdateInfo();
}

TFFDecoder::~TFFDecoder() {
    TFFDecoder::CloseMedia();
    // CloseMedia keeps the picture buffer so that the next file can reuse it; only here and in
    // ReleaseDecoder is it given up for good.
    pictureBuffer_.reset();
    pictureBufferSize_ = 0;
    ResetConverter();
}

void TFFDecoder::ResetConverter() {
    converter_.Reset(bitsPerPixel_);
    // Remembers the depth asked for, so that PictureToBitmap notices when bitsPerPixel_ has
    // changed since.
    converterBits_ = bitsPerPixel_;
}

void TFFDecoder::UpdateInfo() {
    TCustomDecoder::UpdateInfo();
    // Video is preferred to audio, and -1 means that the file has neither.
    if (FirstVideoStream() >= 0)
        defaultStream_ = FirstVideoStream();
    else if (FirstAudioStream() >= 0)
        defaultStream_ = FirstAudioStream();
    else
        defaultStream_ = -1;
    AVFormatContext* fc = FormatContext();
    if (!fc) {
        defaultStartTime_ = -1;
        return;
    }
    // A stream's start time counts in that stream's time base, the container's in microseconds. An
    // unknown start becomes 0, while -1 is kept for "no file".
    int64_t t = defaultStream_ < 0 ? fc->start_time : fc->streams[defaultStream_]->start_time;
    defaultStartTime_ = t == AV_NOPTS_VALUE ? 0 : t;
}

void TFFDecoder::CloseVideoDecoder() {
    videoCodecContext_.reset();
    videoCodecStream_ = -1;
    decoderDraining_ = false;
    // A packet still waiting was meant for the decoder being closed, so it must not reach the next
    // one. The flag is set only once packet_ exists, which makes the pointer valid here.
    if (packetPending_) ff::av_packet_unref(packet_.get());
    packetPending_ = false;
}

void TFFDecoder::CloseMedia() {
    defaultStream_ = -1;
    defaultStartTime_ = -1;
    videoStreamIndex_ = -1;
    endOfStream_ = false;
    // ResetPicture moves the current time and position into the "previous" fields, so those are
    // cleared after it; the other way round, values from the closed file would survive.
    ResetPicture();
    previousFramePTS_ = AV_NOPTS_VALUE;
    previousPacketPosition_ = -1;
    lastSentPTS_ = AV_NOPTS_VALUE;
    lastSentFlags_ = 0;
    needKeyFrame_ = false;
    CloseVideoDecoder();
    ResetConverter();
    TCustomDecoder::CloseMedia();
}

// Returns the stream to decode, or -1 after reporting why there is none. A negative index means
// the stream chosen last, or else the first video stream. A context that this object does not own
// throws instead of returning -1, and DecodeNextPicture passes that on.
int TFFDecoder::SelectVideoStream(int index) {
    if (!FormatContext()) {
        Report(kReportWarning, kNotLoaded);
        return -1;
    }
    if (!OwnsContext()) {
        Report(kReportWarning, "file cannot be seeked, handle is readonly.");
        throw DecoderException(LastErrMsg());
    }
    if (index < 0) {
        index = videoStreamIndex_ >= 0 ? videoStreamIndex_ : FirstVideoStream();
        if (index < 0) {
            Report(kReportError, "no video stream.");
            return -1;
        }
    } else {
        if (index >= StreamCount()) {
            Report(kReportError, Format("stream index #%d is invalid.", index));
            return -1;
        }
        if (FormatContext()->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
            Report(kReportError, Format("stream #%d is not video stream.", index));
            return -1;
        }
    }
    // A picture of another stream must not stay ready, or the still-image shortcut in
    // DecodeNextPicture would return it for the new stream. The decoder itself is changed later,
    // by OpenVideoDecoder.
    if (index != videoStreamIndex_) ResetPicture();
    videoStreamIndex_ = index;
    return index;
}

AVCodecContext* TFFDecoder::OpenVideoDecoder(int index) {
    AVFormatContext* fc = FormatContext();
    if (!fc || index < 0 || index >= static_cast<int>(fc->nb_streams)) return nullptr;
    const AVStream* st = fc->streams[index];
    const AVCodecParameters* par = st->codecpar;
    if (par->width == 0 || par->height == 0) {
        Report(kReportError, "frame size of codec is invalid.");
        return nullptr;
    }
    // The open decoder is kept between calls because it holds the reference pictures that later
    // packets need.
    if (videoCodecContext_ && videoCodecStream_ == index) return videoCodecContext_.get();
    CloseVideoDecoder();

    const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
    if (!codec) {
        Report(kReportError, Format("Unsupported codec (id=%d) for input file stream #%d",
                                    static_cast<int>(par->codec_id), index));
        return nullptr;
    }
    // The handle is local until the codec has opened, so a failure frees it and leaves
    // videoCodecContext_ empty, the earlier decoder being closed already.
    TCodecContextHandle cc(ff::avcodec_alloc_context3(codec));
    bool ok = cc && ff::avcodec_parameters_to_context(cc.get(), par) >= 0;
    if (ok) {
        // Tells the decoder the unit of the packet timestamps it is given.
        cc->pkt_timebase = st->time_base;
        // Slice threads only: frame threads would hold pictures back and make
        // one thumbnail read further into the file. A pool for every core
        // costs more to start than one small picture takes to decode; large
        // pictures with several slices get a few.
        cc->thread_type = FF_THREAD_SLICE;
        // 1920x1080 is 2073600 pixels, below the limit of 2088960, and gets one thread; 3840x2160
        // gets four. The cast keeps the product from overflowing int.
        cc->thread_count = static_cast<int64_t>(par->width) * par->height > 1920 * 1088 ? 4 : 1;
        // Opening takes the shared codec lock, which is released at the end of this block, before
        // any error is reported.
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        ok = ff::avcodec_open2(cc.get(), codec, nullptr) >= 0;
    }
    if (!ok) {
        Report(kReportError, Format("Error while opening codec for input file stream #%d", index));
        return nullptr;
    }
    videoCodecContext_ = std::move(cc);
    videoCodecStream_ = index;
    decoderDraining_ = false;
    return videoCodecContext_.get();
}

// Returns 1 when a picture was kept, 0 when the decoder wants more input, or a negative error
// code, with AVERROR_EOF once it is drained. Out of memory is an error of its own because
// DecodeNextPicture stops on it without marking the end of the stream.
int TFFDecoder::ReceivePicture(int64_t position) {
    int rc = ff::avcodec_receive_frame(videoCodecContext_.get(), frame_.get());
    if (rc == AVERROR(EAGAIN)) return 0;
    if (rc < 0) return rc;
    TFFLogger::Default().LogFmt(
        this, llDebug, "pkt.st_idx=%d, dts=%lld, pts=%lld, flags=%d, pict_type=%d",
        videoCodecStream_, static_cast<long long>(frame_->pkt_dts),
        static_cast<long long>(lastSentPTS_), lastSentFlags_, static_cast<int>(frame_->pict_type));
    bool kept = KeepPicture(frame_.get(), position);
    // KeepPicture has copied the pixels, so the decoder can have its buffer back at once.
    ff::av_frame_unref(frame_.get());
    return kept ? 1 : AVERROR(ENOMEM);
}

// Moves forward until one more picture of the stream is kept and returns true, or returns false at
// the end or on failure. Each round first asks the decoder for a picture and reads a packet only
// if none came out. The decoder, the waiting packet and the draining flag last between calls, so
// the next call goes on where this one stopped.
bool TFFDecoder::DecodeNextPicture(int index) {
    int s = SelectVideoStream(index);
    if (s < 0) return false;
    AVFormatContext* fc = FormatContext();
    // A single image has no next picture, so asking again returns the one already kept instead of
    // reaching the end.
    if (pictureReady_ && IsStillImageFormat(fc->iformat)) return true;
    if (endOfStream_) {
        Report(kReportInfo, "stream eof reached.");
        return false;
    }
    if (!OpenVideoDecoder(s)) return false;
    if (!frame_.get()) frame_.reset(ff::av_frame_alloc());
    if (!packet_.get()) packet_.reset(ff::av_packet_alloc());
    if (!frame_ || !packet_.get()) {
        Report(kReportError, ErrorText("decode", AVERROR(ENOMEM)));
        return false;
    }

    // This is where the reader stands before this call reads anything, not the offset of the
    // packet that gives the picture. It is -1 when the input has no byte stream or cannot tell.
    int64_t position = fc->pb ? ff::avio_seek(fc->pb, 0, SEEK_CUR) : -1;
    if (position < 0) position = -1;

    // A packet may give several pictures: take what the decoder holds first.
    int errors = 0;
    for (;;) {
        if (packetPending_) {
            // Refused earlier because the decoder was full; it has room now.
            if (ff::avcodec_send_packet(videoCodecContext_.get(), packet_.get()) !=
                AVERROR(EAGAIN)) {
                packetPending_ = false;
                ff::av_packet_unref(packet_.get());
            }
        }
        // Before draining, an error other than out of memory or end of stream is treated like
        // "needs input": the loop reads on, so one damaged packet does not end the decoding.
        int got = ReceivePicture(position);
        if (got == 1) return true;
        if (got == AVERROR(ENOMEM)) {
            // Decoded, but the picture does not fit in memory to be kept.
            Report(kReportError, ErrorText("picture", got));
            return false;
        }
        if (got == AVERROR_EOF) break;
        if (decoderDraining_) {
            // A damaged picture is skipped; a decoder that only fails ends the stream.
            if (got < 0 && ++errors <= 64) continue;
            break;
        }
        if (packetPending_) {
            // Still refused and nothing came out: drop the packet, or this
            // would go round for ever.
            packetPending_ = false;
            ff::av_packet_unref(packet_.get());
            continue;
        }

        // Every read failure counts as the end of input, not just a true end of file.
        int rc = ff::av_read_frame(fc, packet_.get());
        if (rc < 0) {
            // End of input: drain the pictures the decoder still holds back.
            decoderDraining_ = true;
            // The pictures held back come out with the empty packet.
            lastSentPTS_ = AV_NOPTS_VALUE;
            lastSentFlags_ = 0;
            ff::avcodec_send_packet(videoCodecContext_.get(), nullptr);
            continue;
        }
        // Set by ReleaseDecoder; only a key packet of this stream clears it. Packets of other
        // streams go on to the release at the bottom of the loop.
        if (packet_->stream_index == s && needKeyFrame_ && !(packet_->flags & AV_PKT_FLAG_KEY)) {
            // Pictures before the next key frame would refer to ones never decoded.
            ff::av_packet_unref(packet_.get());
            continue;
        }
        if (packet_->stream_index == s) {
            needKeyFrame_ = false;
            // The decoder hands this value back with the picture made from the packet, so
            // KeepPicture can find the right time even when pictures come out in another order.
            videoCodecContext_->reordered_opaque = packet_->pts;
            lastSentPTS_ = packet_->pts;
            lastSentFlags_ = packet_->flags;
            if (ff::avcodec_send_packet(videoCodecContext_.get(), packet_.get()) ==
                AVERROR(EAGAIN)) {
                // The packet keeps its data for another try, so this path must skip the release
                // below. The next round sends it again, then takes a picture to make room.
                packetPending_ = true;
                continue;
            }
        }
        ff::av_packet_unref(packet_.get());
    }
    Report(kReportInfo, "stream eof reached.");
    // Further calls now return false at once, until CloseMedia clears the flag.
    endOfStream_ = true;
    return false;
}

// Copies the frame into the object's own buffer and records its times, position and colour tags.
// Returns false if the size is invalid or memory runs out; the description is then already that of
// the new frame, but pictureReady_ is false.
bool TFFDecoder::KeepPicture(const AVFrame* frame, int64_t position) {
    // The frame's own format and size: the stream may change size midway.
    AVPixelFormat fmt = static_cast<AVPixelFormat>(frame->format);
    // Rows aligned for the scaler's vector code, and a padded end that its
    // wide reads of the last row may touch.
    int size = ff::av_image_get_buffer_size(fmt, frame->width, frame->height, kPictureAlign);
    // The buffer only grows. A 1920x1080 yuv420p picture needs 3110400 + 64 bytes, and a 1280x720
    // one after it reuses them. After a failed allocation the size is 0, so the next picture tries
    // again.
    if (size > 0 && size + kPicturePadding > pictureBufferSize_) {
        pictureBuffer_.reset();  // before the larger one is taken
        pictureBuffer_.reset(static_cast<uint8_t*>(ff::av_mallocz(size + kPicturePadding)));
        pictureBufferSize_ = pictureBuffer_ ? size + kPicturePadding : 0;
    }

    picturePixelFormat_ = frame->format;
    pictureWidth_ = frame->width;
    pictureHeight_ = frame->height;
    pictureKeyFrame_ = frame->key_frame == 1;
    int type = static_cast<int>(frame->pict_type);
    // Types outside 0 to 7 are stored as 0, the value for an unknown type.
    pictureType_ = type >= 0 && type <= 7 ? static_cast<uint8_t>(type) : 0;

    int64_t raw;
    // The packet's decoding time comes first, then the time carried through reordered_opaque, and
    // last the time of the packet sent most recently. While draining, that last one is unset, so a
    // picture may end up without a time.
    if (frame->pkt_dts == AV_NOPTS_VALUE && frame->reordered_opaque != AV_NOPTS_VALUE)
        raw = frame->reordered_opaque;
    else if (frame->pkt_dts != AV_NOPTS_VALUE)
        raw = frame->pkt_dts;
    else
        raw = lastSentPTS_;

    // A picture without a time does not overwrite the previous one, which stays the last time
    // known.
    if (framePTS_ != AV_NOPTS_VALUE) previousFramePTS_ = framePTS_;
    const AVStream* st = FormatContext()->streams[videoCodecStream_];
    if (raw != AV_NOPTS_VALUE) {
        // Times count from the start of the stream, in microseconds. With a time base of 1/90000
        // and a start of 9000, a raw 99000 becomes 90000 and then 1000000, one second.
        if (st->start_time != AV_NOPTS_VALUE) raw -= st->start_time;
        framePTS_ = ff::av_rescale_q(raw, st->time_base, kMicro);
        ff::av_log(nullptr, AV_LOG_DEBUG, "decode PTS: %0.3f\n", framePTS_ / 1000000.0);
    } else {
        framePTS_ = AV_NOPTS_VALUE;
    }

    packetDTS_ = frame->pkt_dts;
    packetPTS_ = lastSentPTS_;
    packetStreamIndex_ = videoCodecStream_;
    if (packetPosition_ != -1) previousPacketPosition_ = packetPosition_;
    packetPosition_ = position;

    const AVCodecParameters* par = st->codecpar;
    // The frame's own colour tags win, and the stream's fill in what it leaves unspecified.
    // DisplayFilters relies on them to choose tone mapping and matrix.
    pictureTrc_ = frame->color_trc != AVCOL_TRC_UNSPECIFIED ? frame->color_trc : par->color_trc;
    picturePrimaries_ = frame->color_primaries != AVCOL_PRI_UNSPECIFIED ? frame->color_primaries
                                                                        : par->color_primaries;
    pictureSpace_ =
        frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace : par->color_space;
    pictureRange_ =
        frame->color_range != AVCOL_RANGE_UNSPECIFIED ? frame->color_range : par->color_range;

    // Both tests are needed: a buffer from an earlier picture may still be there when this frame's
    // size is invalid.
    if (pictureBuffer_ && size > 0) {
        ff::av_image_fill_arrays(pictureData_, pictureLinesize_, pictureBuffer_.get(), fmt,
                                 frame->width, frame->height, kPictureAlign);
        ff::av_image_copy(pictureData_, pictureLinesize_, const_cast<const uint8_t**>(frame->data),
                          frame->linesize, fmt, frame->width, frame->height);
        pictureReady_ = true;
    } else {
        for (auto& p : pictureData_) p = nullptr;
        for (auto& l : pictureLinesize_) l = 0;
        pictureReady_ = false;
    }
    return pictureReady_;
}

// Forgets the picture but keeps its buffer for reuse, so pictureReady_ is what tells whether the
// planes mean anything. A second call in a row leaves the previous time and position as they are,
// since the current ones are already unset.
void TFFDecoder::ResetPicture() {
    if (framePTS_ != AV_NOPTS_VALUE) previousFramePTS_ = framePTS_;
    if (packetPosition_ != -1) previousPacketPosition_ = packetPosition_;
    picturePixelFormat_ = pictureWidth_ = pictureHeight_ = -1;
    pictureKeyFrame_ = false;
    pictureType_ = 0;
    framePTS_ = packetDTS_ = packetPTS_ = AV_NOPTS_VALUE;
    packetStreamIndex_ = -1;
    packetPosition_ = -1;
    pictureReady_ = false;
    pictureTrc_ = AVCOL_TRC_UNSPECIFIED;
    picturePrimaries_ = AVCOL_PRI_UNSPECIFIED;
    pictureSpace_ = AVCOL_SPC_UNSPECIFIED;
    pictureRange_ = AVCOL_RANGE_UNSPECIFIED;
}

// Gives back the decoder and picture memory while the file stays open at its reading position. The
// next DecodeNextPicture opens a new decoder and goes on from there.
void TFFDecoder::ReleaseDecoder() {
    // A decoder that has read anything would go on mid-group with a new one.
    if (videoCodecContext_) needKeyFrame_ = true;
    // Must come before packet_ is freed, because it releases a waiting packet through it.
    CloseVideoDecoder();
    frame_.reset();
    packet_.reset();
    ResetPicture();
    pictureBuffer_.reset();
    pictureBufferSize_ = 0;
    // The planes pointed into the buffer just freed.
    for (auto& p : pictureData_) p = nullptr;
    for (auto& l : pictureLinesize_) l = 0;
    ResetConverter();
}

// Returns true with the picture in bitmap. If no picture is ready, bitmap is left untouched; if
// the conversion fails, it becomes a zeroed bitmap of the expected size and the result is false.
bool TFFDecoder::PictureToBitmap(std::unique_ptr<TBitmap>& bitmap, int maxWidth, int maxHeight) {
    if (!pictureReady_) {
        Report(kReportError, "picture not ready, please decode first");
        return false;
    }
    // 15 and 16 bits are both stored as 16: compare what was asked for.
    if (converterBits_ != bitsPerPixel_) ResetConverter();
    std::string why;
    // The result may borrow the kept picture's memory, so it is converted here before anything can
    // decode again.
    TFrameHandle shown = DisplayPicture(*this, maxWidth, maxHeight, &why);
    bool ok = shown && converter_.FrameToBitmap(shown->data, shown->linesize,
                                                static_cast<AVPixelFormat>(shown->format),
                                                shown->width, shown->height);
    TBitmap* src = ok ? converter_.GetBitmap() : nullptr;
    if (src) {
        // A bitmap of the same size and format is written in place, which spares an allocation for
        // each thumbnail. Otherwise it is replaced, and pointers to the old one become invalid.
        if (!bitmap || bitmap->Width() != src->Width() || bitmap->Height() != src->Height() ||
            bitmap->Format() != src->Format()) {
            bitmap = std::make_unique<TBitmap>(src->Width(), src->Height(), src->Format());
        }
        std::memcpy(bitmap->Data(), src->Data(),
                    static_cast<size_t>(src->Stride()) * static_cast<size_t>(src->Height()));
        return true;
    }
    // The blank bitmap takes the size of the filtered picture if there is one, else the stored
    // size turned upright. Where the turn swaps the sides, 1920x1080 gives 1080x1920.
    int w = pictureWidth_, h = pictureHeight_;
    if (shown) {
        w = shown->width;
        h = shown->height;
    } else if (FormatContext() && packetStreamIndex_ >= 0) {
        UprightSize(StreamOrientation(FormatContext()->streams[packetStreamIndex_]), w, h);
    }
    bitmap = std::make_unique<TBitmap>(w, h, converter_.BitmapFormat());
    std::memset(bitmap->Data(), 0,
                static_cast<size_t>(bitmap->Stride()) * static_cast<size_t>(bitmap->Height()));
    // If DisplayPicture succeeded, the conversion failed and why is empty, so a fixed text is
    // reported instead.
    Report(kReportError, shown ? "Cannot initialize the toRGB conversion context" : why);
    return false;
}

}  // namespace zv
