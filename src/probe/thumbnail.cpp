#include "probe/thumbnail.h"

#include <mutex>

#include "probe/probe.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/media_utils.h"
#include "runtime/unicode_io.h"

namespace zv {

namespace {

struct PngJob {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    AVIOContext* out = nullptr;

    ~PngJob() {
        if (out) CloseUnicodeIO(&out);
        if (scaler) ff::sws_freeContext(scaler);
        if (packet) ff::av_packet_free(&packet);
        if (frame) ff::av_frame_free(&frame);
        if (codec) {
            std::lock_guard<std::recursive_mutex> lock(CodecLock());
            ff::avcodec_free_context(&codec);
        }
    }
};

bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool SavePictureAsPng(const TFFDecoder& decoder, const std::string& path, std::string* error) {
    if (!decoder.PictureReady()) return Fail(error, "picture not ready, please decode first");
    const int w = decoder.PictureWidth(), h = decoder.PictureHeight();
    const auto srcFmt = static_cast<AVPixelFormat>(decoder.PicturePixelFormat());

    const AVCodec* png = ff::avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!png) return Fail(error, "png encoder not available");

    PngJob job;
    job.codec = ff::avcodec_alloc_context3(png);
    job.frame = ff::av_frame_alloc();
    job.packet = ff::av_packet_alloc();
    if (!job.codec || !job.frame || !job.packet)
        return Fail(error, ErrorText("png", AVERROR(ENOMEM)));

    job.codec->width = w;
    job.codec->height = h;
    job.codec->pix_fmt = AV_PIX_FMT_RGB24;
    job.codec->time_base = AVRational{1, 25};
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        int rc = ff::avcodec_open2(job.codec, png, nullptr);
        if (rc < 0) return Fail(error, ErrorText("png encoder", rc));
    }

    job.frame->format = AV_PIX_FMT_RGB24;
    job.frame->width = w;
    job.frame->height = h;
    int rc = ff::av_frame_get_buffer(job.frame, 0);
    if (rc < 0) return Fail(error, ErrorText("png frame", rc));

    // As in the bitmap bridge: formats the scaler does not know are refused first.
    if (!ff::sws_isSupportedInput(srcFmt))
        return Fail(error, "Cannot initialize the toRGB conversion context");
    job.scaler = ff::sws_getContext(w, h, srcFmt, w, h, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr,
                                    nullptr, nullptr);
    if (!job.scaler) return Fail(error, "Cannot initialize the toRGB conversion context");
    ff::sws_scale(job.scaler, decoder.PictureData(), decoder.PictureLinesize(), 0, h,
                  job.frame->data, job.frame->linesize);

    rc = ff::avcodec_send_frame(job.codec, job.frame);
    if (rc >= 0) rc = ff::avcodec_send_frame(job.codec, nullptr);
    if (rc < 0) return Fail(error, ErrorText("png encoder", rc));

    rc = OpenUnicodeIO(&job.out, FileNameToURL(path), AVIO_FLAG_WRITE);
    if (rc < 0) return Fail(error, ErrorText(path, rc));
    bool wrote = false;
    while ((rc = ff::avcodec_receive_packet(job.codec, job.packet)) >= 0) {
        ff::avio_write(job.out, job.packet->data, job.packet->size);
        ff::av_packet_unref(job.packet);
        wrote = true;
    }
    if (rc != AVERROR_EOF) return Fail(error, ErrorText("png encoder", rc));
    if (!wrote) return Fail(error, "png encoder gave no picture");
    rc = CloseUnicodeIO(&job.out);
    if (rc < 0) return Fail(error, ErrorText(path, rc));
    return true;
}

}  // namespace zv
