// The run of one task: stream tables, codec set-up, the transcoding loop and
// its end phase. The audio and video paths are members implemented in
// audio_path.cpp and video_path.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_path.h"
#include "engine/decoder_threads.h"
#include "engine/stage_queue.h"
#include "engine/task.h"
#include "engine/video_path.h"
#include "runtime/handles.h"

struct AVBSFContext;
struct AVPacket;
struct AVFrame;

namespace zv {

// Microseconds of the monotonic clock.
int64_t Now();
// The write position of an output, 0 without one.
int64_t AvioPosition(AVIOContext* pb);

struct TInputFile {
    bool eofReached = false;
    int64_t readEnd = INT64_MIN;  // µs: where the packets read so far end
    bool eofReported = false;
    int istIndex = 0;  // first record in the input-stream table
    int nbStreams = 0;
};

// What an input stream is and where its time stands: the part the picture
// stage's own record of a stream starts from.
struct TInputStreamBase {
    int fileIndex = 0;
    int index = 0;  // in its file
    AVStream* st = nullptr;
    AVCodecContext* dec = nullptr;     // owned by the input entry
    const AVCodec* decoder = nullptr;  // chosen by name, else none
    bool discard = true;               // true until an output stream takes it
    bool decodingNeeded = false;
    int64_t start = 0;                 // wall clock, with rate emulation
    int64_t nextPts = AV_NOPTS_VALUE;  // microseconds
    int64_t pts = 0;
    int64_t nextDts = AV_NOPTS_VALUE;  // decoding times, for the discontinuity check
    int64_t dts = 0;
    bool isStart = true;
};

// With overlapped stages an input-stream record belongs to the read stage, and
// its pictureSide to the picture stage; nothing in either is shared.
struct TInputStream : TInputStreamBase {
    bool showedMultiPacketWarning = false;
    bool isPastRecordingTime = false;
    bool skippingUnseen = false;  // the decoder skips pictures before the start
    int ownSkipFrame = 0;         // its skip_frame setting before that
    bool flushed = false;
    bool decoderOpen = false;
    int frameCount = 0;  // decoded video pictures
    // Read stage: packets of this stream read, those of them given to the
    // decoder (within the recording time), and the frames it gave (pictures
    // before a start time too), to tell a source without media.
    int64_t packetsRead = 0;
    int64_t packetsFed = 0;
    int64_t framesDecoded = 0;
    float quality = 0;
    // With overlapped stages: the picture stage's own record of this video stream
    // (its time as the video path moves it, deinterlacer, hook pictures); else none.
    TInputStream* pictureSide = nullptr;
    TFrameHandle hookFrame;  // input-side hook work picture
    TVideoGraph deint;       // yadif, made on the first picture that needs it
    TFrameHandle deintFrame;
    // Audio for the hook and the volume step: 16-bit interleaved.
    TResamplerHandle toS16;
    TAudioFormatKey toS16Key;
    std::vector<uint8_t> s16;
    uint8_t* s16Planes[1] = {};
};

// With overlapped stages: the video part (video, frameNumber and syncOpts of a
// video stream) is the picture stage's; the encoder of an audio or subtitle
// stream with its fields the read stage's; writing, outTime, reportFrames,
// the qualities of video and every copy the encode stage's.
struct TOutputStream {
    int fileIndex = 0;
    int index = 0;  // in its file
    AVStream* st = nullptr;
    AVCodecContext* enc = nullptr;  // owned by the output entry
    TOutputStreamSetup* setup = nullptr;
    int sourceIndex = 0;  // into the input-stream table
    TInputStream* syncIst = nullptr;
    bool encodingNeeded = false;
    int64_t frameNumber = 0;  // frames written
    int64_t syncOpts = 0;     // next output timestamp in the encoder time base
    // Frames the encoder or the copy has taken, as the progress report counts
    // them (with overlapped stages frameNumber runs ahead on the picture stage).
    int64_t reportFrames = 0;
    TPacketHandle outPkt;  // what this stream's encoder or copy fills; made when needed
    bool encoderOpen = false;
    TVideoOut video;
    TAudioOut audio;
    FILE* logfile = nullptr;  // first pass
    char* statsIn = nullptr;  // second pass, av_malloc'ed
    std::string passLogName;
    AVCodecID savedCodecId = AV_CODEC_ID_NONE;
    bool report = true;
    std::vector<TBitstreamFilterHandle> bsfs;
    std::vector<TPacketHandle> bsfOut;  // one output packet per filter of the chain
    AVRational bsfTimeBaseIn{0, 1};     // what the first filter takes (set before the header)
    AVRational bsfTimeBase{0, 1};       // of what the last filter returns
    TOutputStream* primary = this;      // join mode: the first segment's record owns the encoder
    // Join mode: its segment's input has no stream of this kind. sourceIndex
    // then names another segment's stream (for the encoder's set-up only);
    // the record takes nothing from it and carries silence for the segment.
    bool gap = false;
    double outTime = 0;   // seconds, of the last packet written
    int lastQuality = 0;  // lambda units, from the encoder's packet side data
    int lastPictType = 0;
    uint64_t lastError[4] = {};
    bool hasError = false;
    bool ownTimes = false;  // video: each picture keeps its source time (nothing repeated)
    ~TOutputStream();
};

class TTranscoder {
  public:
    explicit TTranscoder(TCustomFFmpeg& task);
    ~TTranscoder();
    TTranscoder(const TTranscoder&) = delete;
    TTranscoder& operator=(const TTranscoder&) = delete;

    void Run();

  private:
    // Set-up steps, in order.
    void BuildInputStreams();
    void BuildOutputStreams();
    TInputStream* FindIst(int file, int stream) const;
    bool InProgram(const TInputStream& ist) const;
    bool Preferred(const TInputStream& ist, AVMediaType type) const;
    TInputStream* ChooseSource(TOutputStream& ost, AVMediaType type);
    void SetupOutputStreams();
    void SetupCopy(TOutputStream& ost, TInputStream& ist);
    void SetupEncoding(TOutputStream& ost, TInputStream& ist);
    void SetupAudioEncoding(TOutputStream& ost, TInputStream& ist);
    void SetupVideoEncoding(TOutputStream& ost, TInputStream& ist);
    void SetupSubtitleEncoding(TOutputStream& ost, TInputStream& ist);
    void SetupTwoPass(TOutputStream& ost, int number);
    void OpenEncoders();
    void OpenDecoders();
    void OpenDecoder(TInputStream& ist);
    // The encoders that take ist's decoded pictures, for its thread count.
    std::vector<TPictureConsumer> PictureConsumers(const TInputStream& ist) const;
    void InitTimestamps();
    void ApplyMetadataMaps();
    void CopyChapters();
    void WriteHeaders();
    void LogMapping();
    void WarnUnknownOptions();
    void DumpOutputs();

    // Loop.
    void MainLoop();
    bool EndOfInput(int fileIndex, int ret);
    void NoteReadPacket(int fileIndex);
    void AdjustTimestamps(TInputStream& ist, int fileIndex);
    int ChooseInput();
    // The only input, when the overlapped read stage may read it; -1 when done.
    int ChooseOnlyInput() const;
    bool FrameLimitReached(const TOutputStream& ost, const TInputStream& ist) const;
    void FinishSegment(int fileIndex, bool& leave);
    // Join mode: where the current segment ends on the output timeline (µs),
    // and the sound of every audio record of it filled with silence up to there.
    int64_t SegmentEnd(int fileIndex) const;
    void FillSilence(TOutputStream& ost, int64_t endUs);
    void HoldPicture(TOutputStream& ost, int64_t endUs);
    bool ProcessPacket(TInputStream& ist, AVPacket* pkt);
    int64_t PacketDuration(const TInputStream& ist, const AVPacket* pkt) const;
    bool DecodePacket(TInputStream& ist, AVPacket* pkt, bool& gotAny);
    void HandleDecodedFrame(TInputStream& ist, AVFrame* frame);
    // A video stream that is decoded and copied nowhere: its reading may end
    // by decoding time, as its pictures are cut after decoding.
    bool DecodedOnly(const TInputStream& ist) const;
    bool PastRecordingEnd(int64_t pts) const;  // pts: µs on the output's timeline
    void SkipUnseenPictures(TInputStream& ist, const AVPacket* pkt);
    void OutputToStreams(TInputStream& ist, AVFrame* frame, const TAudioChunk* chunk);
    // istPts: the input stream's current time (µs) when the packet was read.
    void CopyPacket(TOutputStream& ost, const TInputStream& ist, AVPacket* pkt, int64_t istPts);
    void SubtitleOutput(TOutputStream& ost, TInputStream& ist, AVSubtitle* sub, int64_t pts);
    void DrainEncoders(TInputStream& ist);
    void EndPhase();
    void FlushDecoders();  // the end phase up to the drained encoders
    // After the decoders are drained: an input that gave no packet, or a
    // video stream that gave no picture, fails the run (a cut or damaged file).
    void CheckInputsGaveMedia();
    void FinishOutputs();  // the rest: filters, trailers, last report, codecs closed
    void CloseCodecs();
    void PrintReport(bool isLast, int fileIndex);
    int64_t PictureTime() const;     // µs of one picture of the first video output, or -1
    int64_t SoundFrameTime() const;  // µs of one frame of the first audio output, or -1

    // Encoding and writing, shared by both paths. Returns the encoded bytes.
    int64_t EncodeFrame(TOutputStream& ost, AVFrame* frame);
    AVPacket* OutPacket(TOutputStream& ost);
    // A picture for the video encoder of ost (null: drain it), with its frame
    // number and time already counted: encoded here or handed to the encode stage.
    void EncodePicture(TOutputStream& ost, AVFrame* frame);
    void EncodePictureNow(TOutputStream& ost, AVFrame* frame, int64_t frameNumber,
                          int64_t syncOpts);
    void WritePacket(TOutputStream& ost, AVPacket* pkt);
    void SetupBitstreamFilters(TOutputStream& ost);
    // Passes pkt (null: the end of the stream) through the filters from
    // `level` on and writes every packet the last one returns.
    void RunFilters(TOutputStream& ost, size_t level, AVPacket* pkt);
    void FlushBitstreamFilters();
    void MuxPacket(TOutputStream& ost, AVPacket* pkt);

    // Audio path (audio_path.cpp).
    TAudioChunk AudioHookAndVolume(TInputStream& ist, AVFrame* frame);
    void AudioOutput(TOutputStream& ost, TInputStream& ist, const TAudioChunk& chunk);
    bool SyncSound(TOutputStream& ost, TInputStream& ist, const TAudioChunk& chunk,
                   uint8_t* const*& in, int& inSamples);
    void AudioDrain(TOutputStream& ost);
    void EnsureFifo(TOutputStream& ost);
    // Writes what the resampler still holds into the FIFO.
    void DrainResampler(TOutputStream& ost);
    void EncodeSamples(TOutputStream& ost, int nbSamples, bool last);
    void EnsureResampler(TOutputStream& ost, const TAudioFormatKey& in,
                         const AVChannelLayout* layout);
    void EnsureConvCapacity(TOutputStream& ost, int64_t samples);

    // Video path (video_path.cpp).
    void VideoInputSide(TInputStream& ist, AVFrame*& frame);
    void VideoDecoded(TInputStream& ist, AVFrame* frame);
    void VideoPicture(TInputStream& ist, AVFrame* frame);
    void FlushDeinterlacer(TInputStream& ist);
    void DeinterlacedPictures(TInputStream& ist);
    void VideoFromDecoder(TOutputStream& ost, TInputStream& ist, AVFrame* frame);
    void VideoOutput(TOutputStream& ost, TInputStream& ist, AVFrame* frame);
    int64_t SyncedPictureCount(TOutputStream& ost);
    AVFrame* CropAndScale(TOutputStream& ost, TInputStream& ist, AVFrame* in);
    bool SetupFilters(TOutputStream& ost, TInputStream& ist, std::string& why);
    bool OpenPictureSubtitles(TVideoOut& v, int sourceW, int sourceH, std::string& error);
    void FlushFilters(TOutputStream& ost, TInputStream& ist);
    // Draws the picture subtitle track on the picture just taken from the filters.
    void DrawPictureSubtitles(TOutputStream& ost, TInputStream& ist);
    bool SetupDeinterlacer(TInputStream& ist, const AVFrame* first);
    bool CallVideoHook(TVideoHookCallback& slot, TFrameBitmapBridge& bridge, AVFrame* pic,
                       int frameNumber, int64_t pts);
    void PreviewStep(AVFrame* pic, bool bitmapCurrent, int frameNumber, int64_t pts);
    // frameNumber and syncOpts: the stream's counts after this frame.
    void WriteVstats(TOutputStream& ost, int64_t frameSize, int64_t frameNumber, int64_t syncOpts);
    void MakeScaler(TOutputStream& ost, int srcW, int srcH, AVPixelFormat srcFmt);
    int ScalerFlags();

    // Overlapped stages (stages.cpp): reading and decoding with the audio path,
    // the video path, and encoding with writing, each on its own thread.
    bool CanOverlapStages() const;
    void RunStages();
    void PictureStage();
    void EncodeStage();
    bool Overlapped() const { return toPictures_ != nullptr; }
    bool OnEncodeStage() const { return std::this_thread::get_id() == encodeThread_; }
    // Hands an item on from the read stage or the picture stage.
    void HandOver(TStageItem&& item);
    // Holds the task's callbacks to one at a time when the stages overlap.
    std::unique_lock<std::mutex> CallbackTurn();
    // After a picture went to the encode stage: the work pictures it shares
    // are let go, so the next picture is made in a buffer of its own.
    void LetGoOfHandedPictures(TVideoOut& v);

    [[noreturn]] void Fail(const std::string& msg);
    void Log(int level, const std::string& msg);

    TCustomFFmpeg& t_;
    std::vector<TInputFile> files_;
    std::vector<std::unique_ptr<TInputStream>> ists_;
    std::vector<std::unique_ptr<TOutputStream>> osts_;
    int nbOutputFiles_ = 0;   // distinct output contexts (1 in join mode)
    int segmentStreams_ = 0;  // join mode: streams of the first output
    int segment_ = 0;
    // The loop ended at a frame or size limit the user set (serial loop only).
    bool limitReached_ = false;
    std::vector<bool> noPacket_;  // per input file
    TPacketHandle pkt_;           // read packet
    TFrameHandle decFrame_;       // decoder output
    TFrameHandle graphFrame_;
    int64_t loopStart_ = 0;                // set before the stages start
    int64_t lastReport_ = 0;               // the loop's, or the encode stage's
    int64_t lastPreview_ = INT64_MIN / 2;  // the first picture is always previewed
    int qpHistogram_[52] = {};
    FILE* vstats_ = nullptr;
    uint8_t* subtitleOut_ = nullptr;
    std::atomic<bool> dupDropChanged_{false};  // set by the video path, cleared by the report
    bool headersWritten_ = false;

    // Overlapped stages; both queues null with the serial loop. Made and
    // dropped on the task's worker thread while no stage runs.
    std::unique_ptr<TStageQueue> toPictures_;  // read stage -> picture stage
    std::unique_ptr<TStageQueue> toEncoder_;   // picture stage -> encode stage
    std::vector<std::unique_ptr<TInputStream>> pictureSides_;
    std::thread::id encodeThread_;  // the worker: encoders of video, muxers, reports
    std::mutex callbackLock_;       // one callback of the task at a time
    std::mutex errorLock_;
    std::exception_ptr stageError_;  // the first failure of a stage; guarded by errorLock_
    int pictureFileIndex_ = -1;      // the picture stage's current item's input file
};

}  // namespace zv
