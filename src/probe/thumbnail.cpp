/*
 * Writes the decoder's kept picture to a PNG file. The picture is fetched in its display form,
 * converted to RGB24, encoded as a single frame and written through the Unicode I/O layer. The
 * decoder must already hold a picture. Each failure returns false, with a reason in error when the
 * caller passed one.
 */
#include "probe/thumbnail.h"

#include <mutex>

#include "probe/display_picture.h"
#include "probe/probe.h"
#include "runtime/ffapi.h"
#include "runtime/handles.h"
#include "runtime/loader.h"
#include "runtime/media_utils.h"
#include "runtime/unicode_io.h"

namespace zv {

namespace {

bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool SavePictureAsPng(const TFFDecoder& decoder, const std::string& path, std::string* error) {
    if (!decoder.PictureReady()) return Fail(error, "picture not ready, please decode first");
    std::string why;
    TFrameHandle shown = DisplayPicture(decoder, 0, 0, &why);
    if (!shown) return Fail(error, why);
    // The size comes from the display picture and not from the decoder, whose stored sides may be
    // exchanged by a turn.
    const int w = shown->width, h = shown->height;
    const auto srcFmt = static_cast<AVPixelFormat>(shown->format);

    const AVCodec* png = ff::avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!png) return Fail(error, "png encoder not available");

    TCodecContextHandle codec(ff::avcodec_alloc_context3(png));
    TFrameHandle frame(ff::av_frame_alloc());
    TPacketHandle packet(ff::av_packet_alloc());
    if (!codec || !frame || !packet) return Fail(error, ErrorText("png", AVERROR(ENOMEM)));

    // avcodec_open2 reads these fields, so they must be set first. An encoder needs a time base,
    // though with one still picture its value doesn't matter.
    codec->width = w;
    codec->height = h;
    codec->pix_fmt = AV_PIX_FMT_RGB24;
    codec->time_base = AVRational{1, 25};
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        int rc = ff::avcodec_open2(codec.get(), png, nullptr);
        if (rc < 0) return Fail(error, ErrorText("png encoder", rc));
    }

    frame->format = AV_PIX_FMT_RGB24;
    frame->width = w;
    frame->height = h;
    // The buffers are laid out from the format and size set just above.
    int rc = ff::av_frame_get_buffer(frame.get(), 0);
    if (rc < 0) return Fail(error, ErrorText("png frame", rc));

    // As in the bitmap bridge: formats the scaler does not know are refused first.
    if (!ff::sws_isSupportedInput(srcFmt))
        return Fail(error, "Cannot initialize the toRGB conversion context");
    // Source and target sizes are equal, so only the pixel format changes.
    TScalerHandle scaler(ff::sws_getContext(w, h, srcFmt, w, h, AV_PIX_FMT_RGB24, SWS_BICUBIC,
                                            nullptr, nullptr, nullptr));
    if (!scaler) return Fail(error, "Cannot initialize the toRGB conversion context");
    ff::sws_scale(scaler.get(), shown->data, shown->linesize, 0, h, frame->data, frame->linesize);

    rc = ff::avcodec_send_frame(codec.get(), frame.get());
    // The null frame marks the end of input. Without it the receive loop below would finish with
    // AVERROR(EAGAIN) instead of AVERROR_EOF and be taken for a failure.
    if (rc >= 0) rc = ff::avcodec_send_frame(codec.get(), nullptr);
    if (rc < 0) return Fail(error, ErrorText("png encoder", rc));

    AVIOContext* opened = nullptr;
    // The file is opened only after the encoder has accepted the picture, so earlier failures
    // leave an existing file at path untouched.
    rc = OpenUnicodeIO(&opened, FileNameToURL(path), AVIO_FLAG_WRITE);
    if (rc < 0) return Fail(error, ErrorText(path, rc));
    TUnicodeIOHandle out(opened);
    bool wrote = false;
    while ((rc = ff::avcodec_receive_packet(codec.get(), packet.get())) >= 0) {
        ff::avio_write(out.get(), packet->data, packet->size);
        ff::av_packet_unref(packet.get());
        wrote = true;
    }
    if (rc != AVERROR_EOF) return Fail(error, ErrorText("png encoder", rc));
    if (!wrote) return Fail(error, "png encoder gave no picture");
    // Released from the handle so that it isn't closed twice. Closing explicitly gives a result to
    // check, whereas avio_write returns none.
    opened = out.release();
    rc = CloseUnicodeIO(&opened);
    if (rc < 0) return Fail(error, ErrorText(path, rc));
    return true;
}

}  // namespace zv
