/*
 * Runs one playback at a time and carries control and events between threads. PlayFile opens the
 * file on the caller's thread, then starts the play thread, which takes codes from the loop queue
 * and handles them under loopLock_ until the playback ends. Control calls take the same lock and
 * look up playback_ afresh, because a playback can end by itself. News travels the other way:
 * Announce and PositionUpdate post into ring_, and the event thread passes the entries to the
 * handlers. The libraries must be loaded before PlayFile, and a new PlayFile first waits for the
 * previous playback to end.
 */
#include "player/player.h"

#include <climits>
#include <cmath>

#include "player/playback.h"
#include "player/wait.h"
#include "probe/probe.h"
#include "runtime/display_matrix.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"

namespace zv {
namespace {

// Polling instead of a timed lock: the sanitizers do not follow timed locks.
bool TryLockFor(std::recursive_mutex& m, int ms) {
    // The lock is tried before the time is checked, so ms = 0 still makes one attempt, and ms =
    // 100 tries at 0, 5 and so on up to 100. After true the caller owns the lock and must unlock
    // it.
    for (int waited = 0;; waited += 5) {
        if (m.try_lock()) return true;
        if (waited >= ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

const char* AudioDriverName(TAudioDriver driver) {
    switch (driver) {
        case adDirectSound:
            return "dsound";
        case adWaveOut:
            return "waveout";
        case adPulseAudio:
            return "pulseaudio";
        case adAlsa:
            return "alsa";
        case adPipeWire:
            return "pipewire";
        case adDummy:
            return "dummy";
        default:
            return "";
    }
}

TCustomPlayer::TCustomPlayer(TObject* owner)
    : TFFBaseComponent(owner), Decoder(std::make_unique<TFFDecoder>(this)) {
    ResetPlaybackOptions();
}

// The order matters. destroying_ comes first, so that events still delivered during the waits
// below no longer reach the handlers. The play thread ends before the event thread because it
// posts psStop into the ring, and the objects the threads use are freed only after both.
TCustomPlayer::~TCustomPlayer() {
    destroying_ = true;
    StopPlay(true);
    StopEventThread();
    if (playThread_.joinable()) playThread_.join();
    Decoder.reset();
    snapshotBridge_.reset();
    hookBridge_.reset();
    // The marker's data is a constant of ours, not the packet's to free. With
    // the libraries unloaded meanwhile nothing is left to free it with.
    if (flushPacket_ && !ff::av_packet_free) (void)flushPacket_.release();
    if (flushPacket_) flushPacket_->data = nullptr;
    flushPacket_.reset();
}

bool TCustomPlayer::AVLibLoaded() { return TFFLoader::Instance().AllLoaded(kPlayerLibs); }

bool TCustomPlayer::LoadAVLib(const std::string& dir) {
    auto& loader = TFFLoader::Instance();
    loader.SetLibraryPath(dir);
    if (!loader.LoadLibs(kPlayerLibs)) {
        LastErrMsg = loader.LastError();
        return false;
    }
    return true;
}

void TCustomPlayer::Report(const std::string& text, bool store) {
    TFFLogger::Default().Log(this, llError, text);
    if (store) LastErrMsg = text;
}

// Runs in the constructor, after a failed open and at the end of a playback, so each open starts
// from these defaults unless the caller sets options in between.
void TCustomPlayer::ResetPlaybackOptions() {
    for (int& w : WantedStream) w = -1;
    StartPosition = -1;
    PlayLength = -1;
    EndAction = 1;
    VerticalFlip = false;
    StepMode = false;
    seeking_ = false;
    lastReported_ = INT64_MIN;
    Position = -1;
    // Releases a SeekTo that is still waiting for a seek the ended playback will not finish.
    seekDone_.Set();
}

bool TCustomPlayer::PlayFile(const std::string& fileName, IPlayerDisplay* display,
                             bool openPaused) {
    if (!AVLibLoaded()) {
        Report("libav or libsdl not loaded.", true);
        return false;
    }
    // The old play thread has to be joined before playThread_ is assigned below, since assigning
    // to a joinable std::thread terminates the program.
    StopPlay(true);
    if (!display) {
        Report("Could not initialize SDL with ScreenHandle(0): no display surface", true);
        return false;
    }
    if (DisableDisplay)
        DisableVideo = true;
    else
        display->FullScreenSize(FullScreenWidth, FullScreenHeight);
    if (!flushPacket_) {
        flushPacket_.reset(ff::av_packet_alloc());
        if (!flushPacket_) {
            Report("av_mallocz() failed.", true);
            return false;
        }
        static const char kFlush[] = "FLUSH";
        flushPacket_->data = reinterpret_cast<uint8_t*>(const_cast<char*>(kFlush));
    }
    {
        // WaitPlayThread and StopPlay can leave an evQuit behind after the loop has ended. Left in
        // the queue, it would stop the new playback at its first event.
        std::lock_guard<std::mutex> g(loopQueueLock_);
        loopQueue_.clear();
    }
    {
        // Cleared at the open and not at the end, so Stats() still answers for the last playback
        // after it has stopped.
        std::lock_guard<std::mutex> g(statsLock_);
        stats_ = TPlayStats{};
        audioDriverInUse_.clear();
    }
    ScreenHandle = display;
    {
        // Every driver name selects the host's surface here; the line says which was asked.
        static const char* const kVideoDrivers[] = {"default", "directx", "windib"};
        int v = static_cast<int>(VideoDriver);
        TFFLogger::Default().LogFmt(this, llInfo, "using video driver: %s",
                                    v >= 0 && v < 3 ? kVideoDrivers[v] : "default");
    }
    auto* pb = new (std::nothrow) TPlayback(*this, fileName, openPaused);
    if (!pb) {
        Report("av_mallocz() failed.", true);
        return false;
    }
    {
        // Published before Open, so control calls and the video hook find the playback while it is
        // still being opened.
        std::lock_guard<std::recursive_mutex> g(loopLock_);
        playback_ = pb;
    }
    if (!pb->Open()) {
        {
            // Cleared under the lock before the delete, so a control call either finishes with the
            // live object or finds null. The play thread has not been started, so a failed open
            // gets no psPlay or psStop from it.
            std::lock_guard<std::recursive_mutex> g(loopLock_);
            playback_ = nullptr;
        }
        delete pb;
        ResetPlaybackOptions();
        ScreenHandle = nullptr;
        if (!LastErrMsg.empty()) TFFLogger::Default().Log(this, llError, LastErrMsg);
        return false;
    }
    // Anchors the external clock: the wall time in microseconds beside the stream time in seconds,
    // so a startTime_ of 1400000 becomes 1.4.
    pb->externalClockTime_ = ff::av_gettime();
    pb->externalClock_ = pb->startTime_ != AV_NOPTS_VALUE ? pb->startTime_ / 1000000.0 : 0;
    FileName = fileName;
    // From here on resize and expose calls are queued as loop events, and they wait there until
    // the play thread starts. EndPlayback detaches the sink again.
    display->SetEventSink(this);
    if (TriggerEventInMainThread)
        RunInMainThread([this] { FileOpenNotify(); });
    else
        FileOpenNotify();
    // The last event thread must be gone before the ring and its flags are reset, or it could take
    // entries of the new playback. Clear also drops what was posted during the open; PlayThreadRun
    // announces psPlay, and psPause when needed, afterwards.
    StopEventThread();
    ring_.Clear();
    eventTerminated_ = false;
    eventThreadDone_ = false;
    eventThread_ = std::thread([this] { EventThreadRun(); });
    // Reset before the thread starts: the event is still set from the last playback, and a reset
    // after the start could wipe out the signal of a thread that ended at once.
    playThreadDone_.Reset();
    playThread_ = std::thread([this] { PlayThreadRun(); });
    return true;
}

void TCustomPlayer::FileOpenNotify() {
    if (snapshotBridge_) snapshotBridge_->Reset(BitsPerPixel);
    if (hookBridge_) hookBridge_->Reset(BitsPerPixel);
    TPlayback* pb = playback_;
    if (pb && OnFileOpen) {
        // Image input reports a duration of 0, and a file without a usable video size reports -1 x
        // -1.
        int64_t duration = pb->isImage2_ ? 0 : pb->duration_;
        int fw = -1, fh = -1;
        if (pb->videoCtx_ && pb->videoCtx_->width > 0) {
            fw = pb->videoCtx_->width;
            fh = pb->videoCtx_->height;
            // The size as shown: a turned picture stands upright.
            if (pb->videoSt_) UprightSize(StreamOrientation(pb->videoSt_), fw, fh);
        }
        // The handler takes plain int references while the fields are atomic, so it works on
        // copies that are stored back afterwards.
        int sw = ScreenWidth, sh = ScreenHeight;
        OnFileOpen(this, duration, fw, fh, sw, sh);
        ScreenWidth = sw;
        ScreenHeight = sh;
    }
    // One zero is enough to replace both values: 640 x 0 from the handler becomes the host's full
    // size, not 640 by the host's height.
    if (ScreenHandle && (ScreenWidth == 0 || ScreenHeight == 0)) {
        int w = 0, h = 0;
        ScreenHandle->HostSize(w, h);
        ScreenWidth = w;
        ScreenHeight = h;
    }
}

// Only asks for the end; the play thread carries it out. Without wait the call returns while the
// playback may still be using the display, so the display has to stay alive until a waiting call
// has returned.
void TCustomPlayer::StopPlay(bool wait) {
    {
        std::lock_guard<std::recursive_mutex> g(loopLock_);
        TPlayback* pb = playback_;
        if (pb) {
            if (pb->paused_) {
                pb->TogglePause();
                StepMode = false;
            }
            PushLoopEvent(evQuit);
        }
    }
    if (wait) {
        WaitPlayThread();
        // Not before the join: EndPlayback needs ScreenHandle to detach the event sink.
        ScreenHandle = nullptr;
    }
}

// Takes just the queue lock and does not wait for the end, so a playback thread can call it
// without blocking on the event loop that will close it.
void TCustomPlayer::RequestStop() { PushLoopEvent(evQuit); }

// Waits in rounds of up to 100 ms and pumps main-thread calls between them. The counter starts at
// 1 and rises only in rounds that get the lock: the tenth such round ends the playback from here
// if a read is in progress, the twentieth in any case. Earlier rounds just repeat the quit event.
void TCustomPlayer::WaitPlayThread() {
    int counter = 1;
    for (;;) {
        if (playThreadDone_.WaitFor(100)) break;
        PumpWait(0);
        if (!playback_) continue;  // the loop is ending; wait for it
        // A plain lock could deadlock: the event loop may hold loopLock_ while it waits for a call
        // on this thread, so the wait has to return to PumpWait.
        if (!TryLockFor(loopLock_, 100)) continue;
        ++counter;
        TPlayback* pb = playback_;
        if (pb && ((counter > 10 && pb->inRead_) || counter > 20)) {
            // The event loop does not get to the quit event: end it here.
            EndPlayback();
            // The playback is already gone; this event only wakes WaitLoopEvent, after which
            // PlayThreadRun finds playback_ null and leaves.
            PushLoopEvent(evQuit);
        } else if (pb) {
            PushLoopEvent(evQuit);
        }
        loopLock_.unlock();
    }
    if (playThread_.joinable()) playThread_.join();
}

// The sink goes first so that no further display events are queued, and playback_ stays valid
// during Close for threads that still read it. A second call finds null and does nothing, so a
// forced end and a queued evQuit can both lead here.
void TCustomPlayer::EndPlayback() {
    TPlayback* pb = playback_;
    if (!pb) return;
    if (ScreenHandle) ScreenHandle->SetEventSink(nullptr);
    pb->Close();
    playback_ = nullptr;
    delete pb;
    ResetPlaybackOptions();
}

void TCustomPlayer::PauseResume() {
    std::lock_guard<std::recursive_mutex> g(loopLock_);
    TPlayback* pb = playback_;
    if (!pb) return;
    pb->TogglePause();
    StepMode = false;
    // loopLock_ is recursive, so a nested call on this thread could have ended the playback during
    // TogglePause; pb is touched again only if it is still current.
    if (playback_ == pb) Announce(pb->paused_ ? psPause : psResume);
}

void TCustomPlayer::SeekTo(int flags, bool wait, int64_t position) {
    bool video;
    {
        std::lock_guard<std::recursive_mutex> g(loopLock_);
        TPlayback* pb = playback_;
        if (!pb) return;
        // A byte position goes through as given, because the duration limit and start offset below
        // are in microseconds.
        if (flags & AVSEEK_FLAG_BYTE) {
            pb->RequestSeek(flags, false, 0, position);
        } else {
            int64_t target = position;
            // The limit applies before the start time is added. With a duration of 10 s and a
            // start of 1.4 s, a request for 12 s becomes 10000000 and then 11400000.
            if (pb->duration_ >= 0 && target > pb->duration_) target = pb->duration_;
            if (pb->startTime_ != AV_NOPTS_VALUE) target += pb->startTime_;
            pb->RequestSeek(flags & 0xff, false, position <= 0 ? 1 : 0, target);
        }
        video = pb->videoStream_ >= 0;
    }
    if (!wait) return;
    // Waiting outside the loop lock: the picture may need the event loop.
    while (!seekDone_.WaitFor(100) && playback_) PumpWait(0);
    // Audio-only files have no picture to wait for. Both waits also give up when playback_ becomes
    // null, so a stop during a seek does not hang the caller.
    if (video)
        while (!pictureReady_.WaitFor(100) && playback_) PumpWait(0);
}

void TCustomPlayer::CaptureOpenInfo(AVFormatContext* ic) {
    // Read thread, while the opener waits in PlayFile: the decoder reads the
    // container once and lets go of it before the first packet is read.
    std::string text;
    // A failure here costs only the information text, not the open. The text then stays empty and
    // replaces that of the previous file.
    try {
        Decoder->AttachFormatContext(ic);
        text = Decoder->InfoText();
    } catch (const std::exception& e) {
        TFFLogger::Default().Log(this, llError, std::string("media information: ") + e.what());
    }
    // The container belongs to the playback: the decoder lets go of it on
    // every path, or it would keep a pointer to a closed file.
    if (Decoder->FormatContext() == ic) Decoder->CloseMedia();
    std::lock_guard<std::mutex> g(statsLock_);
    openInfo_ = std::move(text);
}

std::string TCustomPlayer::OpenInfoText() {
    std::lock_guard<std::mutex> g(statsLock_);
    return openInfo_;
}

void TCustomPlayer::StepFrame(bool forward) {
    std::lock_guard<std::recursive_mutex> g(loopLock_);
    TPlayback* pb = playback_;
    if (!pb || pb->videoStream_ < 0 || !pb->videoSt_) return;
    if (!pb->paused_) {
        pb->TogglePause();
        if (playback_ != pb) return;
        Announce(psPause);
    }
    StepMode = false;
    if (forward) {
        // The next picture in order: the one queued, or one more decoded.
        pb->showWhilePaused_ = true;
        pb->stepDecode_ = true;
        return;
    }
    // Back: an exact seek to the picture before the one shown.
    AVRational fr = pb->videoSt_->avg_frame_rate.num > 0 ? pb->videoSt_->avg_frame_rate
                                                         : pb->videoSt_->r_frame_rate;
    // Seconds per picture: 25/1 gives 0.04 and 30000/1001 about 0.0334. Without a usable rate,
    // 0.04 is assumed.
    double step = fr.num > 0 && fr.den > 0 ? double(fr.den) / fr.num : 0.04;
    double shown;
    {
        std::lock_guard<std::mutex> q(pb->pictqLock_);
        TVideoPicture* vp = pb->ShownSlot();
        if (!vp) return;
        shown = vp->Pts;
    }
    int64_t start = pb->startTime_ != AV_NOPTS_VALUE ? pb->startTime_ : 0;
    // Pts already includes the stream's start time, so unlike in SeekTo nothing is added. A
    // picture at 2.0 s with a step of 0.04 gives 1960000; a step back from the first picture stays
    // at start.
    int64_t target = std::max(start, static_cast<int64_t>(std::llround((shown - step) * 1e6)));
    pb->RequestSeek(0, false, 0, target);
}

TBitmap* TCustomPlayer::Snapshot() {
    int64_t position;
    return Snapshot(position);
}

TBitmap* TCustomPlayer::Snapshot(int64_t& position) {
    position = -1;
    // Created before the first early return, because the empty bitmap takes its format from the
    // bridge.
    if (!snapshotBridge_) snapshotBridge_ = std::make_unique<TFrameBitmapBridge>(BitsPerPixel);
    auto empty = [this](int w, int h) {
        emptySnapshot_ = std::make_unique<TBitmap>(w, h, snapshotBridge_->BitmapFormat());
        return emptySnapshot_.get();
    };
    // Held through the conversion: the overlay pointer is used after pictqLock_ is released, and
    // this lock keeps the event loop from replacing the overlay or ending the playback meanwhile.
    std::lock_guard<std::recursive_mutex> g(loopLock_);
    TPlayback* pb = playback_;
    if (!pb || pb->videoStream_ < 0 || !pb->videoCtx_) return empty(0, 0);
    TYuvPicture* overlay = nullptr;
    int w = 0, h = 0;
    {
        std::lock_guard<std::mutex> q(pb->pictqLock_);
        TVideoPicture* vp = pb->ShownSlot();
        if (vp) {
            position = std::llround(vp->Pts * 1000000);
            // Made relative to the start of the file, as SeekTo expects it: a Pts of 3.4 with a
            // start of 1400000 gives 2000000.
            if (pb->startTime_ != AV_NOPTS_VALUE) position -= pb->startTime_;
            overlay = vp->Overlay.get();
            w = vp->Width;
            h = vp->Height;
        }
    }
    if (!overlay) return empty(pb->videoCtx_->width, pb->videoCtx_->height);
    overlay->Lock();
    const uint8_t* planes[4] = {overlay->Plane(0), overlay->Plane(1), overlay->Plane(2), nullptr};
    int pitches[4] = {overlay->Pitch(0), overlay->Pitch(1), overlay->Pitch(2), 0};
    bool ok = snapshotBridge_->FrameToBitmap(planes, pitches, AV_PIX_FMT_YUV420P, w, h);
    overlay->Unlock();
    if (!ok || !snapshotBridge_->GetBitmap()) return empty(0, 0);
    return snapshotBridge_->GetBitmap();
}

void TCustomPlayer::SetAspectRatio(float value) {
    if (value == aspectRatio_.load()) return;
    aspectRatio_ = value;
    if (playback_) PushLoopEvent(evRelayout);
}

// Reads only the pointer and so needs no lock. It turns false before psStop is announced and
// before the play thread has finished.
bool TCustomPlayer::Playing() { return playback_.load() != nullptr; }

bool TCustomPlayer::Paused() {
    std::lock_guard<std::recursive_mutex> g(loopLock_);
    TPlayback* pb = playback_;
    return pb && pb->paused_;
}

int TCustomPlayer::ShowAudioMode() {
    std::lock_guard<std::recursive_mutex> g(loopLock_);
    TPlayback* pb = playback_;
    return pb ? pb->showAudio_.load() : -1;
}

TPlayStats TCustomPlayer::Stats() {
    std::lock_guard<std::mutex> g(statsLock_);
    return stats_;
}

std::string TCustomPlayer::AudioDriverInUse() {
    std::lock_guard<std::mutex> g(statsLock_);
    return audioDriverInUse_;
}

// Turns the clock into a position from the start of the file, posts it when a report is due,
// announces the end, and then applies PlayLength. Video goes by the picture clock; audio-only
// files go by the audio clock.
void TCustomPlayer::PositionUpdate(TPlayback* pb) {
    if (!pb || pb->isImage2_) return;
    std::unique_lock lk(positionLock_);
    int64_t p;
    bool video = pb->videoStream_ >= 0;
    if (video)
        p = std::llround(pb->VideoClock() * 1000000);
    else if (pb->audioStream_ >= 0)
        p = std::llround(pb->AudioClock() * 1000000);
    else
        return;
    if (pb->startTime_ != AV_NOPTS_VALUE) p -= pb->startTime_;
    const int64_t d = pb->duration_;
    if (!video && d > 0) {
        // Covers an audio stream shorter than its container: with 9.8 s of audio in a 10 s file,
        // reaching 9.8 s counts as 10 s.
        if (pb->audioStreamDuration_ > 0 && p >= pb->audioStreamDuration_ && p < d) p = d;
        // Everything read and played: the audio clock may stop a little short
        // of the container's duration (decoder delay), the position does not.
        if (pb->endReached_ && pb->audioBufIndex_ >= pb->audioBufSize_ && p < d) p = d;
    }
    // Everything read: the last picture's clock may stop short of the container's
    // duration (a longer audio stream, late pictures dropped under load); the end
    // is reported at the duration, as the audio-only branch does.
    if (video && d > 0 && pb->endReached_ && p < d) p = d;
    Position = p;
    if (d > 0 && p >= d) {
        // At the duration the check below compares with 0 instead of a position reported moments
        // ago, which could hold the final report back. Once d itself was the last report it stays,
        // so the end is not treated as new on each call.
        if (lastReported_ != d) lastReported_ = 0;
        p = d;
    }
    int64_t last = lastReported_;
    if (PositionReportDue(p, last)) {
        lastReported_ = last;
        if (OnPosition) {
            TRingEntry e;
            e.Kind = rkPosition;
            e.Position = p;
            ring_.Post(e);
        }
    }
    if (!pb->isCapture_ && !pb->endNotified_ && pb->endReached_) {
        if (video) pb->endNotified_ = true;
        // Posted after the position and under the same lock, so the handlers get the final
        // position before psEnd.
        Announce(psEnd);
    }
    // RequestStop takes loopQueueLock_, which is to be taken alone, so positionLock_ is released
    // first.
    lk.unlock();
    if (PlayLength > 0) {
        int64_t s = StartPosition;
        // With StartPosition 5000000 and PlayLength 2000000 the range ends at 7000000; without a
        // start position it ends at 2000000. As p is held at a known duration, a range reaching
        // beyond it is not ended here.
        bool over = s >= 0 ? p >= s + PlayLength : p >= PlayLength;
        if (over) {
            if (EndAction == 1) {
                RequestStop();
            } else if (!pb->seekReq_) {
                // Loops back to the start of the range. This runs only while no seek is pending,
                // so further reports before the jump do not request it again.
                int64_t target = s >= 0 ? s : 0;
                if (pb->startTime_ != AV_NOPTS_VALUE) target += pb->startTime_;
                pb->RequestSeek(s >= 0 ? 0 : 4, false, s >= 0 ? 0 : 1, target);
            }
        }
    }
}

// PlayState changes at once, while the handler runs later from the ring, so a handler may find
// PlayState ahead of its own argument. Without OnState a psStop still posts rkTerminate, or the
// event thread would not learn of the end.
void TCustomPlayer::Announce(TPlayState state) {
    PlayState = state;
    TRingEntry e;
    if (OnState) {
        e.Kind = rkState;
        e.State = state;
        ring_.Post(e);
    } else if (state == psStop) {
        e.Kind = rkTerminate;
        ring_.Post(e);
    }
}

void TCustomPlayer::DeliverEvent(const TRingEntry& e) {
    // The entry is captured by value because the call may run on another thread. destroying_ and
    // the handlers are tested when it runs, not when it is queued.
    auto call = [this, e] {
        if (destroying_) return;
        if (e.Kind == rkPosition && OnPosition) OnPosition(this, e.Position);
        if (e.Kind == rkState && OnState) OnState(this, static_cast<TPlayState>(e.State));
    };
    if (TriggerEventInMainThread)
        RunInMainThread(call);
    else
        call();
}

void TCustomPlayer::EventThreadRun() {
    bool stop = false;
    while (!stop) {
        TRingEntry e;
        while (!stop && ring_.Take(e)) {
            if (e.Kind == rkPosition) {
                delivering_ = e;
                DeliverEvent(e);
            } else if (e.Kind == rkState) {
                delivering_ = e;
                DeliverEvent(e);
                // psStop is delivered first and then ends the thread; entries behind it stay in
                // the ring until the next PlayFile clears it.
                if (e.State == psStop) stop = true;
            } else if (e.Kind == rkTerminate) {
                stop = true;
            }
        }
        if (stop) break;
        // Terminated: what is already in the ring is still delivered.
        if (eventTerminated_ && !ring_.Signal().IsSet()) break;
        ring_.Signal().WaitFor(100);
    }
    eventThreadDone_ = true;
}

void TCustomPlayer::StopEventThread() {
    if (!eventThread_.joinable()) return;
    eventTerminated_ = true;
    ring_.Signal().Set();
    // The thread may be handing an event to this (main) thread.
    while (!eventThreadDone_) PumpWait(5);
    // join does not pump main-thread calls, so it comes only after the done flag shows that no
    // delivery is still waiting for this thread.
    eventThread_.join();
}

void TCustomPlayer::PlayThreadRun() {
    Announce(psPlay);
    {
        // Opened paused: the video thread may have said so before psPlay.
        std::lock_guard<std::recursive_mutex> g(loopLock_);
        TPlayback* pb = playback_;
        if (pb && pb->openPaused_ && pb->paused_ && pb->firstPictures_ == 0) Announce(psPause);
    }
    for (;;) {
        // The wait holds no loop lock, which lets control calls in between events. The playback
        // may therefore have been ended by WaitPlayThread in the meantime, hence the check after
        // locking.
        TLoopEvent ev = WaitLoopEvent();
        std::lock_guard<std::recursive_mutex> g(loopLock_);
        if (!playback_) break;
        bool go_on;
        try {
            go_on = HandleEvent(ev);
        } catch (const std::exception& e) {
            TFFLogger::Default().Log(this, llFatal,
                                     std::string("PlayThread Exception: ") + e.what());
            // An exception leaving a thread function would terminate the program; instead it ends
            // this playback, and psStop still follows.
            EndPlayback();
            go_on = false;
        }
        if (!go_on) break;
    }
    Announce(psStop);
    // Set after psStop is posted, so once WaitPlayThread returns the final state is already in the
    // ring.
    playThreadDone_.Set();
}

bool TCustomPlayer::HandleEvent(const TLoopEvent& ev) {
    TPlayback* pb = playback_;
    switch (ev.Code) {
        case evQuit:
        case evQuitSystem:
            EndPlayback();
            return false;
        case evAllocate:
            pb->AllocatePicture();
            break;
        case evRefresh:
            pb->RefreshTimer(true);
            // Cleared after the refresh has run, so the flag covers the event both while queued
            // and while being handled.
            pb->refreshPending_ = false;
            break;
        case evRelayout:
            pb->OpenVideoSurface(true);
            pb->DisplayCurrent();
            break;
        case evResize:
            pb->Resized(ev.Width, ev.Height);
            break;
        case evExpose:
            pb->PaintIfPaused();
            break;
        default:
            break;
    }
    return true;
}

// Needs no loop lock, so playback threads and the display can call it. Events are neither merged
// nor dropped, and without a running loop they stay queued until the next PlayFile.
void TCustomPlayer::PushLoopEvent(int code, int width, int height) {
    std::lock_guard<std::mutex> g(loopQueueLock_);
    TLoopEvent e;
    e.Code = code;
    e.Width = width;
    e.Height = height;
    loopQueue_.push_back(e);
    loopQueueCond_.notify_one();
}

TCustomPlayer::TLoopEvent TCustomPlayer::WaitLoopEvent() {
    std::unique_lock<std::mutex> l(loopQueueLock_);
    // The predicate handles spurious wakeups and events pushed before the wait began. There is no
    // timeout, so whoever ends a playback from outside must also push an event.
    loopQueueCond_.wait(l, [this] { return !loopQueue_.empty(); });
    TLoopEvent e = loopQueue_.front();
    loopQueue_.pop_front();
    return e;
}

void TCustomPlayer::DisplayResized(int width, int height) {
    PushLoopEvent(evResize, width, height);
}

void TCustomPlayer::DisplayExposed() { PushLoopEvent(evExpose); }

// Runs the handler directly on the calling thread, whatever TriggerEventInMainThread says. The
// picture is converted to a bitmap, handed over for drawing, and written back into the overlay
// only if update is still true; on an exception or a refusal the overlay keeps the original
// picture.
void TCustomPlayer::VideoHookCall(uint8_t* const srcData[4], const int srcLinesize[4],
                                  int srcFormat, TYuvPicture& overlay, double pts, int width,
                                  int height) {
    if (!hookBridge_) hookBridge_ = std::make_unique<TFrameBitmapBridge>(BitsPerPixel);
    if (!hookBridge_->FrameToBitmap(srcData, srcLinesize, static_cast<AVPixelFormat>(srcFormat),
                                    width, height)) {
        TFFLogger::Default().Log(this, llError, "Cannot initialize the toRGB conversion context");
        return;
    }
    TBitmap* bmp = hookBridge_->GetBitmap();
    bool update = true;
    int64_t us = std::llround(pts * 1000000);
    if (TPlayback* pb = playback_; pb && pb->startTime_ != AV_NOPTS_VALUE) us -= pb->startTime_;
    // An unset OnVideoHook also ends up here, since calling an empty std::function throws
    // std::bad_function_call.
    try {
        std::lock_guard<std::mutex> g(bmp->CanvasLock());
        OnVideoHook(this, bmp, us, update);
    } catch (const std::exception& e) {
        TFFLogger::Default().Log(this, llError,
                                 std::string("Error occurs OnVideoHook: ") + e.what());
        return;
    }
    if (!update) return;
    hookBridge_->CopyBitmapToPicture();
    overlay.Lock();
    bool ok = hookBridge_->BitmapToFrame(overlay.Planes(), overlay.Pitches(), AV_PIX_FMT_YUV420P,
                                         width, height);
    overlay.Unlock();
    if (!ok)
        TFFLogger::Default().Log(this, llError, "Cannot initialize the fromRGB conversion context");
}

void TCustomPlayer::AudioHookCall(int64_t pts, uint8_t* sample, int size, int sampleRate,
                                  int channels) {
    if (OnAudioHook) OnAudioHook(this, pts, sample, size, sampleRate, channels);
}

}  // namespace zv
