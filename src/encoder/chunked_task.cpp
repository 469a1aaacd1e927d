#include "encoder/chunked_task.h"

#include <algorithm>
#include <any>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "encoder/chunk_folder.h"
#include "encoder/options.h"
#include "encoder/task_limit.h"
#include "engine/chunk_join.h"
#include "engine/chunk_plan.h"
#include "engine/control.h"
#include "engine/engine_util.h"
#include "engine/task.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/text.h"
#include "runtime/unicode_io.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

// Encoders whose chunks, made with the same settings, share their headers and
// play one after another as one stream: each starts with a key frame and
// refers to nothing before it.
bool JoinableEncoder(const char* name) {
    static const char* const kNames[] = {"libx264", "libx265", "mpeg4", "libvpx-vp9"};
    return name && std::any_of(std::begin(kNames), std::end(kNames),
                               [&](const char* n) { return std::string(name) == n; });
}

// The names of the filters of a filter text ("[in]scale=640:-2,fade=t=in[out]").
std::vector<std::string> FilterNames(const std::string& text) {
    std::vector<std::string> names;
    std::string name;
    bool inName = true, inLabel = false;
    for (const char c : text) {
        if (inLabel) {
            inLabel = c != ']';
        } else if (c == '[') {
            inLabel = true;
        } else if (c == ',' || c == ';') {
            if (!name.empty()) names.push_back(name);
            name.clear();
            inName = true;
        } else if (c == '=') {
            inName = false;
        } else if (inName && c != ' ') {
            name += c;
        }
    }
    if (!name.empty()) names.push_back(name);
    return names;
}

// Whether rate is the source video's own: each chunk's grid of times then
// falls on the source's pictures.
bool SourceRate(const TCustomFFmpeg& t, AVRational rate) {
    const AVFormatContext* ic = t.InputFiles[0]->Context;
    for (unsigned i = 0; ic && i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        const AVRational own = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        return own.num > 0 && rate.num > 0 &&
               int64_t{own.num} * rate.den == int64_t{rate.num} * own.den;
    }
    return false;
}

// What one part reports, written by its worker, read by the task's.
struct TPartProgress {
    std::atomic<int64_t> time{0};
    std::atomic<int> frames{0};
    std::atomic<int> fps{0};
    std::atomic<int64_t> size{0};
};

struct TPart {
    std::unique_ptr<TFFmpeg> task;
    std::shared_ptr<TPartProgress> progress = std::make_shared<TPartProgress>();
    std::string file;
    int64_t start = 0;  // µs on the output's timeline
    bool video = true;
    bool started = false;
};

// The private folder of the parts beside the output; removed with all in it.
struct TPartFolder {
    std::string path;
    ~TPartFolder() {
        if (path.empty()) return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Where a chunk part reads: from start (µs on the source's timeline; the
// input seeks there, back to the key frame at or before it) for span (-1: to
// the end).
struct TPartClip {
    int64_t start = 0;
    int64_t span = -1;
};

// A task made like the encoder makes one from the records, its output being
// file: one part of the conversion. clip: a chunk's range in place of the
// records' clip; none for the sound, which keeps the records' clip.
std::unique_ptr<TFFmpeg> MakePart(TFFmpeg& whole, const std::string& source,
                                  const TInputOptions* in, const TOutputOptions& out,
                                  const std::string& file, const TPartClip* clip, int64_t offset,
                                  bool forwardPreview) {
    auto part = std::make_unique<TFFmpeg>(whole.Owner());
    TFFmpeg* p = part.get();
    TCustomFFmpeg* w = &whole;
    p->ResetTask();
    p->ThreadCount = whole.ThreadCount;
    p->SetVerbose(whole.Verbose);
    p->SerialLoop = whole.SerialLoop;
    if (in) {
        TInputOptions record = *in;
        record.FileName = source;
        if (clip) record.StartTime = kNoTimeValue;
        p->InputOptions[0] = record;
        ApplyInputOptions(*p, std::any_cast<const TInputOptions&>(p->InputOptions[0]));
    }
    // Seeking the input, not skipping pictures after it: a chunk decodes
    // only its own part of the source.
    if (clip) p->StartTime = clip->start;
    if (!p->AddInputFile(source)) throw FFmpegException(p->LastErrMsg());
    TOutputOptions record = out;
    record.FileName = file;
    p->OutputOptions[0] = record;
    const auto& stored = std::any_cast<const TOutputOptions&>(p->OutputOptions[0]);
    TOutputSetup setup(stored);
    setup.BeforeOpen(*p);
    if (clip) p->SetFormat("mp4");
    if (clip) {
        // Over whatever the option lines said: the chunk's range only.
        p->StartTime = 0;
        p->RecordingTime = clip->span >= 0 ? clip->span : kNoRecordingLimit;
        p->TotalDuration = clip->span;
    }
    // The hooks are the whole task's: the pictures keep their place on the
    // output's timeline, and the owner sees them as the task's.
    if (stored.VideoInputHook && whole.OnVideoInputHook)
        p->OnVideoInputHook = [w, offset](TCustomFFmpeg*, TBitmap* b, int n, int64_t pts,
                                          bool& update, bool& stop) {
            w->OnVideoInputHook(w, b, n, pts + offset, update, stop);
        };
    if (stored.VideoOutputHook && whole.OnVideoOutputHook)
        p->OnVideoOutputHook = [w, offset](TCustomFFmpeg*, TBitmap* b, int n, int64_t pts,
                                           bool& update, bool& stop) {
            w->OnVideoOutputHook(w, b, n, pts + offset, update, stop);
        };
    if (stored.AudioHook && whole.OnAudioHook)
        p->OnAudioHook = [w](TCustomFFmpeg*, uint8_t* s, int64_t pts, int size, int rate,
                             int channels,
                             int fmt) { w->OnAudioHook(w, s, pts, size, rate, channels, fmt); };
    if (forwardPreview) {
        if (whole.OnPreviewBitmap)
            p->OnPreviewBitmap = [w, offset](TCustomFFmpeg*, TBitmap* b, int n, int64_t pts) {
                if (w->StopWanted()) return;
                w->OnPreviewBitmap(w, b, n, pts + offset);
            };
        if (whole.OnPreviewWindow)
            p->OnPreviewWindow = [w, offset](TCustomFFmpeg*, TBitmap* b, int n, int64_t pts) {
                // A stopped task shows no further picture, though its parts
                // hear the stop a moment later.
                if (w->StopWanted()) return false;
                return w->OnPreviewWindow(w, b, n, pts + offset);
            };
    }
    setup.ApplyHookBits(*p);
    if (p->AddOutputFile(file, false) < 0) throw FFmpegException(p->LastErrMsg());
    setup.AfterOpen(*p);
    return part;
}

// Whether a part's file opens with its streams: one stopped before it wrote
// anything may hold a header alone, or not even that.
bool Readable(const std::string& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) == 0) return false;
    AVFormatContext* ic = nullptr;
    if (OpenInputFile(&ic, FileNameToURL(file), nullptr, nullptr) < 0) return false;
    int rc;
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        rc = ff::avformat_find_stream_info(ic, nullptr);
    }
    const bool ok = rc >= 0 && ic->nb_streams > 0;
    CloseInputFile(&ic);
    return ok;
}

uint8_t HookFlagsOf(const TCustomFFmpeg& t, uint32_t& serial) {
    std::lock_guard lk(PostHookFlagsLock());
    serial = t.PostHookFlagsSerial;
    return t.PostHookFlags;
}

}  // namespace

int AutoChunkCount(int processors, int runningTasks, int64_t videoDuration, int64_t availableMemory,
                   int64_t chunkMemory) {
    const int share = std::max(processors, 1) / std::max(runningTasks, 1);
    int64_t n = share / kProcessorsPerChunk;
    n = std::min<int64_t>(n, videoDuration > 0 ? videoDuration / kMinChunkLength : 0);
    n = std::min<int64_t>(n, kMaxChunks);
    if (availableMemory >= 0 && chunkMemory > 0)
        n = std::min<int64_t>(n, availableMemory / 2 / chunkMemory);
    return n >= 2 ? static_cast<int>(n) : 1;
}

std::string OnePieceReason(const TCustomFFmpeg& t) {
    if (t.InputFiles.size() != 1 || t.OutputFiles.size() != 1) return "more than one file";
    if (t.Join) return "join mode";
    if (t.Pass != 0) return "two-pass encoding";
    if (t.InputTsOffset != 0) return "an input time offset";
    if (t.CopyTs || t.LoopInput || t.RateEmulation || t.UsingVhook || !t.FrameHooks.empty())
        return "timing or hook options";
    // A new rate lays its own grid of times from each chunk's start, and
    // filters that go by time would start again in each chunk.
    if (t.FrameRateGiven && !SourceRate(t, t.FrameRate)) return "a frame rate of its own";
    // Subtitles drawn into the pictures are laid on the source's clock from
    // the start of the run, as a timed filter is.
    if (!t.BurnSubtitleFile.empty() || t.BurnSubtitleStream >= 0 || t.BurnBitmapStream >= 0)
        return "subtitles drawn into the pictures";
    static const char* const kTimedFilters[] = {"subtitles", "ass",  "fade",   "drawtext",
                                                "setpts",    "trim", "select", "fps",
                                                "framerate", "tpad", "loop",   "minterpolate"};
    for (const std::string& name : FilterNames(t.VideoFilters)) {
        if (std::any_of(std::begin(kTimedFilters), std::end(kTimedFilters),
                        [&](const char* f) { return name == f; }))
            return "the filter " + name;
    }
    const TOutputFileEntry& out = *t.OutputFiles[0];
    if (!out.Context || out.PartialName.empty() || out.FinalPath.empty()) return "not a plain file";
    if (ff::av_guess_format(nullptr, out.FinalPath.c_str(), nullptr) != out.Context->oformat)
        return "a container other than its name's";
    int videos = 0;
    for (const TOutputStreamSetup& s : out.Streams) {
        // Copied sound and subtitles go through the sound's part like encoded ones.
        if (s.Type != AVMEDIA_TYPE_VIDEO) continue;
        if (s.Copy) return "stream copy";
        ++videos;
        if (!s.Encoder || !JoinableEncoder(s.Encoder->name))
            return "a video encoder whose chunks cannot be joined";
        // The chunks are made in MP4, which takes only its own tags, and the
        // join keeps a tag only for an output of that family.
        if (s.Codec && s.Codec->codec_tag) {
            const std::string name = out.Context->oformat->name;
            const AVOutputFormat* mp4 = ff::av_guess_format("mp4", nullptr, nullptr);
            if ((name.find("mp4") == std::string::npos && name.find("mov") == std::string::npos) ||
                !mp4 || !mp4->codec_tag ||
                ff::av_codec_get_id(mp4->codec_tag, s.Codec->codec_tag) != s.Codec->codec_id)
                return "a video tag of its own";
        }
    }
    if (videos != 1) return "not one video stream";
    const AVFormatContext* ic = t.InputFiles[0]->Context;
    if (!ic || ic->nb_programs > 1) return "not a plain source";
    return {};
}

namespace {

// One task run in chunks: its plan, its parts and their folder.
struct TChunkedRun {
    TChunkedRun(TFFmpeg& t, const TOutputOptions& o) : task(t), outRecord(o) {}
    TFFmpeg& task;
    const TOutputOptions& outRecord;
    const TInputOptions* inRecord = nullptr;
    std::string source;
    int64_t from = 0, to = -1;  // the task's clip on the source's timeline (µs; -1: its end)
    bool clipped = false;
    TChunkPlan plan;
    TChunkPlan placed;  // the same on the output's timeline, for the join
    size_t n = 0;       // chunks
    bool sound = false;
    TPartFolder folder;
    std::vector<TPart> parts;  // the chunks, then the sound
};

// The task's clip on the source's timeline: its start begins the first chunk.
// The input's own start was taken when it was opened (its seek is its offset).
void TakeClip(TChunkedRun& r) {
    const TCustomFFmpeg& t = r.task;
    const AVFormatContext* ic = t.InputFiles[0]->Context;
    const int64_t inputStart =
        -t.InputFiles[0]->TsOffset - (ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time);
    r.from = std::max<int64_t>(inputStart + t.StartTime, 0);
    r.to = t.RecordingTime == kNoRecordingLimit ? -1 : r.from + t.RecordingTime;
    r.clipped = r.from > 0 || r.to >= 0;
}

int ChunkCount(const TChunkedRun& r, int setting) {
    if (setting > 1) return setting;
    const int64_t length = r.task.InputFiles[0]->Context->duration;
    const int64_t duration =
        length == AV_NOPTS_VALUE ? -1 : (r.to >= 0 ? std::min(r.to, length) : length) - r.from;
    return AutoChunkCount(UsableProcessors(), r.task.RunningTasks, duration, AvailableMemory(),
                          TaskMemoryEstimate(LargestPicture(r.task)));
}

void MakeFolder(TChunkedRun& r) {
    const TOutputFileEntry& out = *r.task.OutputFiles[0];
    std::string folder = MakeChunkFolder(fs::path(out.FinalPath).parent_path().string());
    if (folder.empty())
        throw FFmpegException(out.FileName + ": cannot make a folder for the chunks");
    r.folder.path = folder;
}

void MakeChunkParts(TChunkedRun& r) {
    // The join places each chunk on the output's timeline.
    r.placed = r.plan;
    for (TChunkPiece& p : r.placed.Pieces) {
        p.Start -= r.from;
        if (p.End >= 0) p.End -= r.from;
    }
    for (size_t k = 0; k < r.n; ++k) {
        TOutputOptions o = r.outRecord;
        int64_t start = 0, span = -1;
        ChunkClip(r.plan, k, start, span);
        // The last piece of a clip ends with the clip.
        if (r.clipped && span < 0 && r.to >= 0) span = r.to - start;
        o.DisableAudio = true;
        o.DisableSubtitle = true;
        o.AudioHook = false;
        o.StartTime = kNoTimeValue;
        o.Duration = kNoTimeValue;
        const TPartClip clip{start, span};
        TPart& p = r.parts[k];
        // MP4 keeps every packet's own times, which the join needs; the
        // encoders make their headers for it as for any container that keeps
        // them apart, and the join's muxer puts them where its own wants.
        p.file = (fs::path(r.folder.path) / Format("chunk-%zu.mp4", k + 1)).string();
        o.FileFormat = "mp4";
        p.start = r.placed.Pieces[k].Start;
        p.task = MakePart(r.task, r.source, r.inRecord, o, p.file, &clip, p.start, k == 0);
    }
}

void MakeSoundPart(TChunkedRun& r) {
    const TOutputFileEntry& out = *r.task.OutputFiles[0];
    TOutputOptions o = r.outRecord;
    o.DisableVideo = true;
    o.VideoInputHook = o.VideoOutputHook = false;
    TPart& p = r.parts[r.n];
    // AVI packs its sound in chunks of its own and keeps no times:
    // Matroska keeps each packet as the encoder made it.
    const bool avi = out.Context->oformat && std::string(out.Context->oformat->name) == "avi";
    const std::string ext = fs::path(out.FinalPath).extension().string();
    p.file = (fs::path(r.folder.path) / ("sound" + (avi ? std::string(".mkv") : ext))).string();
    if (avi) o.FileFormat = "matroska";
    p.video = false;
    p.task = MakePart(r.task, r.source, r.inRecord, o, p.file, nullptr, 0, false);
}

void StartParts(TChunkedRun& r, uint8_t flags) {
    for (TPart& p : r.parts) {
        TFFmpeg& t = *p.task;
        // The encoders share the processors that the batch gives this task.
        t.RunningTasks = std::max(r.task.RunningTasks, 1) * static_cast<int>(r.n);
        t.ProgressInterval = r.task.ProgressInterval;
        t.SetPostHookFlags(&p == &r.parts[0] ? flags : 0);
        std::shared_ptr<TPartProgress> progress = p.progress;
        t.OnProgress = [progress](TCustomFFmpeg*, int, int frame, int fps, float, float,
                                  int64_t size, int64_t time, int64_t) {
            progress->frames = frame;
            progress->fps = fps;
            progress->size = size;
            progress->time = time;
        };
    }
    for (TPart& p : r.parts) {
        if (r.task.StopWanted()) break;
        if (TConvertThread* worker = p.task->StartRun(true)) worker->Resume();
        p.started = true;
    }
}

// One report for all parts as one conversion: time, pictures, fps and size
// summed over the chunks (and the sound's size).
void ReportWhole(TChunkedRun& r, int fileIndex) {
    int frames = 0, fps = 0;
    int64_t size = 0, time = 0;
    for (const TPart& p : r.parts) {
        size += p.progress->size;
        if (!p.video) continue;
        frames += p.progress->frames;
        fps += p.progress->fps;
        time += p.progress->time;
    }
    TFFmpeg& task = r.task;
    if (!task.OnProgress || frames == 0) return;
    const double seconds = std::max(time, int64_t{10000}) / 1e6;
    task.OnProgress(&task, fileIndex, frames, fps, 0, static_cast<float>(size * 8 / seconds / 1000),
                    size, time, task.TotalDuration);
}

// Whether every started part has ended; the first failure (not from a stop)
// goes into failure.
bool AllEnded(TChunkedRun& r, std::string& failure) {
    bool allDone = true;
    for (size_t k = 0; k < r.parts.size(); ++k) {
        TPart& p = r.parts[k];
        if (p.started && !p.task->Terminated()) {
            allDone = false;
            continue;
        }
        if (p.started && p.task->Error() && !p.task->Finished() && failure.empty() &&
            !r.task.StopWanted()) {
            failure =
                p.video ? Format("chunk %zu of %zu: %s", k + 1, r.n, p.task->ErrorMessage().c_str())
                        : "sound: " + p.task->ErrorMessage();
        }
    }
    return allDone;
}

// The task's worker watches the parts: it passes pause, resume, stop and the
// preview switches on, stops them all when one fails, and reports for all of
// them as one conversion. Returns the failure, empty when none.
std::string WatchParts(TChunkedRun& r, uint32_t serial) {
    TFFmpeg& task = r.task;
    std::string failure;
    bool stopping = false, paused = false;
    int64_t lastReport = ff::av_gettime_relative();
    while (!AllEnded(r, failure)) {
        if ((task.StopWanted() || !failure.empty()) && !stopping) {
            stopping = true;
            for (TPart& p : r.parts) p.task->StopRun(false);
        }
        if (!stopping && task.Paused() != paused) {
            paused = !paused;
            for (TPart& p : r.parts) {
                if (paused)
                    p.task->PauseRun();
                else
                    p.task->ResumeRun();
            }
        }
        uint32_t now = 0;
        const uint8_t f = HookFlagsOf(task, now);
        if (now != serial) {
            serial = now;
            r.parts[0].task->SetPostHookFlags(f);
        }
        const int64_t clock = ff::av_gettime_relative();
        if (!paused && clock - lastReport >= task.ProgressInterval) {
            lastReport = clock;
            ReportWhole(r, 0);
        }
        for (TPart& p : r.parts) {
            if (p.started && !p.task->Terminated()) {
                p.task->Control->runDone.WaitFor(20);
                break;
            }
        }
    }
    for (TPart& p : r.parts) {
        if (!p.started) continue;
        const std::string e = p.task->InputError();
        if (!e.empty()) task.Control->SetInputError(e);
    }
    return failure;
}

// Joins every finished chunk, and the first one a stop cut short: the output
// plays to there. A stop before any picture leaves it empty.
void JoinParts(TChunkedRun& r) {
    std::vector<std::string> files;
    int64_t until = -1, videoEnd = -1;
    bool complete = true;
    for (size_t k = 0; k < r.n; ++k) {
        TPart& p = r.parts[k];
        if (!p.started || !Readable(p.file)) {
            complete = false;
            break;
        }
        files.push_back(p.file);
        videoEnd = p.start + std::max<int64_t>(p.task->OutputEnd(), 0);
        if (!p.task->Finished()) {
            complete = false;
            until = videoEnd;
            break;
        }
    }
    if (files.empty()) return;
    std::string soundFile = files.front();
    int64_t soundEnd = -1;
    if (r.sound) {
        TPart& p = r.parts[r.n];
        if (p.started && Readable(p.file)) {
            soundFile = p.file;
            soundEnd = p.task->OutputEnd();
            if (until >= 0 && soundEnd > until) soundEnd = until;
        }
        if (!p.task->Finished()) complete = false;
    }
    TOutputFileEntry& out = *r.task.OutputFiles[0];
    std::string error;
    if (!JoinChunks(r.placed, files, soundFile, out.PartialName, error, complete ? -1 : until))
        throw FFmpegException(out.FileName + ": cannot join the chunks: " + error);
    out.TrailerWritten = true;
    TRunControl& c = *r.task.Control;
    c.outputEnd = std::max(videoEnd, soundEnd);
    c.outputTime = soundEnd >= 0 ? std::min(videoEnd, soundEnd) : videoEnd;
    c.pictureTime = r.parts[0].task->OutputPictureTime();
    c.soundFrameTime = r.sound ? r.parts[r.n].task->OutputSoundFrameTime() : -1;
    ReportWhole(r, -1);
    c.finished = complete && !r.task.StopWanted();
}

}  // namespace

bool RunInChunks(TFFmpeg& task, int setting) {
    if (setting == 1) return false;
    const auto* outRecord = std::any_cast<TOutputOptions>(&task.OutputOptions[0]);
    if (!outRecord) return false;
    if (const std::string why = OnePieceReason(task); !why.empty()) {
        if (setting > 1) EngineLog(&task, llInfo, "Encoding in one piece: " + why);
        return false;
    }
    TChunkedRun r(task, *outRecord);
    r.inRecord = std::any_cast<TInputOptions>(&task.InputOptions[0]);
    r.source = r.inRecord && !r.inRecord->FileName.empty() ? r.inRecord->FileName
                                                           : task.InputFiles[0]->FileName;
    TakeClip(r);
    const int count = ChunkCount(r, setting);
    if (count < 2) return false;
    // The pass over the packets heeds a pause and a stop like the loop.
    const TPlanProceed proceed = [&task] {
        task.PauseGate();
        return !task.StopWanted();
    };
    r.plan = r.clipped ? PlanChunksIn(r.source, count, r.from, r.to, proceed)
                       : PlanChunks(r.source, count, proceed);
    // Stopped while cutting: nothing written, the item ends stopped.
    if (task.StopWanted()) return true;
    if (r.plan.Pieces.size() < 2) {
        EngineLog(&task, llInfo,
                  "Encoding in one piece: " + (r.plan.Error.empty() ? "one chunk" : r.plan.Error));
        return false;
    }
    for (const TOutputStreamSetup& s : task.OutputFiles[0]->Streams)
        r.sound = r.sound || s.Type != AVMEDIA_TYPE_VIDEO;
    MakeFolder(r);
    r.n = r.plan.Pieces.size();
    EngineLog(&task, llInfo, Format("Encoding in %zu chunks at once", r.n));
    r.parts.resize(r.n + (r.sound ? 1 : 0));
    MakeChunkParts(r);
    if (r.sound) MakeSoundPart(r);

    uint32_t serial = 0;
    const uint8_t flags = HookFlagsOf(task, serial);
    StartParts(r, flags);
    const std::string failure = WatchParts(r, serial);
    if (!failure.empty()) throw FFmpegException(failure);
    JoinParts(r);
    return true;
}

}  // namespace zv
