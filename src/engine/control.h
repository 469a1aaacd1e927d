// Running a task on its own worker thread (or inline), pausing, resuming and
// stopping it, the terminate notification, and the list of tasks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/task.h"

namespace zv {

// A manual-reset event.
class TManualResetEvent {
  public:
    explicit TManualResetEvent(bool signalled) : set_(signalled) {}
    void Set();
    void Reset();
    bool IsSet();
    // True when signalled within ms milliseconds.
    bool WaitFor(int ms);
    void Wait();

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_;  // guarded by m_
};

// Run state of one task shared by the main thread, the worker and the notifier.
struct TRunControl {
    enum TPhase : int { kIdle, kRunning, kTerminated };
    // StartRun (configuring thread) makes it running; the one terminate step
    // (worker, notifier, or StartRun when it cannot start) makes it terminated
    // in a single store, so a stop never sees an ended run as not terminated.
    // ResetTask makes it idle.
    std::atomic<int> phase{kIdle};
    // Written by the worker at the end of the run; cleared by StartRun and ResetTask.
    std::atomic<bool> finished{false};
    // Set with the message by the worker, by StartRun when it cannot start and by
    // the release of the files; cleared by ResetTask only.
    std::atomic<bool> error{false};
    void SetError(const std::string& msg);
    // Sets the error with msg unless a message is there already.
    void SetErrorUnlessSet(const std::string& msg);
    void ClearError();
    std::string ErrorMessage() const;
    // Written by the worker: where the output ends (µs, from the last report;
    // -1 before), and the first read error of an input other than its end.
    // Cleared by StartRun and ResetTask.
    std::atomic<int64_t> outputTime{-1};
    // Written with outputTime: how long one picture of the first video output
    // stream and one frame of the first audio output stream last (µs; -1
    // without such a stream or when unknown).
    std::atomic<int64_t> pictureTime{-1};
    std::atomic<int64_t> soundFrameTime{-1};
    // Written with outputTime: where the output's longest stream ends (µs, -1
    // before), the length a player shows.
    std::atomic<int64_t> outputEnd{-1};
    // Frames (pictures and chunks of sound) the run's decoders gave, counted
    // by the worker; however many outputs a stream feeds, it is decoded once.
    std::atomic<int64_t> framesDecoded{0};
    void SetInputError(const std::string& msg);
    std::string InputError() const;
    void ClearRunResults();

    TManualResetEvent runDone{true};
    TManualResetEvent terminateDone{true};
    TConvertThread* worker = nullptr;  // set while a threaded run is active; guarded by m
    // The pause gate: the worker waits here at packet and frame boundaries.
    std::mutex m;
    std::condition_variable cv;
    bool paused = false;  // guarded by m
    // Set by StopRun on the main thread, read by the worker between packets;
    // cleared by StartRun.
    std::atomic<bool> stop{false};

  private:
    mutable std::mutex textLock_;
    std::string errorMessage_;  // guarded by textLock_
    std::string inputError_;    // guarded by textLock_
};

// The worker: created not running, started once by Resume(); deletes itself
// when its body ends. Only the task's run state refers to it meanwhile.
class TConvertThread {
  public:
    TConvertThread(TCustomFFmpeg* task, int priority);
    // Starts the thread the first time; later calls resume a paused task.
    void Resume();
    bool Started() const { return started_; }
    int Priority() const { return priority_; }

  private:
    ~TConvertThread() = default;
    void Body();

    TCustomFFmpeg* task_;
    int priority_;
    bool started_ = false;  // main thread only
};

// Delivers a terminate notification on a thread of its own; frees itself.
class TDoTerminateThread {
  public:
    static void Start(TCustomFFmpeg* task);
};

// The tasks of an encoder component, owned by the list.
class TFFmpegList {
  public:
    TFFmpegList() = default;
    ~TFFmpegList();
    TFFmpegList(const TFFmpegList&) = delete;
    TFFmpegList& operator=(const TFFmpegList&) = delete;

    // Takes the task over.
    int Add(TFFmpeg* task);
    void Clear();
    void Delete(int index);
    TFFmpeg* Get(int index) const;
    int IndexOf(const TCustomFFmpeg* task) const;
    int Count() const;
    void PauseAll();
    void ResumeAll();
    void StopAll(bool wait);
    void SetPreviewOnAll(bool on);
    void SetPreviewBitmapOnAll(bool on);

  private:
    void Free(TFFmpeg* task);
    std::vector<TFFmpeg*> Snapshot() const;
    // Changed on the main thread only; task and notifier threads look tasks
    // up while it changes. lock_ is a leaf: never held while a task is freed
    // or called, since a task's end looks itself up here.
    mutable std::mutex lock_;
    std::vector<TFFmpeg*> items_;  // lock_
    // The tasks of items_, in its order; changed and read on the main thread
    // only. A task is freed here while it is still in items_.
    std::vector<std::unique_ptr<TFFmpeg>> owned_;
};

// The process-wide lock of every task's post-hook flags.
std::mutex& PostHookFlagsLock();

}  // namespace zv
