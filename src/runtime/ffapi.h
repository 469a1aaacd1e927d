// Run-time bound entry points of the media libraries and SDL. Call them as
// zv::ff::name(...); every pointer is null until the loader has bound its library.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/avfft.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/display.h>
#include <libavutil/fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <SDL2/SDL.h>

#include "runtime/ffapi_symbols.h"

namespace zv::ff {

#define ZV_FF_DECLARE(name) extern decltype(&::name) name;
ZV_AVUTIL_FUNCS(ZV_FF_DECLARE)
ZV_AVCODEC_FUNCS(ZV_FF_DECLARE)
ZV_AVFORMAT_FUNCS(ZV_FF_DECLARE)
ZV_AVFILTER_FUNCS(ZV_FF_DECLARE)
ZV_AVDEVICE_FUNCS(ZV_FF_DECLARE)
ZV_SWSCALE_FUNCS(ZV_FF_DECLARE)
ZV_SWRESAMPLE_FUNCS(ZV_FF_DECLARE)
ZV_SDL_FUNCS(ZV_FF_DECLARE)
ZV_AVUTIL_DATA(ZV_FF_DECLARE)
ZV_AVCODEC_DATA(ZV_FF_DECLARE)
ZV_AVFORMAT_DATA(ZV_FF_DECLARE)
ZV_AVFILTER_DATA(ZV_FF_DECLARE)
ZV_AVDEVICE_DATA(ZV_FF_DECLARE)
ZV_SWSCALE_DATA(ZV_FF_DECLARE)
ZV_SWRESAMPLE_DATA(ZV_FF_DECLARE)
ZV_SDL_DATA(ZV_FF_DECLARE)
#undef ZV_FF_DECLARE

// Text of an error code, through the bound av_strerror (av_err2str is a header
// macro that would call the library directly).
inline const char* ErrToStr(int code, char (&buf)[AV_ERROR_MAX_STRING_SIZE]) {
    if (!av_strerror || av_strerror(code, buf, sizeof buf) < 0) {
        buf[0] = 0;
    }
    return buf;
}

}  // namespace zv::ff
