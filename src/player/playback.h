// One playback of one file (internal to the player): the packet queues, the
// read, video, subtitle and refresh threads, the audio device callback, the
// picture queue and the clocks. Created and ended by TCustomPlayer.
//
// Locks: the player's loop lock comes before every lock here; the picture
// queue lock, the subpicture queue lock and each packet queue's lock are taken
// one at a time (never two of them together). The codec lock is taken alone.
// The text subtitle fonts' lock (subtitle_text.cpp) is taken last, inside the
// subpicture queue lock, and nothing is locked while it is held.
#pragma once

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/audio_output.h"
#include "player/display.h"
#include "player/packet_queue.h"
#include "player/subtitle_text.h"
#include "runtime/handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/tx.h>
}

struct AVFormatContext;
struct AVStream;
struct AVInputFormat;
struct AVFilterGraph;
struct AVFilterContext;
struct SwrContext;

namespace zv {

class TCustomPlayer;

// Audio synchronisation when audio is not the master clock: an averaging
// filter over the audio clock's difference to the master clock that
// lengthens or shortens blocks by at most 10 %.
class TAudioSyncFilter {
  public:
    void Reset(int sampleRate);
    // New size in bytes for a block of `size` bytes with frames of
    // `frameBytes` bytes, given diff = audio clock - master clock (seconds).
    int Adjust(double diff, int size, int frameBytes, int sampleRate);
    int Count() const { return count_; }
    double Threshold() const { return threshold_; }

  private:
    double sum_ = 0, coef_ = 0, threshold_ = 0;
    int count_ = 0;
};

// Delay before a picture given its time p (target clock rule); updates the
// last picture time and delay. diff is the video clock minus the master clock,
// used only when sync applies.
double PictureDelay(double p, double& lastPts, double& lastDelay, bool syncToMaster, double diff);

// Palette entry RGBA (0xAARRGGBB) to AYUV with the BT.601 studio-range equations.
uint32_t RgbaToAyuv(uint32_t argb);

struct TVideoPicture {
    double Pts = 0;
    double TargetClock = 0;
    int64_t Pos = -1;
    std::unique_ptr<TYuvPicture> Overlay;  // event loop creates and frees it
    int Width = 0, Height = 0;
    bool Allocated = false;
    int SarNum = 0, SarDen = 1;
    uint64_t SeekSerial = 0;  // the seek this picture follows
    // The subpicture already blended into this picture (0 none): a redraw
    // does not blend it twice.
    uint64_t SubBlended = 0;
};

struct TSubPicture {
    double Pts = 0;
    AVSubtitle Sub{};
    uint64_t Serial = 0;
    // Text events, rasterised for a picture of TextWidth x TextHeight with
    // letters of at least TextMinPixels.
    std::vector<TTextImage> Text;
    int TextWidth = 0, TextHeight = 0, TextMinPixels = 0;
};

class TPlayback {
  public:
    TPlayback(TCustomPlayer& player, const std::string& fileName, bool openPaused);
    ~TPlayback();
    TPlayback(const TPlayback&) = delete;
    TPlayback& operator=(const TPlayback&) = delete;

    // Starts the read thread and waits (pumping the main thread) until the
    // file is open or has failed; true when open.
    bool Open();
    // Ends the threads and frees the pictures.
    void Close();
    void RequestSeek(int flags, bool wait, int64_t hint, int64_t target);
    void TogglePause();

    // Event loop side (loop lock held).
    void AllocatePicture();
    void RefreshTimer(bool timer);
    void DisplayCurrent();
    int OpenVideoSurface(bool forced);
    void Resized(int width, int height);
    void PaintIfPaused();

    double VideoClock();
    double ExternalClock();
    double MasterClock();
    double AudioClock();

    // Snapshot support (loop lock held by the caller).
    // The slot on screen, or null.
    TVideoPicture* ShownSlot() { return screen_.Overlay ? &screen_ : nullptr; }

    TCustomPlayer& player_;
    std::string fileName_;
    // Published once: the read thread sets the container and stream fields
    // here (ic_ to duration_, chosenVideo_ and the stream and codec pointers)
    // before it stores openState_ = 1 and before it starts the threads that
    // use them; others read them after seeing that state, or under loopLock_.
    // They change again only as the read thread ends, after abortRequest_ and
    // each component's thread, inside EndPlayback, which holds loopLock_.
    TInputFileHandle ic_;
    bool isImage2_ = false;
    bool isCapture_ = false;
    int64_t startTime_ = AV_NOPTS_VALUE;  // container start, microseconds
    int64_t duration_ = -1;               // container duration, microseconds

    std::atomic<bool> abortRequest_{false};
    std::atomic<bool> paused_{false};
    bool lastPaused_ = false;  // read thread
    // Seek hand-over: 0 none, 1 running on the read thread, 2 asked (the read
    // thread takes it). Changed under seekLock_, read freely.
    std::atomic<int> seekReq_{0};
    std::mutex seekLock_;  // guards the three fields below and seekReq_'s changes; taken alone
    int seekFlags_ = 0;
    int64_t seekPos_ = 0;
    int64_t seekRel_ = 0;
    // Exact seeks: the time (seconds, stream clock) before which decoded pictures
    // and samples are dropped, -inf for none. Written by the read thread before it
    // queues the flush packets; each decoder takes its copy at its flush.
    std::atomic<double> dropUntil_{-HUGE_VAL};
    std::atomic<int> readPauseReturn_{0};
    std::atomic<bool> refreshPending_{false};
    std::atomic<int> openState_{0};

    // Seeks are numbered; a number travels with the video queue's flush marker
    // and on with each picture, so a picture is known to come before or after
    // a seek however requests, pauses and pictures interleave.
    uint64_t seekSerial_ = 0;  // seekLock_: the newest request
    // The newest seek that succeeded; the read thread writes it before it
    // queues its flush markers. Older pictures are dropped unseen.
    std::atomic<uint64_t> seekDoneSerial_{0};
    // A seek asked while paused (0 none): the decoders go on while paused
    // until a picture that follows it is queued.
    std::atomic<uint64_t> pausedSeek_{0};
    // The seek the last queued picture follows; the video thread writes it.
    std::atomic<uint64_t> pictureSerial_{0};
    bool SeekPictureDue() const { return pausedSeek_.load() > pictureSerial_.load(); }
    std::atomic<bool> inRead_{false};
    std::atomic<int> firstPictures_{0};
    // Set when a paused playback is to show one new picture (opened paused, seek, step).
    std::atomic<bool> showWhilePaused_{false};
    // A step forward while paused: the video thread decodes one more picture.
    std::atomic<bool> stepDecode_{false};

    std::atomic<bool> eofReported_{false};
    std::atomic<bool> endNotified_{false};
    std::atomic<bool> endReached_{false};

    // Set by the read thread before the open state becomes 1, cleared as it ends.
    std::atomic<int> audioStream_{-1}, videoStream_{-1}, subtitleStream_{-1};
    bool chosenVideo_ = false;  // the file has a video stream to play; published once
    // Published once, as ic_ above.
    AVStream* audioSt_ = nullptr;
    AVStream* videoSt_ = nullptr;
    AVStream* subtitleSt_ = nullptr;
    TCodecContextHandle audioCtx_;
    TCodecContextHandle videoCtx_;
    TCodecContextHandle subtitleCtx_;
    std::atomic<bool> subtitleStreamChanged_{false};

    int syncType_ = 0;  // written once in the constructor, before any thread starts
    std::atomic<double> externalClock_{0};
    std::atomic<int64_t> externalClockTime_{0};
    std::atomic<double> frameTimer_{0};
    double frameLastPts_ = 0;            // picture queue lock
    double frameLastDelay_ = 0;          // picture queue lock
    std::atomic<double> videoClock_{0};  // the next picture's expected time; video thread writes
    // One picture's duration: the read thread sets it before it starts the
    // video thread, which alone uses it afterwards.
    double frameDelay_ = 0.04;
    std::atomic<double> videoCurrentPts_{0};
    std::atomic<double> videoCurrentPtsDrift_{0};
    std::atomic<int64_t> videoCurrentPos_{-1};
    std::atomic<double> skipFramesFactor_{1};
    double skipFramesIndex_ = 0;  // video thread

    // Audio (audio.cpp).
    TPacketQueue audioq_;
    // Made, started and closed by the read thread; the device callback runs
    // only between its Start and its Close.
    std::unique_ptr<IAudioOutput> audioOut_;
    // The current block, signed 16-bit interleaved: made before the device
    // starts, then the device callback's alone.
    std::vector<uint8_t> audioBuf_;
    std::atomic<int> audioBufSize_{0};
    std::atomic<int> audioBufIndex_{0};
    TFrameHandle audioFrame_;  // audio thread, made before the device starts
    TResamplerHandle swr_;     // audio thread
    int swrFormat_ = -1, swrRate_ = 0, swrChannels_ = 0;  // audio thread: what swr_ converts from
    // The device format, written once by the read thread before the device
    // starts and before the open state becomes 1; read by every thread after.
    int audioRate_ = 0, audioChannels_ = 0;
    std::atomic<double> audioClock_{0};
    int audioHwBufSize_ = 0;  // written once with the device format
    // When the last device callback finished filling (av_gettime_relative), written
    // by the audio thread and read by the clock readers.
    std::atomic<int64_t> audioCallbackEnd_{0};
    TAudioSyncFilter audioSync_;         // audio thread (reset before the device starts)
    int64_t audioStreamDuration_ = -1;   // published once, as ic_ above
    double audioDropUntil_ = -HUGE_VAL;  // audio thread: its copy of dropUntil_

    // Video and subtitles (video.cpp).
    TPacketQueue videoq_;
    TPacketQueue subtitleq_;
    // Two slots queue decoded pictures. Showing one swaps its picture with
    // screen_'s, so the picture on screen stays readable (redraws, snapshots,
    // a surface that paints later) while the slot takes new pictures.
    static constexpr int kPictSlots = 2;
    TVideoPicture pictq_[kPictSlots];
    int pictqSize_ = 0, pictqRead_ = 0, pictqWrite_ = 0;  // pictqLock_
    TVideoPicture screen_;                                // event loop; swapped under pictqLock_
    std::mutex pictqLock_;
    std::condition_variable pictqCond_;
    int sinkWidth_ = 0, sinkHeight_ = 0;  // size of the pictures the graph gives; pictqLock_
    TSubPicture subpq_[4];
    int subpqSize_ = 0, subpqRead_ = 0, subpqWrite_ = 0;  // subpqLock_
    uint64_t subSerial_ = 0;                              // subpqLock_
    std::atomic<bool> fontWarned_{false};
    // The smallest letter size (picture pixels) that stays readable at the
    // size the picture is shown; the event loop writes it.
    std::atomic<int> subMinPixels_{0};
    std::mutex subpqLock_;
    std::condition_variable subpqCond_;
    // Video thread.
    int64_t faultyDts_ = 0, faultyPts_ = 0, lastDtsForFault_ = 0, lastPtsForFault_ = 0;

    // Display (refresh.cpp).
    std::atomic<int> width_{0}, height_{0};  // surface size
    // From here to screenOpen_: the event loop's (loop lock held), apart
    // from sampleArray_ and its index.
    int xLeft_ = 0, yTop_ = 0;
    std::atomic<int> showAudio_{0};
    std::mutex sampleLock_;             // guards sampleArray_; taken alone
    std::vector<int16_t> sampleArray_;  // 131072 samples; audio thread writes, loop reads
    std::atomic<int> sampleArrayIndex_{0};
    int lastIStart_ = 0;
    TTransformHandle tx_;
    av_tx_fn txFn_ = nullptr;
    int txBits_ = 0;
    std::vector<float> txIn_;
    std::vector<AVComplexFloat> txOut_;
    int xPos_ = 0;
    bool screenOpen_ = false;  // loop thread

  private:
    friend class TCustomPlayer;
    void ReadThread();
    // The read thread's parts: open the input, choose and open the streams,
    // read packets into the queues until the end or an abort.
    bool OpenInput();
    void ChooseStreams();
    void ReadLoop();
    // One packet into its queue, or the end of the input marked; false when
    // the loop is to end (abort).
    bool ReadPacket(AVPacket* pkt, int& eofFlag);
    void VideoThread();
    void SubtitleThread();
    void RefreshThread();
    bool OpenComponent(int index);
    // A decoder for a stream with the player's decoding options, opened; null
    // on failure (reported).
    TCodecContextHandle OpenDecoder(AVStream* st);
    bool StartAudio(int index, AVStream* st, TCodecContextHandle ctx);
    bool StartVideo(int index, AVStream* st, TCodecContextHandle ctx);
    bool StartSubtitle(int index, AVStream* st, TCodecContextHandle ctx);
    void CloseComponent(int index);
    void DoSeek();
    int VideoFrameLoop(AVFrame* frame, bool& gotPicture);
    int OutputPicture(AVFrame* pic, double pts, int64_t pos, uint64_t seekSerial);
    int QueuePicture(AVFrame* pic, double pts, int64_t pos, uint64_t seekSerial);
    void HandleVideoFlush();
    // The decoded picture's time chosen and the decoder's thinning applied;
    // false when the picture is skipped (unreffed).
    bool TakeDecodedPicture(AVFrame* frame);
    // Every picture the graph's sink has ready into the picture queue; false
    // when the queue is aborted.
    bool DrainVideoGraph(AVFilterContext* sink, AVFrame* pic, uint64_t serial);
    void VideoInputEnded();

    // Audio.
    bool OpenAudioDevice();
    void AudioCallback(uint8_t* stream, int len);
    int AudioDecodeFrame(double& ptsOut);
    // swr_ made for the frame's format when it differs; false when it cannot be.
    bool PrepareResampler(const AVFrame* f);
    void FeedSampleArray(const uint8_t* data, int bytes);
    int SynchronizeAudio(int size);

    // Display.
    void VideoImageDisplay();
    void VideoAudioDisplay();
    // Where in the sample array the audio picture starts (sampleLock_ held).
    int AudioDisplayStart(const int16_t* s, int dataUsed, bool waves);
    void DrawAudioWaves(IPlayerDisplay& display, const int16_t* s, int iStart, int sw, int sh);
    void BlendSubtitle(TYuvPicture& pic, const AVSubtitleRect& rect);
    void BlendSubPicture(TYuvPicture& pic, TSubPicture& sp, int minPixels);
    // Any thread; takes only the fonts' lock.
    void LayOutText(const AVSubtitle& sub, int width, int height, int minPixels,
                    std::vector<TTextImage>& out);
    void FreeSubPicture(TSubPicture& sp);
    // Subpictures past their time for a picture at pts leave the queue.
    void ExpireSubPictures(double pts);
    void RecordShown(double pts);

    // The read and refresh threads are started and joined by the opener and
    // closer (main thread); the video and subtitle threads by the read thread.
    std::thread readThread_, videoThread_, subtitleThread_, refreshThread_;
    const AVPacket* const flushPkt_;  // constant from construction
    const bool openPaused_;
};

}  // namespace zv
