// Video between the decoder and one video encoder: deinterlacing, hooks and
// frame-hook modules, the filter graph, frame-rate sync, crop and scale,
// preview and the statistics file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/picture_subtitles.h"
#include "runtime/handles.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;
struct SwsContext;

namespace zv {

class TCustomFFmpeg;
// The task's post-hook flags, read under the process-wide post-hook lock.
uint8_t CurrentPostHookFlags(const TCustomFFmpeg& task);

// A frame-hook module: a shared object with Configure/Process/Release.
using TFrameHookConfigure = int (*)(void** ctx, int argc, char* argv[]);
// The picture as modules see it: four planes and their row sizes.
struct TFrameHookPicture {
    uint8_t* data[4];
    int linesize[4];
};
using TFrameHookProcess = void (*)(void* ctx, TFrameHookPicture* picture, AVPixelFormat pixFmt,
                                   int width, int height, int64_t pts);
using TFrameHookRelease = void (*)(void* ctx);

struct TFrameHookModule {
    std::string file;
    void* handle = nullptr;  // kept loaded for the process
    TFrameHookConfigure configure = nullptr;
    TFrameHookProcess process = nullptr;
    TFrameHookRelease release = nullptr;
    void* ctx = nullptr;
    ~TFrameHookModule();  // calls Release with the context
};

// Loads a module; 0, or -1 (cannot load), -2 (entry points, no words),
// -22 (Configure failed). The module is appended to chain on success.
int LoadFrameHook(const std::string& value, std::vector<std::shared_ptr<TFrameHookModule>>& chain);

// The filter graph of one encoded video stream: "src" -> [crop] -> [scale] ->
// user filters -> "out" (restricted to the encoder's pixel format).
struct TVideoGraph {
    TFilterGraphHandle graph;
    AVFilterContext* src = nullptr;  // owned by the graph
    AVFilterContext* sink = nullptr;
};

// Per encoding video output stream.
struct TVideoOut {
    bool cropping = false, resample = false;
    int topBand = 0, bottomBand = 0, leftBand = 0, rightBand = 0;
    int origTopBand = 0, origBottomBand = 0, origLeftBand = 0, origRightBand = 0;
    int resampleWidth = 0, resampleHeight = 0;
    AVPixelFormat resamplePixFmt = AV_PIX_FMT_NONE;
    int origWidth = 0, origHeight = 0;
    TScalerHandle sws;
    TFrameHandle pictTmp;    // scaled picture in the encoder's size and format
    TFrameHandle encFrame;   // reused encoder input (refs the final picture)
    TFrameHandle hookFrame;  // output-side hook work buffer
    TVideoGraph filters;
    int preFilterWidth = 0, preFilterHeight = 0;  // what the filters start from
    TFrameHandle filtered;                        // picture taken from the sink
    TFrameHandle view;  // the cropped picture (a reference with moved planes)
    // The encoder's pixel aspect for the pictures made from now on (the
    // filters may change it); the encoder takes it with each picture.
    AVRational sar{0, 1};
    // The pictures go through the filter graph: filters were given, or the
    // source's must be turned upright or tone-mapped first (sourceFilters).
    bool graph = false;
    std::string sourceFilters;
    // A picture subtitle track drawn over the filtered pictures.
    std::unique_ptr<TPictureSubtitles> pictureSubs;
    int64_t pictureSubsShift = 0;  // from the run's times to the track's (µs)
    // Join mode, on the first segment's record: the last picture given to the
    // encoder, held over the rest of a segment that has no more pictures.
    TFrameHandle held;
};

}  // namespace zv
