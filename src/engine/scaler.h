// The picture scaler of the video path. Made with more than one thread, the
// scaler cuts each picture into bands of rows and scales them at the same
// time; the rows come out as one thread would make them.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;
struct SwsContext;

namespace zv {

struct TScalerShape {
    int SrcWidth = 0, SrcHeight = 0;
    AVPixelFormat SrcFormat = AV_PIX_FMT_NONE;
    int DstWidth = 0, DstHeight = 0;
    AVPixelFormat DstFormat = AV_PIX_FMT_NONE;
    int Flags = 4;    // SWS_BICUBIC
    int Threads = 1;  // 1: the calling thread only; 0: as many as the machine has
};

// The scaler's threads for a task's codec thread count: 1 stays 1; 0 (the
// libraries choose) becomes half of the processors' share of each task that
// runs at the same time (cpus 0: the machine's), one at least and four at most.
int ScalerThreads(int codecThreads, int runningTasks = 1, int cpus = 0);

// ctx when it already scales this shape, otherwise a new scaler for it and ctx
// freed. Null when the library refuses the shape (ctx is freed then too).
SwsContext* CachedScaler(SwsContext* ctx, const TScalerShape& shape);

// Scales the whole of src (the scaler's input size and format) into dst, whose
// buffers hold the scaler's output size and format. Not negative on success
// (the rows written, or 0 when the scaler's threads wrote them), a negative
// error code on failure.
int ScalePicture(SwsContext* ctx, const AVFrame* src, AVFrame* dst);

}  // namespace zv
