#include "engine/encoder_close.h"

#include <cstring>

#include "runtime/ffapi.h"
#include "runtime/handles.h"

namespace zv {

namespace {

// libsvtav1 waits for ever when an encoder that never got a picture is
// closed or drained; one blank picture, drained and thrown away, lets it go.
void FeedOneBlankPicture(AVCodecContext* enc) {
    TFrameHandle frame(ff::av_frame_alloc());
    TPacketHandle pkt(ff::av_packet_alloc());
    if (!frame || !pkt) return;
    frame->format = enc->pix_fmt;
    frame->width = enc->width;
    frame->height = enc->height;
    frame->pts = 0;
    if (ff::av_frame_get_buffer(frame.get(), 0) < 0) return;
    for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; ++i)
        std::memset(frame->buf[i]->data, 0, frame->buf[i]->size);
    if (ff::avcodec_send_frame(enc, frame.get()) >= 0 &&
        ff::avcodec_send_frame(enc, nullptr) >= 0) {
        while (ff::avcodec_receive_packet(enc, pkt.get()) >= 0) ff::av_packet_unref(pkt.get());
    }
}

}  // namespace

bool EncoderWouldHangOnDrain(const AVCodecContext* enc) {
    return enc && enc->codec && enc->frame_number == 0 && enc->codec_type == AVMEDIA_TYPE_VIDEO &&
           std::strcmp(enc->codec->name, "libsvtav1") == 0;
}

void CloseEncoder(AVCodecContext* enc) {
    if (!enc) return;
    if (EncoderWouldHangOnDrain(enc)) FeedOneBlankPicture(enc);
    ff::avcodec_close(enc);
}

}  // namespace zv
