// The engine task: one conversion, configured option by option the way the
// command-line tool is, then run by the transcoding loop.
#pragma once

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/rational.h>
}

#include "runtime/component.h"
#include "runtime/handles.h"
#include "runtime/option_store.h"

namespace zv {

class TFFDecoder;
class TFrameBitmapBridge;

// Configuration errors of the engine, with fixed English messages.
class FFmpegException : public std::runtime_error {
  public:
    explicit FFmpegException(const std::string& msg) : std::runtime_error(msg) {}
};

// A text that is not a number where a number is wanted.
class ConvertException : public std::runtime_error {
  public:
    explicit ConvertException(const std::string& msg) : std::runtime_error(msg) {}
};

// Limits of one task.
inline constexpr int kMaxFiles = 20;    // input files; output files
inline constexpr int kMaxStreams = 20;  // per file: ts scale, bitstream filters, stream ids
inline constexpr int kMaxStreamMaps = 400;
inline constexpr int kMaxMetaDataMaps = 20;
inline constexpr int kMaxCodecs = 400;  // chosen decoders; chosen encoders
inline constexpr int64_t kNoRecordingLimit = INT64_MAX;
inline constexpr float kNoAudioQScale = -99999.0f;

struct TOptionsPreset {
    std::string Name;
    std::string Text;  // name=value lines, each ending in a line feed
};

struct TStreamMap {
    int FileIndex = 0;
    int StreamIndex = 0;
    int SyncFileIndex = 0;
    int SyncStreamIndex = 0;
};

struct TMetaDataMap {
    int OutFile = 0;
    int InFile = 0;
};

// Filters applied in order to the packets of one output stream. The filter
// contexts are made when the run knows the stream's parameters.
using TBsfChain = std::vector<const AVBitStreamFilter*>;

// Every setting of a task with its default. ResetTask assigns a fresh value.
struct TFFmpegSettings {
    std::string PendingFormat;
    int VideoWidth = 0, VideoHeight = 0;
    double FrameAspectRatio = 0;
    // The last video input's pictures are stored a quarter turn from how they
    // are seen: size and aspect above are the upright picture's.
    bool VideoTurned = false;
    AVPixelFormat FramePixFmt = AV_PIX_FMT_NONE;
    AVSampleFormat AudioSampleFmt = AV_SAMPLE_FMT_NONE;
    int CropTop = 0, CropBottom = 0, CropLeft = 0, CropRight = 0;
    int MaxVideoFrames = 2147483647, MaxAudioFrames = 2147483647, MaxDataFrames = 2147483647;
    AVRational FrameRate{0, 0};
    double VideoQScale = 0;
    std::optional<std::array<uint16_t, 64>> IntraMatrix, InterMatrix;
    std::optional<std::string> RcOverride;
    bool VideoDisable = false;
    int VideoDiscard = 0;
    std::string VideoCodecName;  // empty: none
    bool VideoCopy = false, AudioCopy = false, SubtitleCopy = false;
    uint32_t VideoTag = 0, AudioTag = 0, SubtitleTag = 0;
    std::string VideoLanguage, AudioLanguage, SubtitleLanguage;
    bool SameQuality = false;
    bool Deinterlace = false;
    int TopFieldFirst = -1;
    int MeThreshold = 0;
    int IntraDcPrecision = 8;
    bool LoopInput = false;
    int LoopOutput = -1;
    bool QpHistogram = false;
    std::string VideoFilters;
    bool IntraOnly = false;
    int AudioSampleRate = 44100;
    uint64_t ChannelLayout = 0;
    double AudioQScale = kNoAudioQScale;
    bool AudioDisable = false, SubtitleDisable = false;
    int AudioChannels = 2;
    std::string AudioCodecName, SubtitleCodecName;
    double MuxPreload = 0.5, MuxMaxDelay = 0.7;
    int64_t RecordingTime = kNoRecordingLimit;
    int64_t StartTime = 0;
    int64_t RecordingTimestamp = 0;  // seconds since 1970
    int64_t InputTsOffset = 0;
    std::vector<std::pair<std::string, std::string>> PendingMetadata;
    bool PacketDump = false, HexDump = false;
    bool Psnr = false;
    int Pass = 0;
    std::string PassLogFile;
    int VideoSync = -1;
    int AudioSync = 0;
    double AudioDriftThreshold = 0.1;
    bool CopyTs = false;
    bool Shortest = false;
    int VideoGlobalHeader = 0;
    std::string VstatsFileName;       // empty: none
    bool VstatsBesideOutput = false;  // vstats without a name: in the output's folder
    int ProgramId = 0;
    int CopyInitialNonKeyframes = 0;
    bool RateEmulation = false;
    int VideoChannel = 0;
    std::string VideoStandard;  // empty: none
    int VolumeFactor = 256;
    bool ExitOnError = false;
    bool UsingVhook = false;
    int Verbose = 1;
    int ThreadCount = 1;
    // Tasks of the batch that run at the same time, this one included: the
    // engine's own helper threads (the scaler's) share the processors among them.
    int RunningTasks = 1;
    // The transcoding loop as one stage on the worker thread (reading, pictures and encoding
    // one after another), as a reference for the overlapped stages and for debugging; the
    // environment variable ZENTRAVA_SERIAL_LOOP=1 sets it for every task.
    bool SerialLoop = false;
    bool InputSync = false;
    int64_t LimitFileSize = 0;
    bool ForceFps = false;
    bool PgmyuvMode = false;
    double DtsDeltaThreshold = 10;
    int SwsFlags = 4;  // bicubic
    TBsfChain VideoBitstreamFilters, AudioBitstreamFilters, SubtitleBitstreamFilters;
    // FrameRate was asked for (option r, a target); otherwise it is the
    // source's and the output follows the source's own timing.
    bool FrameRateGiven = false;
    // Subtitles and tracks. A text subtitle file (UTF-8, made by
    // UseSubtitleFile) drawn into the pictures after crop and scale, or a
    // subtitle stream of the first input drawn (0-based among its subtitle
    // streams; -1: none); the text's height in pixels of the output (0: the
    // script's own) and the picture height the script's sizes refer to.
    std::string BurnSubtitleFile;
    int BurnSubtitleStream = -1;
    int BurnFontPixels = 0;
    int BurnPlayHeight = 288, BurnStreamPlayHeight = 288;
    // A picture subtitle stream of the first input drawn over the pictures
    // (its stream index; -1: none).
    int BurnBitmapStream = -1;
    // The input that holds the external subtitle file kept as a track (-1: none).
    int SubtitleInput = -1;
    // The first input's streams the output takes (0-based stream indices in
    // it; empty: the engine's own choice), and whether it takes none of its
    // subtitle streams.
    std::vector<int> AudioSources, SubtitleSources;
    bool NoSourceSubtitles = false;
};

// One stream of an opened input file. The decoder context is made from the
// stream's parameters (thread count and generic options applied); the run opens it.
struct TInputStreamSetup {
    AVStream* Stream = nullptr;
    TCodecContextHandle Codec;
    const AVCodec* Decoder = nullptr;  // chosen by name, else none
};

struct TInputFileEntry {
    AVFormatContext* Context = nullptr;
    std::string FileName;
    int64_t TsOffset = 0;                       // microseconds
    std::array<double, kMaxStreams> TsScale{};  // 0: no scaling
    std::vector<TInputStreamSetup> Streams;
};

// One stream of an output file. Codec holds the encoder parameters set up
// here; it is allocated with the chosen encoder and opened by the run.
struct TOutputStreamSetup {
    AVStream* Stream = nullptr;
    AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
    TCodecContextHandle Codec;
    const AVCodec* Encoder = nullptr;  // by name, else the format's guess (may be none)
    bool EncoderByName = false;
    bool Copy = false;
    float Quality = 0;  // fixed quality, in lambda units
    TBsfChain Bsf;
    bool SourceTiming = false;  // video encoded at no asked-for rate: timed as its source
    // The input stream this one is made from, when it was chosen (-1: the run chooses).
    int SourceFile = -1, SourceStream = -1;
};

struct TOutputFileEntry {
    AVFormatContext* Context = nullptr;
    std::string FileName;
    std::vector<TOutputStreamSetup> Streams;
    bool FileOpened = false;  // pb opened by us
    // The temporary name the file is written under until it is complete
    // (output_file.h); empty when it is written under FileName (a device, a
    // pipe, a protocol, a muxer that names its own files).
    std::string PartialName;
    std::string FinalPath;  // the file PartialName becomes (FileName without "file:")
    // Set by the end phase on the worker when the trailer went out; read by
    // the release after it.
    bool TrailerWritten = false;
    // Set on the worker when the header went out and when a packet followed
    // it; read by the release after the run. A stopped output with a header
    // and no packet is of no use (readers refuse a packetless Matroska file)
    // and goes like an empty one.
    bool HeaderWritten = false;
    bool PacketWritten = false;
};

// An output that did not get its final name: the file under its temporary
// name is still there. Complete: the file was finished but its final name
// could not be given (taken meanwhile, say); otherwise it is unfinished.
struct TLeftOutput {
    std::string FileName;
    std::string PartialName;
    bool Complete = false;
};

// Callback slots; the encoder component fills them before a start.
using TProgressCallback =
    std::function<void(class TCustomFFmpeg* task, int fileIndex, int frame, int fps, float quality,
                       float bitrate, int64_t totalSize, int64_t time, int64_t totalDuration)>;
using TTerminateCallback = std::function<void(class TCustomFFmpeg* task)>;

// ---- Run: hook and preview slots, thread priority (transcode/control/audio_path/video_path) ----
class TBitmap;
class TConvertThread;
struct TRunControl;
struct TFrameHookModule;
// update: in true, false when the hook left the bitmap alone; stopHook: true
// and the hook is called no more.
using TVideoHookCallback =
    std::function<void(class TCustomFFmpeg* task, TBitmap* bitmap, int frameNumber, int64_t pts,
                       bool& update, bool& stopHook)>;
using TPreviewBitmapCallback =
    std::function<void(class TCustomFFmpeg* task, TBitmap* bitmap, int frameNumber, int64_t pts)>;
// The preview window target: shows one bitmap; false when the window was closed.
using TPreviewWindowCallback =
    std::function<bool(class TCustomFFmpeg* task, TBitmap* bitmap, int frameNumber, int64_t pts)>;
// Samples are signed 16-bit interleaved and may be changed in place.
using TAudioHookCallback =
    std::function<void(class TCustomFFmpeg* task, uint8_t* samples, int64_t pts, int size,
                       int sampleRate, int channels, int sampleFormat)>;
enum TThreadPriority : int {
    tpIdle,
    tpLowest,
    tpLower,
    tpNormal,
    tpHigher,
    tpHighest,
    tpTimeCritical
};
// ---- end of run types ----

class TCustomFFmpeg : public TObject, public TFFmpegSettings {
  public:
    TCustomFFmpeg();
    ~TCustomFFmpeg() override;
    TCustomFFmpeg(const TCustomFFmpeg&) = delete;
    TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

    const int MaxOutputFiles = kMaxFiles;

    void ResetTask();
    void ReleaseTask();

    // The option dispatcher; names are exact, without "-".
    void SetOption(const std::string& name, const std::string& value);
    // name=value lines; "<CRLF>" also separates lines.
    void ParseOptionText(const std::string& text, bool allowCodecAndSize);
    bool SetGenericOption(const std::string& name, const std::string& value);
    bool SetGenericOption(const std::string& name, int64_t value);
    void ApplyPreset(const std::string& kind, const std::string& value);

    // Direct setters used by the encoder component.
    void SetStartTime(int64_t us);
    void SetRecordingTime(int64_t us);
    void SetProgramId(int id);
    void SetVerbose(int v) { Verbose = v; }
    void SetVolumeFactor(int v);
    void SetAudioSync(int v) { AudioSync = v; }
    void SetVideoSync(int v) { VideoSync = v; }
    void SetMuxMaxDelay(double v);
    void SetMuxPreload(double v);
    void SetAudioChannels(int v);
    void SetAudioSampleRate(int v);
    void AddMetadata(const std::string& key, const std::string& value);
    void SetFormat(const std::string& value);                          // f
    void SetFrameRate(const std::string& value);                       // r
    void SetFrameSize(const std::string& value);                       // s
    void SetFrameAspectRatio(const std::string& value);                // aspect
    void SetPixelFormat(const std::string& value);                     // pix_fmt
    void SetCrop(const std::string& which, const std::string& value);  // croptop ...
    void SetVideoCodec(const std::string& value);                      // vcodec
    void SetAudioCodec(const std::string& value);                      // acodec
    void SetSubtitleCodec(const std::string& value);                   // scodec
    void SetVideoTag(const std::string& value);                        // vtag
    void SetAudioTag(const std::string& value);                        // atag
    void SetSubtitleTag(const std::string& value);                     // stag
    void SetVideoFilters(const std::string& value);                    // vf, vfilters
    void SetTarget(const std::string& target, const std::string& norm,
                   const std::string& fallbackNorm);
    void SetHookBitmapBits(int bits);
    // vhook: loads a frame-hook module with its arguments.
    void AddFrameHook(const std::string& value);

    // Set-up (input and output).
    bool AddInputFile(const std::string& fileName);
    int AddOutputFile(const std::string& fileName, bool join = false);
    void NewVideoStream();
    void NewAudioStream();
    void NewSubtitleStream();
    // An external subtitle file (SRT, ASS/SSA, WebVTT; any of the encodings
    // subtitle_text.h knows) for the outputs added next: read, turned into a
    // UTF-8 temporary file and checked to hold subtitles; then burnt into the
    // pictures (BurnFontPixels sizes it), or kept as a track (a further
    // input, seeked as the first one). Raises FFmpegException naming the
    // file when it is of no use.
    void UseSubtitleFile(const std::string& fileName, bool burn);
    // The first input's tracks the outputs added next take. subtitles: 0 as
    // the run chooses, 1 all, 2 the one numbered subtitleTrack, 3 that one
    // drawn into the pictures, 4 none; audioTrack 1-based (0: as the run
    // chooses), allAudio every one. Raises FFmpegException for a track the
    // source does not have.
    void ChooseTracks(int subtitles, int subtitleTrack, int audioTrack, bool allAudio);

    const std::string& LastErrMsg() const { return lastErrMsg_; }

    // File tables. In join mode OutputFiles holds the same entry once per input.
    std::vector<std::unique_ptr<TInputFileEntry>> InputFiles;
    std::vector<std::shared_ptr<TOutputFileEntry>> OutputFiles;
    std::vector<TStreamMap> StreamMaps;
    std::vector<TMetaDataMap> MetaDataMaps;
    std::array<int, kMaxStreams> StreamIdTable{};
    std::array<double, kMaxStreams> PendingTsScale{};  // for the next input file
    int DecoderChoiceCount = 0, EncoderChoiceCount = 0;

    TOptionStore& Options() { return *options_; }

    // Run-time state shared with the transcoding loop.
    bool Join = false;
    bool HasFilters = false;
    int64_t TotalDuration = -1;
    int64_t ProgressInterval = 500000;
    int64_t PreviewInterval = 100000;
    int HookBitmapBits = 24;
    uint8_t PostHookFlags = 0;  // guarded by PostHookFlagsLock()
    // Run state, kept by the control object and read from any thread.
    bool Running() const;
    bool Terminated() const;
    bool Finished() const;
    bool Error() const;
    std::string ErrorMessage() const;
    // After the run: where the output ends (µs; -1 when no report was made),
    // to compare with TotalDuration, and the first read error of an input
    // other than its normal end ("" when none).
    int64_t OutputDuration() const;
    std::string InputError() const;
    // After the release of the files: the outputs left under their temporary
    // names. Cleared by ResetTask.
    std::vector<TLeftOutput> LeftOutputs() const;
    // Whether an output of this task was made under a temporary name: then a
    // file under its final name is not the task's to remove on failure.
    bool WritesPartials() const { return writesPartials_; }
    // After the release of the files: a stopped output with its header and
    // no packet was removed (it would not open). Cleared by ResetTask.
    bool RemovedOutputWithoutMedia() const { return removedWithoutMedia_; }
    // After the run: how long one picture of the first video output and one
    // frame of the first audio output last (µs; -1 without one or unknown),
    // the grain of OutputDuration.
    int64_t OutputPictureTime() const;
    int64_t OutputSoundFrameTime() const;
    // After the run: where the output's longest stream ends (µs; -1 when no
    // report was made). OutputDuration is where its shortest one ends.
    int64_t OutputEnd() const;
    // After the run (or during it): the frames its decoders gave, pictures
    // and chunks of sound of every input.
    int64_t DecodedFrames() const;
    int64_t VideoSize = 0, AudioSize = 0, ExtraSize = 0;
    // Counted by the video path, read by the progress report (on other threads
    // when the loop's stages overlap).
    std::atomic<int> FrameDups{0}, FrameDrops{0};
    TProgressCallback OnProgress;
    TTerminateCallback OnTerminate;
    // Bitmaps for the input hook; for the output hook and the preview.
    std::unique_ptr<TFrameBitmapBridge> InputBridge, OutputBridge;

    // ---- Run: threads, control, hooks and open codecs (control.cpp, transcode.cpp,
    // audio_path.cpp, video_path.cpp) ----
    TVideoHookCallback OnVideoInputHook, OnVideoOutputHook;
    TPreviewBitmapCallback OnPreviewBitmap;
    TPreviewWindowCallback OnPreviewWindow;
    TAudioHookCallback OnAudioHook;
    // Runs the whole conversion another way (in chunks, say) on the worker in
    // place of the transcoding loop; false when it does not apply, and the
    // loop runs. Its exceptions become the task's error as the loop's do.
    std::function<bool(TCustomFFmpeg& task)> AlternateRun;
    // A created, not yet running worker (the caller calls Resume()), or none.
    TConvertThread* StartRun(bool threaded, int priority = tpNormal);
    void RunTask();
    void NotifyTerminate();
    void StopRun(bool wait);
    void StopOrTerminate(bool wait);
    // Stops a running task and waits until its worker and notifier are done.
    void StopAndWait();
    void PauseRun();
    void ResumeRun();
    bool Paused() const;
    void SetPostHookFlags(uint8_t flags);
    // Sets and clears bits of the post-hook flags in one step under their lock.
    void ChangePostHookFlags(uint8_t set, uint8_t clear);
    // The transcoding loop over the task's files; raises FFmpegException.
    void RunTranscode();
    // Closes what is still in the open-codec lists (under the codec lock).
    void CloseOpenCodecs();
    // Frees what the run keeps beyond the loop: frame-hook modules, codec lists.
    void ReleaseRunResources();
    // Waits while the task is paused; called by the worker at packet and frame
    // boundaries, never with a lock held.
    void PauseGate();
    // The stop request as the worker reads it (StopRequested mirrored race-free).
    bool StopWanted() const;
    // Events, worker, pause gate and run state; made with the task, never null.
    std::shared_ptr<TRunControl> Control;
    std::vector<AVCodecContext*> OpenEncoders, OpenDecoders;
    bool PostHookFlagsChanged = false;  // guarded by PostHookFlagsLock()
    uint32_t PostHookFlagsSerial = 0;   // each change counts; guarded by PostHookFlagsLock()
    std::vector<std::shared_ptr<TFrameHookModule>> FrameHooks;
    // ---- end of run members ----

  protected:
    // Hooks for the owner's bookkeeping: an input was added at this index;
    // the files are about to be closed.
    virtual void InputFileAdded(int index) {}
    virtual void BeforeRelease() {}
    void ClearCodecNames();

  private:
    void ResetSettings();
    void SetLastError(const std::string& msg);
    void ParseMatrix(std::optional<std::array<uint16_t, 64>>& matrix, const std::string& value);
    void AddBitstreamFilter(TBsfChain& chain, const std::string& value);
    void SetBitRate(const std::string& name, const std::string& value);
    void SetTopLevelTarget(const std::string& value);
    void LogPixelFormats();
    void LogSampleFormats();

    // AddOutputFile's steps.
    std::string OpenOutputTarget(TOutputFileEntry& out, const std::string& fileName,
                                 const std::string& url);
    void ApplyMuxOptions(AVFormatContext* oc);
    void JoinInputsInto(const std::shared_ptr<TOutputFileEntry>& out);
    TOutputStreamSetup& NewVideoStreamIn(TOutputFileEntry& out);
    void SetVideoEncoding(TOutputStreamSetup& s, const AVCodec* codec, AVCodecContext* videoOpts);
    TOutputStreamSetup& NewAudioStreamIn(TOutputFileEntry& out);
    // None when the subtitles of the source cannot go into this output.
    TOutputStreamSetup* NewSubtitleStreamIn(TOutputFileEntry& out);
    const AVStream* SubtitleSourceFor(const TOutputFileEntry& out) const;
    // The audio and subtitle streams of an output as ChooseTracks and
    // UseSubtitleFile asked (subtitles only when use), each tied to its source.
    void NewAudioStreamsIn(TOutputFileEntry& out);
    void NewSubtitleStreamsIn(TOutputFileEntry& out, bool use);
    void RemoveTempFiles();
    TOutputStreamSetup& AddStream(TOutputFileEntry& out, AVMediaType type, TBsfChain& pending);
    void ReleaseOutput(TOutputFileEntry& out, bool deleteEmpty);
    // Gives a complete output its final name, or keeps it under its
    // temporary one (an empty one goes).
    // useless: an output of no use even when not empty (see StoppedBeforeMedia).
    void ReleasePartial(TOutputFileEntry& out, bool complete, bool deleteEmpty, bool useless);
    void ReleaseInput(TInputFileEntry& in);

    std::unique_ptr<TOptionStore> options_;
    std::string lastErrMsg_;
    // Written by whichever thread releases the files (the worker after a run),
    // read by the owner after the terminate notification.
    mutable std::mutex leftLock_;
    std::vector<TLeftOutput> leftOutputs_;  // guarded by leftLock_
    std::atomic<bool> writesPartials_{false};
    std::atomic<bool> removedWithoutMedia_{false};
    // The source of the subtitle stream being made, when it is chosen.
    const AVStream* subtitlePin_ = nullptr;
    // Files the task made for itself (subtitles in UTF-8), removed on release.
    std::vector<std::string> tempFiles_;
    std::string subtitleFile_;  // the external subtitle file last taken
};

// The task as the encoder component uses it: per-input probes on the opened
// inputs and the records the encoder handed over, kept opaque here because
// they belong to the encoder.
class TFFmpeg : public TCustomFFmpeg {
  public:
    explicit TFFmpeg(TObject* owner = nullptr);
    ~TFFmpeg() override;

    TObject* Owner() const { return owner_; }
    // The probe attached to input file index (created on first use); none
    // when that input does not exist.
    TFFDecoder* Decoders(int index);
    std::array<std::any, kMaxFiles> InputOptions;
    std::array<std::any, kMaxFiles> OutputOptions;

  protected:
    void InputFileAdded(int index) override;
    void BeforeRelease() override;

  private:
    TObject* owner_;
    std::array<std::shared_ptr<TFFDecoder>, kMaxFiles> decoders_;
};

// The 36 built-in presets, in name order.
const std::vector<TOptionsPreset>& BuiltinPresets();

// Codec look-up used for decoders and encoders alike: null name succeeds with
// no codec; on failure the message is in *error.
const AVCodec* CheckCodec(const std::string& name, AVMediaType type, bool encoder, int strict,
                          std::string* error, bool* failed);

}  // namespace zv
