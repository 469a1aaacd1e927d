// Owning handles for the library objects: each frees its object with the
// library's own call when it goes out of scope, so no failure path frees one
// by hand. Hand an object on with release() once something else owns it.
#pragma once

#include <memory>
#include <mutex>

#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/unicode_io.h"

namespace zv {

struct TFreeFormatContext {
    void operator()(AVFormatContext* c) const { ff::avformat_free_context(c); }
};
// An input opened by OpenInputFile (our own I/O context included).
struct TCloseInputFile {
    void operator()(AVFormatContext* c) const { CloseInputFile(&c); }
};
// Closing an open codec goes under the codec lock, like opening it.
struct TFreeCodecContext {
    void operator()(AVCodecContext* c) const {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        ff::avcodec_free_context(&c);
    }
};
struct TFreeFrame {
    void operator()(AVFrame* f) const { ff::av_frame_free(&f); }
};
struct TFreePacket {
    void operator()(AVPacket* p) const { ff::av_packet_free(&p); }
};
struct TFreeFilterGraph {
    void operator()(AVFilterGraph* g) const { ff::avfilter_graph_free(&g); }
};
struct TFreeScaler {
    void operator()(SwsContext* s) const { ff::sws_freeContext(s); }
};
struct TFreeResampler {
    void operator()(SwrContext* s) const { ff::swr_free(&s); }
};
struct TFreeBitstreamFilter {
    void operator()(AVBSFContext* b) const { ff::av_bsf_free(&b); }
};
struct TFreeAudioFifo {
    void operator()(AVAudioFifo* f) const { ff::av_audio_fifo_free(f); }
};
struct TCloseUnicodeIO {
    void operator()(AVIOContext* pb) const { CloseUnicodeIO(&pb); }
};
struct TFreeTransform {
    void operator()(AVTXContext* t) const { ff::av_tx_uninit(&t); }
};
// A context only filled and read, never opened: no codec lock to wait for.
struct TFreeUnopenedCodecContext {
    void operator()(AVCodecContext* c) const { ff::avcodec_free_context(&c); }
};
struct TFreeFilterInOut {
    void operator()(AVFilterInOut* io) const { ff::avfilter_inout_free(&io); }
};
// Memory of av_malloc (buffers, texts of av_opt_get).
struct TFreeMemory {
    void operator()(void* p) const { ff::av_free(p); }
};

using TFormatContextHandle = std::unique_ptr<AVFormatContext, TFreeFormatContext>;
using TInputFileHandle = std::unique_ptr<AVFormatContext, TCloseInputFile>;
using TCodecContextHandle = std::unique_ptr<AVCodecContext, TFreeCodecContext>;
using TFrameHandle = std::unique_ptr<AVFrame, TFreeFrame>;
using TPacketHandle = std::unique_ptr<AVPacket, TFreePacket>;
using TFilterGraphHandle = std::unique_ptr<AVFilterGraph, TFreeFilterGraph>;
using TScalerHandle = std::unique_ptr<SwsContext, TFreeScaler>;
using TResamplerHandle = std::unique_ptr<SwrContext, TFreeResampler>;
using TBitstreamFilterHandle = std::unique_ptr<AVBSFContext, TFreeBitstreamFilter>;
using TAudioFifoHandle = std::unique_ptr<AVAudioFifo, TFreeAudioFifo>;
using TUnicodeIOHandle = std::unique_ptr<AVIOContext, TCloseUnicodeIO>;
using TTransformHandle = std::unique_ptr<AVTXContext, TFreeTransform>;
using TUnopenedCodecContextHandle = std::unique_ptr<AVCodecContext, TFreeUnopenedCodecContext>;
using TFilterInOutHandle = std::unique_ptr<AVFilterInOut, TFreeFilterInOut>;
template <class T>
using TMemoryHandle = std::unique_ptr<T, TFreeMemory>;

// A dictionary of options, freed with its entries. Ref() is for the calls
// that fill it or take it over (av_dict_set, avformat_open_input).
class TDictionary {
  public:
    TDictionary() = default;
    ~TDictionary() { ff::av_dict_free(&dict_); }
    TDictionary(const TDictionary&) = delete;
    TDictionary& operator=(const TDictionary&) = delete;

    AVDictionary** Ref() { return &dict_; }
    AVDictionary* Get() const { return dict_; }

  private:
    AVDictionary* dict_ = nullptr;
};

}  // namespace zv
