// The preview player component: plays one file onto a display surface (see
// display.h) with its audio through SDL2, and reports the opened file, the
// playing position and its states through events.
//
// Threads (see docs/ARCHITECTURE.md, "Player"): the caller's thread (the main
// thread) configures and controls; a playback runs a read thread, a video
// thread, a subtitle thread and a refresh thread; the play thread runs the
// event loop that does all display work; the event thread delivers OnPosition
// and OnState (on the main thread when TriggerEventInMainThread); the audio
// device calls back on its own thread. Waits on the main thread keep running
// PumpMainThread, so a worker that waits for the main thread never blocks them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "player/display.h"
#include "player/event_ring.h"
#include "player/sync_event.h"
#include "runtime/bitmap.h"
#include "runtime/component.h"
#include "runtime/handles.h"

struct AVPacket;
struct AVFormatContext;

namespace zv {

class TPlayback;
class TFFDecoder;

enum TPlayState : int { psPlay = 0, psPause, psResume, psStep, psStop, psEnd };

// Sound drivers. The Windows names of the original set are kept (they select
// drivers SDL does not have here, so the player plays silent); adDefault keeps
// what the environment's SDL_AUDIODRIVER says, or SDL's own choice.
enum TAudioDriver : int {
    adDefault = 0,
    adDirectSound,
    adWaveOut,
    adPulseAudio,
    adAlsa,
    adPipeWire,
    adDummy,
};
const char* AudioDriverName(TAudioDriver driver);

// Video drivers: the surface is the host's display object, so these select
// nothing and are kept for the property only.
enum TVideoDriver : int { vdDefault = 0, vdDirectDraw, vdGDI };

using TFileOpenEvent = std::function<void(TObject* sender, int64_t duration, int frameWidth,
                                          int frameHeight, int& screenWidth, int& screenHeight)>;
using TPositionEvent = std::function<void(TObject* sender, int64_t pts)>;
using TPlayStateEvent = std::function<void(TObject* sender, TPlayState state)>;
using TVideoHookEvent =
    std::function<void(TObject* sender, TBitmap* bitmap, int64_t pts, bool& update)>;
using TAudioHookEvent = std::function<void(TObject* sender, int64_t pts, uint8_t* sample, int size,
                                           int sampleRate, int channels)>;

// Event codes between the playback's threads and the event loop.
enum : int {
    evQuitSystem = 12,
    evResize = 16,
    evExpose = 17,
    evAllocate = 24,
    evRefresh = 25,
    evQuit = 26,
    evRelayout = 27,
};

// Counters of the current (or last) playback, for the benchmark and the tests.
struct TPlayStats {
    int64_t Pictures = 0;       // pictures that came out of the decoder
    int64_t Shown = 0;          // pictures shown by the refresh timer
    int64_t DroppedLate = 0;    // dropped by the refresh timer
    int64_t SkippedDecode = 0;  // thinned out at the decoder
    double DriftMax = 0;        // largest |picture time - master clock| when shown, seconds
    int64_t AudioCallbacks = 0;
    int64_t AudioBytes = 0;  // decoded bytes handed to the device
};

class TCustomPlayer : public TFFBaseComponent, private IDisplayEvents {
  public:
    explicit TCustomPlayer(TObject* owner = nullptr);
    ~TCustomPlayer() override;
    TCustomPlayer(const TCustomPlayer&) = delete;
    TCustomPlayer& operator=(const TCustomPlayer&) = delete;

    std::string Version() const { return "2.5"; }

    bool AVLibLoaded();
    bool LoadAVLib(const std::string& dir);

    // Plays fileName (UTF-8) on display, which must outlive the playback
    // (StopPlay with waiting, or the player's destruction, lets go of it).
    bool PlayFile(const std::string& fileName, IPlayerDisplay* display, bool openPaused = false);
    void StopPlay(bool wait = true);
    void PauseResume();
    // flags: 1 backward, 2 byte position, 4 any frame; position in microseconds.
    void SeekTo(int flags, bool wait, int64_t position);
    // One picture forward or back; the playback pauses (or stays paused) on it.
    void StepFrame(bool forward);
    // The picture on screen, owned by the player; 0 x 0 without one.
    TBitmap* Snapshot();
    TBitmap* Snapshot(int64_t& position);

    float AspectRatio() const { return aspectRatio_.load(); }
    void SetAspectRatio(float value);

    bool Playing();  // a playback exists
    bool Paused();
    // Show-audio mode of the playback: 0 none, 1 waveform, 2 spectrum; -1 without one.
    int ShowAudioMode();
    TPlayStats Stats();
    std::string AudioDriverInUse();  // "" without sound
    // The media information of the file last opened, copied at its open.
    std::string OpenInfoText();

    // Published properties. Set them before PlayFile, except AudioVolume,
    // Mute and AspectRatio, which take effect at once.
    TAudioDriver AudioDriver = adDefault;
    std::atomic<int> AudioVolume{128};
    bool DisableAudio = false;
    bool DisableVideo = false;
    bool DisableDisplay = false;
    std::atomic<bool> Mute{false};
    int FrameWidth = 0, FrameHeight = 0;
    std::atomic<int> ScreenWidth{0}, ScreenHeight{0};
    bool TriggerEventInMainThread = true;
    TVideoDriver VideoDriver = vdDefault;
    std::atomic<bool> VideoHook{false};
    TFileOpenEvent OnFileOpen;
    TPositionEvent OnPosition;
    TPlayStateEvent OnState;
    TVideoHookEvent OnVideoHook;
    TAudioHookEvent OnAudioHook;

    // Public fields.
    // Main thread; the read thread writes it only while PlayFile waits for the
    // open, before it publishes the outcome (TPlayback::openState_). Read it
    // once PlayFile or LoadAVLib has returned.
    std::string LastErrMsg;
    std::atomic<TPlayState> PlayState{psStop};
    std::atomic<int64_t> Position{-1};
    std::unique_ptr<TFFDecoder> Decoder;
    std::string FileName;
    IPlayerDisplay* ScreenHandle = nullptr;
    bool FullScreen = false;
    std::atomic<bool> AudioHookEnabled{false};
    int AudioDisplayMode = 1;
    int BitsPerPixel = 24;

    // Decoder and display options (kept at their defaults by the application).
    int ScalerFlags = 4;
    std::string ForcedFormat;
    int FramePixelFormat = -1;
    int SyncType = 0;  // 0 audio master, 1 video master, 2 external clock
    int Debug = 0, DebugMV = 0;
    int WorkaroundBugs = 1;
    bool Fast = false, GenPTS = false;
    int LowRes = 0, IdctAlgo = 0, SkipFrame = 0, SkipIdct = 0, SkipLoopFilter = 0;
    int ErrorRecognition = 1, ErrorConcealment = 3;
    int DecoderReorderPTS = -1;
    bool FrameDrop = true;
    int SpectrumSpeed = 20;  // ms
    std::string VideoFilters;
    int FullScreenWidth = 0, FullScreenHeight = 0;

    // Playback options: reset whenever a playback ends, so they apply to the
    // next open only when set after the previous playback has ended.
    int WantedStream[5] = {-1, -1, -1, -1, -1};
    int64_t StartPosition = -1;  // microseconds, -1 none
    int64_t PlayLength = -1;     // microseconds, -1 none
    int EndAction = 1;           // 1 stop, 2 loop
    bool VerticalFlip = false;
    std::atomic<bool> StepMode{false};

  protected:
    // Run by the refresh timer after a display and by the video thread at the
    // end of the input.
    void PositionUpdate(TPlayback* pb);

  private:
    friend class TPlayback;
    struct TLoopEvent {
        int Code = 0;
        int Width = 0, Height = 0;
    };

    void Report(const std::string& text, bool store);
    void ResetPlaybackOptions();
    void Announce(TPlayState state);
    void RequestStop();  // from the playback's threads: only asks the event loop
    void DeliverEvent(const TRingEntry& e);
    void EventThreadRun();
    void PlayThreadRun();
    void StopEventThread();
    void WaitPlayThread();
    void EndPlayback();                      // loop lock held
    bool HandleEvent(const TLoopEvent& ev);  // false: the loop ends
    void FileOpenNotify();
    void VideoHookCall(uint8_t* const srcData[4], const int srcLinesize[4], int srcFormat,
                       TYuvPicture& overlay, double pts, int width, int height);
    void AudioHookCall(int64_t pts, uint8_t* sample, int size, int sampleRate, int channels);

    // Event loop queue.
    void PushLoopEvent(int code, int width = 0, int height = 0);
    TLoopEvent WaitLoopEvent();
    void DisplayResized(int width, int height) override;
    void DisplayExposed() override;

    std::atomic<float> aspectRatio_{0};

    std::recursive_mutex loopLock_;  // held by the event loop around every event; first
    // The current playback. Written by the main thread (open) and by the event
    // loop (end) under loopLock_; read by other threads while it exists.
    std::atomic<TPlayback*> playback_{nullptr};
    TSyncEvent seekDone_{true};
    TSyncEvent pictureReady_{true};
    TSyncEvent playThreadDone_{true};

    TEventRing ring_;
    TRingEntry delivering_;  // event thread only

    std::mutex loopQueueLock_;  // guards loopQueue_; taken alone
    std::condition_variable loopQueueCond_;
    std::deque<TLoopEvent> loopQueue_;

    std::atomic<bool> seeking_{false};
    std::atomic<int64_t> lastReported_{INT64_MIN};  // INT64_MIN: none
    // Held from reading the clock to posting its position: the refresh and the
    // video thread both report, and a position read before the end must not
    // be posted after the end's.
    std::mutex positionLock_;
    std::atomic<int64_t> lastAudioCallback_{0};

    std::thread eventThread_;
    std::atomic<bool> eventTerminated_{false};
    std::atomic<bool> eventThreadDone_{true};
    std::thread playThread_;
    std::atomic<bool> destroying_{false};

    std::unique_ptr<TFrameBitmapBridge> snapshotBridge_;  // main thread
    std::unique_ptr<TFrameBitmapBridge> hookBridge_;      // video thread
    std::unique_ptr<TBitmap> emptySnapshot_;

    std::mutex statsLock_;  // guards stats_
    TPlayStats stats_;
    std::string audioDriverInUse_;  // guarded by statsLock_
    std::string openInfo_;          // guarded by statsLock_
    void CaptureOpenInfo(AVFormatContext* ic);

    // The queues' flush marker: made once by the first PlayFile on the main
    // thread, before any playback starts; playbacks only read it.
    TPacketHandle flushPacket_;
};

class TFFPlayer : public TCustomPlayer {
  public:
    using TCustomPlayer::TCustomPlayer;
};

}  // namespace zv
