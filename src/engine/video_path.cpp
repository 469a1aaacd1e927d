#include "engine/video_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "engine/control.h"
#include "engine/engine_util.h"
#include "engine/picture_subtitles.h"
#include "engine/scaler.h"
#include "engine/subtitle_burn.h"
#include "engine/transcode.h"
#include "runtime/bitmap.h"
#include "runtime/display_matrix.h"
#include "runtime/ffapi.h"
#include "runtime/filter_chain.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"
#include <dlfcn.h>

namespace zv {

namespace {

// Modules stay loaded for the process, once per file name.
std::mutex& ModulesLock() {
    // A function-local static is built on first use, so the lock and the map do not depend on the
    // order in which static objects are constructed.
    static std::mutex m;
    return m;
}
std::map<std::string, void*>& LoadedModules() {
    // The map has no protection of its own: hold ModulesLock from the lookup to the insert, or two
    // tasks could both load and store the same name.
    static std::map<std::string, void*> modules;
    return modules;
}

// One '|' anywhere in the value makes it the separator, which lets words contain spaces: "a.so|x
// y" gives "a.so" and "x y", while "a.so x y" gives three words. Empty words are dropped, so
// doubled separators do no harm.
std::vector<std::string> SplitWords(const std::string& value) {
    std::vector<std::string> words;
    const char sep = value.find('|') != std::string::npos ? '|' : ' ';
    size_t pos = 0;
    // With pos equal to the size, substr still gives a valid empty word, which is dropped; pos
    // then moves one past the size and the loop ends.
    while (pos <= value.size()) {
        size_t next = value.find(sep, pos);
        if (next == std::string::npos) next = value.size();
        std::string w = value.substr(pos, next - pos);
        if (!w.empty()) words.push_back(w);
        pos = next + 1;
    }
    return words;
}

// A picture of the given size and format in f, reusing its buffer when it
// fits and nobody else holds it.
bool EnsurePicture(AVFrame* f, int width, int height, int format) {
    // If another reference shares the buffer, av_frame_make_writable gives the frame a buffer of
    // its own, so drawing on it does not change what the other holder sees.
    if (f->buf[0] && f->width == width && f->height == height && f->format == format)
        return ff::av_frame_make_writable(f) >= 0;
    // The unref also resets the frame's fields, so size and format have to be set after it and
    // before av_frame_get_buffer, which reads them. If that fails, buf[0] stays null and the next
    // call allocates again.
    ff::av_frame_unref(f);
    f->width = width;
    f->height = height;
    f->format = format;
    return ff::av_frame_get_buffer(f, 0) >= 0;
}

// Moves the planes of a reference to in by the top and left bands.
void CropView(AVFrame* view, const AVFrame* in, int top, int left, int width, int height) {
    // The view shares the pixels of the input through a new reference. Just the plane pointers and
    // the size are changed, so the input itself stays whole.
    ff::av_frame_unref(view);
    ff::av_frame_ref(view, in);
    const AVPixFmtDescriptor* desc =
        ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
    if (!desc) return;
    // The bytes of `left` pixels in each plane: packed formats (YUYV, UYVY)
    // hold two pixels in four bytes, whatever the step of one component.
    // Chroma (and a packed pixel pair) starts at a whole chroma sample.
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(in->format);
    // Rounds down to a whole chroma sample: with log2_chroma_w of 2 the mask clears two bits, and
    // a left band of 6 becomes 4.
    const int aligned = left & ~((1 << desc->log2_chroma_w) - 1);
    int leftBytes[4] = {}, alignedBytes[4] = {};
    if (ff::av_image_fill_linesizes(leftBytes, fmt, left) < 0 ||
        ff::av_image_fill_linesizes(alignedBytes, fmt, aligned) < 0)
        return;
    // Packed YUV is recognised by its first two components lying in one plane. NV12 has luma and
    // chroma in separate planes and so does not count as packed.
    const bool packedChroma = desc->nb_components >= 3 &&
                              desc->comp[0].plane == desc->comp[1].plane &&
                              !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    if (packedChroma) leftBytes[0] = alignedBytes[0];
    for (int p = 1; p < 4; ++p) leftBytes[p] = alignedBytes[p];
    for (int p = 0; p < 4 && view->data[p]; ++p) {
        // Plane 1 of a palette format holds the colour table, not picture rows, so its pointer
        // must stay where it is.
        if ((desc->flags & AV_PIX_FMT_FLAG_PAL) && p == 1) break;
        // For YUV420P with top 10 and left 6, luma moves 10 rows and 6 bytes, and each chroma
        // plane 5 rows and 3 bytes. Plane 3, the alpha, is full height and takes no shift.
        const bool chroma = (p == 1 || p == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        const int vs = chroma ? desc->log2_chroma_h : 0;
        view->data[p] += static_cast<ptrdiff_t>(top >> vs) * view->linesize[p] + leftBytes[p];
    }
    // The line sizes stay those of the full picture, so stepping from row to row still skips the
    // cropped sides.
    view->width = width;
    view->height = height;
}

}  // namespace

// The answer is a snapshot, as another thread may change the flags as soon as the lock is let go.
// PreviewStep therefore reads them again together with their serial.
uint8_t CurrentPostHookFlags(const TCustomFFmpeg& task) {
    std::lock_guard lk(PostHookFlagsLock());
    return task.PostHookFlags;
}

// ---------------------------------------------------------------------------
// Frame-hook modules

TFrameHookModule::~TFrameHookModule() {
    // Runs Release on the context alone. The library handle is not closed here, because
    // LoadedModules may give the same handle to other hooks.
    if (release && ctx) release(ctx);
}

// The first word names the module, and all words, the name included, go to Configure. Returns 0 on
// success, -1 when the library does not load, -2 for an empty value or a missing entry point, and
// -22 when Configure refuses. The chain grows on success alone. Hooks naming the same module share
// its handle, but each has its own context.
int LoadFrameHook(const std::string& value, std::vector<std::shared_ptr<TFrameHookModule>>& chain) {
    std::vector<std::string> words = SplitWords(value);
    if (words.empty()) return -2;
    if (words.size() > 64) words.resize(64);
    auto mod = std::make_shared<TFrameHookModule>();
    mod->file = words[0];
    {
        std::lock_guard lk(ModulesLock());
        // The key is the name as given, so two spellings of one path take two entries.
        auto it = LoadedModules().find(mod->file);
        if (it != LoadedModules().end()) {
            mod->handle = it->second;
        } else {
            // A module's own dependencies resolve through its RUNPATH ($ORIGIN)
            // here; changing the process's folder or PATH for the load would
            // reach into every running task's thread.
            std::string path = mod->file;
            // Without a slash dlopen searches the library paths and not the current folder, so an
            // existing "hook.so" is turned into "./hook.so".
            if (path.find('/') == std::string::npos && FileExists(path)) path = "./" + path;
            // RTLD_NOW makes an unresolved function fail here instead of in the middle of a run.
            // RTLD_LOCAL keeps the modules' symbols apart, as each exports the same entry point
            // names.
            mod->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!mod->handle) {
                // dlerror clears its message when read, so it is called once and the result kept.
                const char* err = dlerror();
                EngineLog(nullptr, llError, err ? err : "dlopen failed");
                return -1;
            }
            LoadedModules()[mod->file] = mod->handle;
        }
    }
    // dlsym gives null for a missing symbol. Process is required; Release is optional, and
    // Configure is needed just when the value carries arguments.
    mod->process = reinterpret_cast<TFrameHookProcess>(dlsym(mod->handle, "Process"));
    mod->configure = reinterpret_cast<TFrameHookConfigure>(dlsym(mod->handle, "Configure"));
    mod->release = reinterpret_cast<TFrameHookRelease>(dlsym(mod->handle, "Release"));
    if (!mod->process) {
        EngineLog(nullptr, llError,
                  Format("Failed to find Process entrypoint in %s\n", mod->file.c_str()));
        return -2;
    }
    if (!mod->configure && words.size() > 1) {
        EngineLog(nullptr, llError,
                  Format("Failed to find Configure entrypoint in %s\n", mod->file.c_str()));
        return -2;
    }
    if (mod->configure) {
        // The pointers lead into words, which ends with this call, so a module must copy any
        // argument it wants to keep. The closing null is not counted: "hook.so|a|b" gives a count
        // of 3 and four array entries.
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        if (mod->configure(&mod->ctx, static_cast<int>(words.size()), argv.data()) != 0) {
            EngineLog(nullptr, llError, Format("Failed to Configure %s\n", mod->file.c_str()));
            // A context whose Configure failed must not reach Release, which the destructor would
            // otherwise call if ctx had been set.
            mod->release = nullptr;
            return -22;
        }
    }
    chain.push_back(std::move(mod));
    return 0;
}

// Turns every error code of LoadFrameHook into one exception. UsingVhook is set after the load, so
// a failed hook leaves it unchanged.
void TCustomFFmpeg::AddFrameHook(const std::string& value) {
    if (LoadFrameHook(value, FrameHooks) != 0)
        throw FFmpegException("Failed to add video hook function: " + value);
    UsingVhook = true;
}

void TCustomFFmpeg::ReleaseRunResources() {
    FrameHooks.clear();  // each module's Release runs with its context
    OpenEncoders.clear();
    OpenDecoders.clear();
}

// ---------------------------------------------------------------------------
// Input side

bool TTranscoder::SetupDeinterlacer(TInputStream& ist, const AVFrame* first) {
    TVideoGraph& g = ist.deint;
    g.graph.reset(ff::avfilter_graph_alloc());
    if (!g.graph) return false;
    const AVRational sar =
        first->sample_aspect_ratio.num ? first->sample_aspect_ratio : AVRational{0, 1};
    std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d",
                              first->width, first->height, first->format, sar.num, sar.den);
    AVFilterContext* yadif = nullptr;
    if (ff::avfilter_graph_create_filter(&g.src, ff::avfilter_get_by_name("buffer"), "src",
                                         args.c_str(), nullptr, g.graph.get()) < 0 ||
        ff::avfilter_graph_create_filter(&yadif, ff::avfilter_get_by_name("yadif"), "yadif",
                                         nullptr, nullptr, g.graph.get()) < 0 ||
        ff::avfilter_graph_create_filter(&g.sink, ff::avfilter_get_by_name("buffersink"), "out",
                                         nullptr, nullptr, g.graph.get()) < 0 ||
        ff::avfilter_link(g.src, 0, yadif, 0) < 0 || ff::avfilter_link(yadif, 0, g.sink, 0) < 0 ||
        ff::avfilter_graph_config(g.graph.get(), nullptr) < 0) {
        g.graph.reset();
        return false;
    }
    ist.deintFrame.reset(ff::av_frame_alloc());
    return ist.deintFrame != nullptr;
}

void TTranscoder::VideoDecoded(TInputStream& ist, AVFrame* frame) {
    // Each failure below still passes the picture on, interlaced as it came, so that an error
    // costs quality and not the picture.
    if (!t_.Deinterlace) {
        VideoPicture(ist, frame);
        return;
    }
    if (!ist.deint.graph && !SetupDeinterlacer(ist, frame)) {
        Log(llError, "Deinterlacing failed.");
        VideoPicture(ist, frame);
        return;
    }
    frame->pts = ist.pts;
    // KEEP_REF makes the graph take its own reference; the frame remains the caller's to reuse.
    if (ff::av_buffersrc_add_frame_flags(ist.deint.src, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
        Log(llError, "Deinterlacing failed.");
        VideoPicture(ist, frame);
        return;
    }
    // yadif hands a picture back once it has seen the next one.
    DeinterlacedPictures(ist);
}

void TTranscoder::DeinterlacedPictures(TInputStream& ist) {
    // yadif counts in half the input's time base.
    const AVRational tb = ff::av_buffersink_get_time_base(ist.deint.sink);
    while (ff::av_buffersink_get_frame(ist.deint.sink, ist.deintFrame.get()) >= 0) {
        if (ist.deintFrame->pts != AV_NOPTS_VALUE)
            ist.pts = ff::av_rescale_q(ist.deintFrame->pts, tb, kMicro);
        VideoPicture(ist, ist.deintFrame.get());
        ff::av_frame_unref(ist.deintFrame.get());
    }
}

void TTranscoder::FlushDeinterlacer(TInputStream& ist) {
    if (!ist.deint.graph) return;
    // A null frame marks the end of input and makes yadif let go of the picture it was holding
    // back for a successor.
    if (ff::av_buffersrc_add_frame(ist.deint.src, nullptr) < 0) return;
    DeinterlacedPictures(ist);
}

void TTranscoder::VideoPicture(TInputStream& ist, AVFrame* frame) {
    // Runs ahead of the StartTime test, so hooks also see and count pictures that are not output.
    // It may point frame at the hook's copy, which is then what gets output.
    VideoInputSide(ist, frame);
    if (t_.StartTime == 0 || ist.pts >= t_.StartTime) OutputToStreams(ist, frame, nullptr);
}

void TTranscoder::VideoInputSide(TInputStream& ist, AVFrame*& frame) {
    ist.frameCount++;
    if (!t_.OnVideoInputHook && t_.FrameHooks.empty()) return;
    // The decoder keeps its pictures as references: hooks draw on a copy.
    if (!ist.hookFrame) ist.hookFrame.reset(ff::av_frame_alloc());
    if (!ist.hookFrame ||
        !EnsurePicture(ist.hookFrame.get(), frame->width, frame->height, frame->format) ||
        ff::av_frame_copy(ist.hookFrame.get(), frame) < 0) {
        Log(llError, "hook buf malloc error.");
        return;
    }
    AVFrame* pic = ist.hookFrame.get();
    pic->pts = frame->pts;
    pic->interlaced_frame = frame->interlaced_frame;
    pic->top_field_first = frame->top_field_first;
    pic->sample_aspect_ratio = frame->sample_aspect_ratio;
    pic->quality = frame->quality;
    if (t_.OnVideoInputHook) {
        CallVideoHook(t_.OnVideoInputHook, *t_.InputBridge, pic, ist.frameCount, ist.pts);
    } else {
        for (auto& m : t_.FrameHooks) {
            TFrameHookPicture p;
            for (int i = 0; i < 4; ++i) {
                p.data[i] = pic->data[i];
                p.linesize[i] = pic->linesize[i];
            }
            m->process(m->ctx, &p, static_cast<AVPixelFormat>(pic->format), pic->width, pic->height,
                       ist.pts);
        }
    }
    frame = pic;
}

// Converts the picture to a bitmap, runs the callback on it and writes the result back if update
// is still set. slot is the task's own callback, so clearing it switches the hook off for later
// pictures. The result tells PreviewStep whether the bitmap still matches the picture and can be
// shown without another conversion.
bool TTranscoder::CallVideoHook(TVideoHookCallback& slot, TFrameBitmapBridge& bridge, AVFrame* pic,
                                int frameNumber, int64_t pts) {
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(pic->format);
    bool current = bridge.FrameToBitmap(pic->data, pic->linesize, fmt, pic->width, pic->height);
    if (!current) {
        Log(llError, "Cannot initialize the toRGB conversion context");
        slot = nullptr;
        return false;
    }
    // A callback that touches neither flag has its drawing kept and is called again.
    bool update = true, stop = false;
    try {
        // Needs a name to last until the callback has returned; an unnamed temporary would end at
        // its own semicolon.
        auto turn = CallbackTurn();
        slot(&t_, bridge.GetBitmap(), frameNumber, pts, update, stop);
    } catch (const std::exception& e) {
        Log(llError, std::string("Error occurs VideoHook event: ") + e.what());
        // A callback that throws loses what it drew, and the picture goes on unchanged. The hook
        // stays set unless stop was raised before the throw.
        update = false;
    }
    if (update) {
        bridge.CopyBitmapToPicture();
        // Equal pointers mean the bridge has worked directly in the frame's memory, so there is
        // nothing to convert back.
        if (bridge.PictureData()[0] != pic->data[0] &&
            !bridge.BitmapToFrame(pic->data, pic->linesize, fmt, pic->width, pic->height)) {
            Log(llError, "Cannot initialize the fromRGB conversion context");
            stop = true;
        }
    } else if (CurrentPostHookFlags(t_)) {
        // The callback may have drawn on the bitmap while asking not to keep it, so bitmap and
        // picture can differ.
        current = false;  // the preview converts again
    }
    if (stop) slot = nullptr;
    return current;
}

// ---------------------------------------------------------------------------
// Filters, scaling and the output side

namespace {

// The graph's source and its sink, which gives the encoder's pixel format
// only; what: the end that could not be made.
int MakeGraphEnds(TVideoGraph& g, const std::string& args, AVPixelFormat encFmt,
                  const char*& what) {
    what = "src";
    int ret = ff::avfilter_graph_create_filter(&g.src, ff::avfilter_get_by_name("buffer"), "src",
                                               args.c_str(), nullptr, g.graph.get());
    if (ret < 0) return ret;
    what = "out";
    ret = ff::avfilter_graph_create_filter(&g.sink, ff::avfilter_get_by_name("buffersink"), "out",
                                           nullptr, nullptr, g.graph.get());
    if (ret < 0) return ret;
    what = "pix_fmts";
    const AVPixelFormat fmts[1] = {encFmt};
    return ff::av_opt_set_bin(g.sink, "pix_fmts", reinterpret_cast<const uint8_t*>(fmts),
                              sizeof fmts, AV_OPT_SEARCH_CHILDREN);
}

// A filter of the graph (named as the filter) after last, which it becomes.
int AppendFilter(TVideoGraph& g, const char* name, const std::string& args,
                 AVFilterContext*& last) {
    AVFilterContext* f = nullptr;
    int ret = ff::avfilter_graph_create_filter(&f, ff::avfilter_get_by_name(name), name,
                                               args.c_str(), nullptr, g.graph.get());
    if (ret < 0 || (ret = ff::avfilter_link(last, 0, f, 0)) < 0) return ret;
    last = f;
    return 0;
}

}  // namespace

bool TTranscoder::OpenPictureSubtitles(TVideoOut& v, int sourceW, int sourceH, std::string& error) {
    // Placed on the whole output picture, as the track's canvas is the
    // source's: a crop does not cut them off.
    v.pictureSubs = std::make_unique<TPictureSubtitles>();
    if (!v.pictureSubs->Open(t_.InputFiles[0]->FileName, t_.BurnBitmapStream, sourceW, sourceH,
                             error))
        return false;
    // Taken now: the read stage moves the input's offset while it runs.
    v.pictureSubsShift = -t_.InputFiles[0]->TsOffset;
    return true;
}

bool TTranscoder::SetupFilters(TOutputStream& ost, TInputStream& ist, std::string& why) {
    AVCodecContext* enc = ost.enc;
    AVCodecContext* dec = ist.dec;
    TVideoOut& v = ost.video;
    TVideoGraph& g = v.filters;
    auto failed = [&](int ret, const char* what) {
        why = std::string(what) + (ret < 0 ? ": " + ErrStr(ret) : std::string());
        g.graph.reset();
        return false;
    };
    g.graph.reset(ff::avfilter_graph_alloc());
    if (!g.graph) return failed(0, "avfilter_graph_alloc");
    // The graph's scalers (and other filters) work in slices on as many
    // threads as the crop-and-scale path; set before the first filter, which
    // starts the graph's threads.
    g.graph->nb_threads = ScalerThreads(t_.ThreadCount, t_.RunningTasks);
    const AVRational sar =
        dec->sample_aspect_ratio.num ? dec->sample_aspect_ratio : AVRational{0, 1};
    std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d",
                              dec->width, dec->height, dec->pix_fmt, sar.num, sar.den);
    const char* end = nullptr;
    int ret = MakeGraphEnds(g, args, enc->pix_fmt, end);
    if (ret < 0) return failed(ret, end);
    AVFilterContext* last = g.src;
    // The source's own filters (turn upright, tone map) come before the crop,
    // whose bands are measured on the upright picture.
    int sourceW = dec->width, sourceH = dec->height;
    UprightSize(StreamOrientation(ist.st), sourceW, sourceH);
    if (!v.sourceFilters.empty()) {
        AVFilterContext* upright = nullptr;
        ret = ff::avfilter_graph_create_filter(&upright, ff::avfilter_get_by_name("null"), "source",
                                               nullptr, nullptr, g.graph.get());
        if (ret < 0) return failed(ret, "source");
        if ((ret = LinkFilterChain(g.graph.get(), v.sourceFilters, last, upright)) < 0)
            return failed(ret, v.sourceFilters.c_str());
        last = upright;
    }
    const int cw = sourceW - v.leftBand - v.rightBand;
    const int ch = sourceH - v.topBand - v.bottomBand;
    // A later join segment runs the same filters and ends in the encoder's
    // size, which is fixed by then. Without filters of its own it starts
    // from the size the first one gave them; with them, from its own
    // picture: the chain shapes every segment's picture as it is.
    const bool segment = ost.primary != &ost;
    if (!segment) {
        v.preFilterWidth = enc->width;
        v.preFilterHeight = enc->height;
    }
    // A first segment without a graph of its own gave the encoder's size.
    const bool fromFirst = segment && ost.primary->video.filters.graph != nullptr;
    const int targetW = fromFirst ? ost.primary->video.preFilterWidth : enc->width;
    const int targetH = fromFirst ? ost.primary->video.preFilterHeight : enc->height;
    const int swsFlags = ScalerFlags();
    if (v.cropping &&
        (ret = AppendFilter(g, "crop", Format("w=%d:h=%d:x=%d:y=%d", cw, ch, v.leftBand, v.topBand),
                            last)) < 0)
        return failed(ret, "crop");
    if ((cw != targetW || ch != targetH) && !(segment && !t_.VideoFilters.empty()) &&
        (ret = AppendFilter(g, "scale", Format("w=%d:h=%d:flags=0x%X", targetW, targetH, swsFlags),
                            last)) < 0)
        return failed(ret, "scale");
    // The scalers the graph inserts itself use the same flags.
    g.graph->scale_sws_opts = ff::av_strdup(Format("flags=0x%X", swsFlags).c_str());
    std::string filters = t_.VideoFilters;
    // Subtitles are drawn on the cropped picture in the output's size, before the user's
    // filters and the output hook (the watermark).
    const std::string burn = SubtitleBurnChain(t_, *t_.InputFiles[ist.fileIndex], targetH);
    if (!burn.empty()) filters = filters.empty() ? burn : burn + "," + filters;
    if (segment && !filters.empty())
        filters += Format(",scale=w=%d:h=%d:flags=0x%X", enc->width, enc->height, swsFlags);
    if (!filters.empty()) {
        if ((ret = LinkFilterChain(g.graph.get(), filters, last, g.sink)) < 0)
            return failed(ret, filters.c_str());
    } else if ((ret = ff::avfilter_link(last, 0, g.sink, 0)) < 0) {
        return failed(ret, "out");
    }
    ret = ff::avfilter_graph_config(g.graph.get(), nullptr);
    if (ret < 0) return failed(ret, "avfilter_graph_config");
    if (!segment) {
        enc->width = ff::av_buffersink_get_w(g.sink);
        enc->height = ff::av_buffersink_get_h(g.sink);
    }
    if (t_.BurnBitmapStream >= 0 && ist.fileIndex == 0 && !segment) {
        std::string error;
        if (!OpenPictureSubtitles(v, sourceW, sourceH, error)) return failed(0, error.c_str());
    }
    v.filtered.reset(ff::av_frame_alloc());
    return v.filtered != nullptr;
}

void TTranscoder::DrawPictureSubtitles(TOutputStream& ost, TInputStream& ist) {
    TVideoOut& v = ost.video;
    if (!v.pictureSubs) return;
    // The track's times are the source file's own.
    if (!v.pictureSubs->Draw(v.filtered.get(), ist.pts + v.pictureSubsShift))
        Fail("Picture subtitles are drawn on 8-bit YUV pictures only");
}

void TTranscoder::VideoFromDecoder(TOutputStream& ost, TInputStream& ist, AVFrame* frame) {
    TVideoOut& v = ost.video;
    if (!v.filters.graph) {
        VideoOutput(ost, ist, frame);
        return;
    }
    frame->pts = ist.pts;
    if (ff::av_buffersrc_add_frame_flags(v.filters.src, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
        Log(llError, "Error while feeding the filter graph");
        return;
    }
    const AVRational tb = ff::av_buffersink_get_time_base(v.filters.sink);
    while (ff::av_buffersink_get_frame(v.filters.sink, v.filtered.get()) >= 0) {
        if (v.filtered->pts != AV_NOPTS_VALUE)
            ist.pts = ff::av_rescale_q(v.filtered->pts, tb, kMicro);
        if (v.filtered->sample_aspect_ratio.num)
            ost.primary->video.sar = v.filtered->sample_aspect_ratio;
        DrawPictureSubtitles(ost, ist);
        VideoOutput(ost, ist, v.filtered.get());
        ff::av_frame_unref(v.filtered.get());
    }
}

void TTranscoder::FlushFilters(TOutputStream& ost, TInputStream& ist) {
    TVideoOut& v = ost.video;
    if (!v.filters.graph) return;
    if (ff::av_buffersrc_add_frame(v.filters.src, nullptr) < 0) return;
    const AVRational tb = ff::av_buffersink_get_time_base(v.filters.sink);
    while (ff::av_buffersink_get_frame(v.filters.sink, v.filtered.get()) >= 0) {
        if (v.filtered->pts != AV_NOPTS_VALUE)
            ist.pts = ff::av_rescale_q(v.filtered->pts, tb, kMicro);
        DrawPictureSubtitles(ost, ist);
        VideoOutput(ost, ist, v.filtered.get());
        ff::av_frame_unref(v.filtered.get());
    }
}

int TTranscoder::ScalerFlags() {
    // A sws_flags option given to the task lives on the option store's scaler.
    int64_t flags = t_.SwsFlags;
    // A readable option wins and is copied back to t_.SwsFlags. If there is no scaler in the store
    // or the read fails, the task's own value is used.
    if (SwsContext* opts = t_.Options().ScalerContext()) {
        if (ff::av_opt_get_int(opts, "sws_flags", 0, &flags) >= 0)
            t_.SwsFlags = static_cast<int>(flags);
    }
    return static_cast<int>(flags);
}

void TTranscoder::MakeScaler(TOutputStream& ost, int srcW, int srcH, AVPixelFormat srcFmt) {
    AVCodecContext* enc = ost.primary->enc;
    TScalerShape shape;
    shape.SrcWidth = srcW;
    shape.SrcHeight = srcH;
    shape.SrcFormat = srcFmt;
    shape.DstWidth = enc->width;
    shape.DstHeight = enc->height;
    shape.DstFormat = enc->pix_fmt;
    shape.Flags = ScalerFlags();
    shape.Threads = ScalerThreads(t_.ThreadCount, t_.RunningTasks);
    ost.video.sws.reset(CachedScaler(ost.video.sws.release(), shape));
    if (!ost.video.sws) Fail("Cannot get resampling context");
}

// Frame-rate sync: how many times the picture now due goes to the encoder
// (0: it is dropped), with the drops and repeats counted.
int64_t TTranscoder::SyncedPictureCount(TOutputStream& ost) {
    AVCodecContext* enc = ost.primary->enc;
    AVFormatContext* oc = t_.OutputFiles[ost.fileIndex]->Context;
    const double tb = static_cast<double>(enc->time_base.num) / enc->time_base.den;
    const double sync = (ost.syncIst->pts - t_.StartTime) / 1000000.0 / tb;
    int64_t nb = 1;
    if (t_.VideoSync != 0) {
        const double d = sync - ost.syncOpts;
        if (d < -1.1) {
            nb = 0;
        } else if (t_.VideoSync == 2 ||
                   (t_.VideoSync < 0 &&
                    (ost.primary->ownTimes || (oc->oformat->flags & AVFMT_VARIABLE_FPS)))) {
            if (d <= -0.6)
                nb = 0;
            else if (d > 0.6)
                ost.syncOpts = std::llround(sync);
        } else if (d > 1.1) {
            nb = std::llround(d);
        }
        if (nb == 0) {
            t_.FrameDrops++;
            dupDropChanged_ = true;
            if (t_.Verbose > 2) Log(llVerbose, "*** drop!");
        } else if (nb > 1) {
            t_.FrameDups += static_cast<int>(nb - 1);
            dupDropChanged_ = true;
            if (t_.Verbose > 2) Log(llVerbose, Format("*** %d dup!", static_cast<int>(nb - 1)));
        }
    } else {
        ost.syncOpts = std::llround(sync);
    }
    return std::min<int64_t>(nb, t_.MaxVideoFrames - ost.frameNumber);
}

// Crop and scale without a filter graph: the picture in the encoder's size
// and format, or null when it cannot be made (the picture is dropped).
AVFrame* TTranscoder::CropAndScale(TOutputStream& ost, TInputStream& ist, AVFrame* in) {
    AVCodecContext* enc = ost.primary->enc;
    TVideoOut& v = ost.video;
    AVFrame* pic = in;
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(in->format);
    const int cw = in->width - v.leftBand - v.rightBand;
    const int ch = in->height - v.topBand - v.bottomBand;
    if (ch != v.resampleHeight || cw != v.resampleWidth || fmt != v.resamplePixFmt) {
        if (v.resampleWidth >= 0) {
            // Level quiet: shown at every log level.
            Log(llQuiet,
                Format("Input Stream #%d.%d frame size changed to %dx%d, %s", ist.fileIndex,
                       ist.index, in->width, in->height,
                       ff::av_get_pix_fmt_name(fmt) ? ff::av_get_pix_fmt_name(fmt) : "none"));
        }
        // A stream that did not scale so far starts to: the encoder's size is fixed.
        if (!v.resample) {
            v.resample = true;
            if (!v.pictTmp) v.pictTmp.reset(ff::av_frame_alloc());
            if (!v.pictTmp) Fail("Cannot allocate temp picture, check pix fmt");
            v.origWidth =
                v.resampleWidth > 0 ? v.resampleWidth + v.leftBand + v.rightBand : in->width;
            v.origHeight =
                v.resampleHeight > 0 ? v.resampleHeight + v.topBand + v.bottomBand : in->height;
        }
        if (v.origWidth > 0 && v.origHeight > 0) {
            v.topBand = (in->height * v.origTopBand / v.origHeight) & ~1;
            v.bottomBand = (in->height * v.origBottomBand / v.origHeight) & ~1;
            v.leftBand = (in->width * v.origLeftBand / v.origWidth) & ~1;
            v.rightBand = (in->width * v.origRightBand / v.origWidth) & ~1;
        }
        v.resampleWidth = in->width - v.leftBand - v.rightBand;
        v.resampleHeight = in->height - v.topBand - v.bottomBand;
        v.resamplePixFmt = fmt;
        MakeScaler(ost, v.resampleWidth, v.resampleHeight, fmt);
    }
    if (v.cropping) {
        if (!v.view) v.view.reset(ff::av_frame_alloc());
        if (!v.view) {
            if (t_.ExitOnError) Fail("error cropping picture");
            Log(llError, "error cropping picture");
            return nullptr;
        }
        CropView(v.view.get(), in, v.topBand, v.leftBand, v.resampleWidth, v.resampleHeight);
        pic = v.view.get();
    }
    if (v.resample) {
        if (!EnsurePicture(v.pictTmp.get(), enc->width, enc->height, enc->pix_fmt))
            Fail("Cannot allocate temp picture, check pix fmt");
        // On failure the picture still holds the previous frame: encoding
        // it would repeat a stale picture, so the frame is dropped.
        if (ScalePicture(v.sws.get(), pic, v.pictTmp.get()) < 0) {
            if (t_.ExitOnError) Fail("error scaling picture");
            Log(llError, "error scaling picture");
            return nullptr;
        }
        pic = v.pictTmp.get();
    }
    return pic;
}

void TTranscoder::VideoOutput(TOutputStream& ost, TInputStream& ist, AVFrame* in) {
    AVCodecContext* enc = ost.primary->enc;
    TVideoOut& v = ost.video;
    const int64_t nb = SyncedPictureCount(ost);
    if (nb <= 0) return;
    AVFrame* pic = in;
    if (!v.filters.graph) {
        pic = CropAndScale(ost, ist, in);
        if (!pic) return;
    }
    if (!v.encFrame) v.encFrame.reset(ff::av_frame_alloc());
    if (!v.encFrame) Fail("Video encoding failed");

    AVFrame* given = nullptr;
    for (int64_t i = 0; i < nb && !t_.StopWanted(); ++i) {
        if (i > 0) t_.PauseGate();
        const int frameNumber = static_cast<int>(ost.frameNumber + 1);
        const int64_t hookPts = ff::av_rescale_q(ost.syncOpts, enc->time_base, kMicro);
        AVFrame* src = pic;
        bool current = false;
        if (t_.OnVideoOutputHook) {
            if (!v.hookFrame) v.hookFrame.reset(ff::av_frame_alloc());
            if (v.hookFrame &&
                EnsurePicture(v.hookFrame.get(), pic->width, pic->height, pic->format) &&
                ff::av_frame_copy(v.hookFrame.get(), pic) >= 0) {
                current = CallVideoHook(t_.OnVideoOutputHook, *t_.OutputBridge, v.hookFrame.get(),
                                        frameNumber, hookPts);
                src = v.hookFrame.get();
            } else {
                Log(llError, "hook buf malloc error.");
            }
        }
        if (CurrentPostHookFlags(t_)) PreviewStep(src, current, frameNumber, hookPts);

        AVFrame* f = v.encFrame.get();
        if (ff::av_frame_ref(f, src) < 0) Fail("Video encoding failed");
        f->interlaced_frame = in->interlaced_frame;
        f->top_field_first = in->top_field_first;
        if (enc->flags & (AV_CODEC_FLAG_INTERLACED_ME | AV_CODEC_FLAG_INTERLACED_DCT))
            f->top_field_first = t_.TopFieldFirst == -1 ? in->top_field_first : t_.TopFieldFirst;
        if (t_.SameQuality)
            f->quality = static_cast<int>(ist.quality);
        else if (ost.primary->setup && ost.primary->setup->Quality > 0)
            f->quality = static_cast<int>(ost.primary->setup->Quality);
        else
            f->quality = enc->global_quality;
        // A decoder's picture types must not force the encoder's.
        if (!t_.MeThreshold) f->pict_type = AV_PICTURE_TYPE_NONE;
        f->pts = ost.syncOpts;
        f->sample_aspect_ratio = ost.primary->video.sar;
        ost.syncOpts++;
        ost.frameNumber++;
        given = src;
        EncodePicture(ost, f);
    }
    if (t_.Join && given) {
        // Kept for a segment whose pictures end before its sound does. The
        // work buffers it shares are made writable again before their next use.
        TVideoOut& first = ost.primary->video;
        if (!first.held) first.held.reset(ff::av_frame_alloc());
        if (first.held) {
            ff::av_frame_unref(first.held.get());
            if (ff::av_frame_ref(first.held.get(), given) < 0) first.held.reset();
        }
    }
    if (Overlapped()) LetGoOfHandedPictures(v);
}

void TTranscoder::PreviewStep(AVFrame* pic, bool bitmapCurrent, int frameNumber, int64_t pts) {
    // The flags are read and stored under the post-hook lock, but the callbacks
    // run outside it: a callback that waits for the main thread must not hold a
    // lock the main thread takes in SetPostHookFlags.
    uint8_t flags;
    bool changed;
    uint32_t serial;
    {
        std::lock_guard lk(PostHookFlagsLock());
        flags = t_.PostHookFlags;
        changed = t_.PostHookFlagsChanged;
        serial = t_.PostHookFlagsSerial;
    }
    uint8_t clear = 0;
    // Both times are in microseconds: with a PreviewInterval of 40000, at most 25 previews a
    // second get through, and other pictures skip the conversion.
    const int64_t now = ff::av_gettime_relative();
    TFrameBitmapBridge& bridge = *t_.OutputBridge;
    // Reuses the bitmap left by the output hook when it still matches, unless the flags have
    // changed since the last preview.
    auto convert = [&]() {
        if (bitmapCurrent && !changed) return true;
        return bridge.FrameToBitmap(pic->data, pic->linesize,
                                    static_cast<AVPixelFormat>(pic->format), pic->width,
                                    pic->height);
    };
    // The bitmap callback goes first. The window is served only when bit 2 is off or that callback
    // is missing.
    if ((flags & 2) && t_.OnPreviewBitmap) {
        if (now - lastPreview_ > t_.PreviewInterval) {
            if (convert()) {
                auto turn = CallbackTurn();
                t_.OnPreviewBitmap(&t_, bridge.GetBitmap(), frameNumber, pts);
            } else {
                Log(llError, "Cannot initialize the toRGB conversion context");
                clear |= 2;
            }
            lastPreview_ = now;
        }
    } else if (flags & 1) {
        if (now - lastPreview_ > t_.PreviewInterval) {
            // A missing callback, a failed conversion and a false answer from the window all
            // switch its bit off.
            if (!t_.OnPreviewWindow || !convert()) {
                clear |= 1;
            } else {
                auto turn = CallbackTurn();
                if (!t_.OnPreviewWindow(&t_, bridge.GetBitmap(), frameNumber, pts)) clear |= 1;
            }
            lastPreview_ = now;
        }
    }
    // A change made while the callbacks ran is newer than what they saw: it
    // stays, with its marker, for the next picture.
    std::lock_guard lk(PostHookFlagsLock());
    if (t_.PostHookFlagsSerial != serial) return;
    // Removes just the bits that failed: flags 3 with clear 2 leave 1, and the next picture takes
    // the window branch.
    t_.PostHookFlags &= static_cast<uint8_t>(~clear);
    t_.PostHookFlagsChanged = false;
}

void TTranscoder::WriteVstats(TOutputStream& ost, int64_t frameSize, int64_t frameNumber,
                              int64_t syncOpts) {
    AVCodecContext* enc = ost.primary->enc;
    if (enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
    if (!vstats_) {
        std::string name = t_.VstatsFileName;
        if (t_.VstatsBesideOutput) {
            // The first output's folder when it is a file, else the current folder.
            std::filesystem::path dir;
            const std::string& out = t_.OutputFiles[0]->FileName;
            if (!(t_.OutputFiles[0]->Context->oformat->flags & AVFMT_NOFILE) &&
                out.find("://") == std::string::npos)
                dir = std::filesystem::path(out).parent_path();
            name = (dir / name).string();
            Log(llInfo, "Video statistics are written to " + name);
        }
        vstats_ = fopen(name.c_str(), "w");
        if (!vstats_) Fail("fopen fail: " + name);
    }
    const TOutputStream& p = *ost.primary;
    std::string line =
        Format("frame= %5d q= %2.1f ", static_cast<int>(frameNumber), p.lastQuality / 118.0);
    if (enc->flags & AV_CODEC_FLAG_PSNR)
        line +=
            Format("PSNR= %6.2f ", -10.0 * std::log10(static_cast<double>(p.lastError[0]) /
                                                      (enc->width * enc->height * 255.0 * 255.0)));
    line += Format("f_size= %6d ", static_cast<int>(frameSize));
    const double tbSec = static_cast<double>(enc->time_base.num) / enc->time_base.den;
    double ti = syncOpts * tbSec;
    if (ti < 0.01) ti = 0.01;
    // A picture lasts one tick, except on the fine clock of source times.
    const double frameSec = p.ownTimes && enc->framerate.num > 0 && enc->framerate.den > 0
                                ? static_cast<double>(enc->framerate.den) / enc->framerate.num
                                : tbSec;
    const double bitrate = frameSize * 8 / frameSec / 1000.0;
    const double avg = t_.VideoSize * 8 / ti / 1000.0;
    line += Format("s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                   t_.VideoSize / 1024.0, ti, bitrate, avg);
    const char type = p.lastPictType
                          ? ff::av_get_picture_type_char(static_cast<AVPictureType>(p.lastPictType))
                          : '?';
    line += Format("type= %c\n", type);
    fputs(line.c_str(), vstats_);
}

}  // namespace zv
