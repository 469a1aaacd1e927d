// The encoder component: a queue of engine tasks, one per source file, run a
// few at a time in list order, with their progress, hook and terminate
// callbacks serialised per kind of event and turned into one final
// notification after the last task.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "encoder/options.h"
#include "engine/control.h"
#include "engine/task.h"
#include "runtime/component.h"

namespace zv {

class TBitmap;
struct TNotifierState;
struct TPreviewSlot;

// Misuse of a busy encoder ("Cannot %s while working."); reaches the caller.
class EncoderBusyException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct TProgressInfo {
    int32_t TaskIndex = 0;
    int32_t FileIndex = 0;
    int32_t FrameNumber = 0;
    int32_t FPS = 0;
    float Quality = 0;
    float BitRate = 0;
    int64_t TotalSize = 0;
    int64_t CurrentDuration = 0;
    int64_t TotalDuration = 0;
};

struct THookInfo {
    int32_t TaskIndex = 0;
    TBitmap* Bitmap = nullptr;
    int32_t FrameNumber = 0;
    int64_t PTS = 0;
    bool Update = true;
    bool StopHook = false;
};

struct TPreviewInfo {
    int32_t TaskIndex = 0;
    TBitmap* Bitmap = nullptr;
    int32_t FrameNumber = 0;
    int64_t PTS = 0;
};

struct TTerminateInfo {
    int32_t TaskIndex = 0;
    bool Finished = false;
    bool Exception = false;
    std::string ExceptionMsg;
    // The StartTask call the notification belongs to (see TFFEncoder::Batch).
    int32_t Batch = 0;
};

// The window that shows one task's output pictures while Preview is on. The
// encoder makes one per task on the task's first preview picture, through the
// factory the application sets (the core has no windows of its own), and
// gives the factory the task's input file, for the window to name.
// ShowPicture is called on the task's worker thread and returns false once the
// user has closed the window; the task then sends no more pictures. The object
// is destroyed on the worker or on the main thread, whichever lets go last.
class IPreviewWindow {
  public:
    virtual ~IPreviewWindow() = default;
    virtual bool ShowPicture(TBitmap* bitmap, int frameNumber, int64_t time) = 0;
};
using TPreviewWindowFactory =
    std::function<std::unique_ptr<IPreviewWindow>(const std::string& fileName)>;

using TSampleFormat = int;
using TAudioHookEvent =
    std::function<void(TObject* sender, int taskIndex, int64_t pts, uint8_t* sample, int size,
                       int sampleRate, int channels, TSampleFormat sampleFormat)>;
using TVideoHookEvent = std::function<void(TObject* sender, THookInfo* info)>;
using TPreviewBitmapEvent = std::function<void(TObject* sender, const TPreviewInfo& info)>;
using TProgressEvent = std::function<void(TObject* sender, TProgressInfo* info)>;
using TTerminateEvent = std::function<void(TObject* sender, const TTerminateInfo& info)>;
// A task of the batch numbered batch leaves the queue and starts.
using TTaskStartEvent = std::function<void(TObject* sender, int taskIndex, int batch)>;

// All state and the five forwarders the engine tasks call.
class TCustomEncoder : public TFFBaseComponent {
  public:
    explicit TCustomEncoder(TObject* owner = nullptr);
    ~TCustomEncoder() override;
    TCustomEncoder(const TCustomEncoder&) = delete;
    TCustomEncoder& operator=(const TCustomEncoder&) = delete;

    const std::string& LastErrMsg() const { return lastErrMsg_; }
    int TaskCount() const { return tasks_.Count(); }
    // The engine task at index (for inspection); null when out of range.
    TFFmpeg* Task(int index) const { return tasks_.Get(index); }
    bool Working() const { return working_; }
    // Numbers the StartTask calls: the batch that runs now or ran last.
    int Batch() const { return batch_; }
    bool AllTerminated() const { return allTerminated_; }

    // Events; set them while idle.
    TAudioHookEvent OnAudioHook;
    TVideoHookEvent OnVideoInputHook;
    TVideoHookEvent OnVideoOutputHook;
    TPreviewBitmapEvent OnPreviewBitmap;
    TProgressEvent OnProgress;
    TTerminateEvent OnTerminate;
    // On the thread that starts the task (the caller of StartTask, or the one
    // that ran the task before it) with the terminate lock held, before the
    // task runs: copy and post, never wait.
    TTaskStartEvent OnTaskStart;

  protected:
    virtual void DoVideoInputHook(TCustomFFmpeg* task, TBitmap* bitmap, int frameNumber,
                                  int64_t pts, bool& update, bool& stopHook);
    virtual void DoVideoOutputHook(TCustomFFmpeg* task, TBitmap* bitmap, int frameNumber,
                                   int64_t pts, bool& update, bool& stopHook);
    virtual void DoPreviewBitmap(TCustomFFmpeg* task, TBitmap* bitmap, int frameNumber,
                                 int64_t pts);
    virtual void DoProgress(TCustomFFmpeg* task, int fileIndex, int frame, int fps, float quality,
                            float bitrate, int64_t totalSize, int64_t time, int64_t totalDuration);
    virtual void DoTerminate(TCustomFFmpeg* task);
    void DoAudioHook(TCustomFFmpeg* task, uint8_t* samples, int64_t pts, int size, int sampleRate,
                     int channels, int sampleFormat);

    // Under the video lock and the bitmap's canvas lock (handler is read
    // under the video lock, where ClearHandlers changes it).
    void CallVideoHook(const TVideoHookEvent& handler, TCustomFFmpeg* task, TBitmap* bitmap,
                       int frameNumber, int64_t pts, bool& update, bool& stopHook);
    // Start the next pending task; called with the terminate lock held.
    // False when none was started (none pending, or the batch is paused).
    bool StartNextTask();
    // Threaded: starts pending tasks until as many run as the batch allows,
    // unless it is paused. Called with the terminate lock held.
    void FillRunningSlots();
    void FinalNotification();
    // Inline delivery of the terminate buffer; the handler's exception is logged.
    void CallTerminateHandler();
    void StartNotifier(const TTerminateInfo& info, bool waitForDelivery);
    // Runs a handler on the main thread when asked to; the worker waits for it.
    void Deliver(const std::function<void()>& call);
    void Busy(const char* operation) const;
    void ClearHandlers();
    void WaitForTaskThreads();
    // Main thread: until every notifier has delivered, serving main-thread calls.
    void WaitForNotifiers();
    // Any thread: the same wait, serving main-thread calls when on the main thread.
    void WaitForNotifierThreads();

    std::string lastErrMsg_;  // main thread
    TFFmpegList tasks_;

    // Main thread only (read where tasks are added and by the setters).
    bool preview_ = false;
    bool previewBitmap_ = false;
    TPreviewWindowFactory previewWindowFactory_;
    // The preview windows of the tasks (main thread); each task owns its slot.
    std::vector<std::weak_ptr<TPreviewSlot>> previewSlots_;
    // Set on the main thread, read where a task starts: on a notifier thread
    // when a task's end starts the next one.
    std::atomic<int> progressInterval_{500};
    std::atomic<int> threadPriority_{tpNormal};
    std::atomic<int> chunks_{0};  // see chunked_task.h
    // Set on the main thread, read by the workers as they deliver an event.
    std::atomic<bool> triggerEventInMainThread_{true};
    // Main thread only: read as a task is added.
    int verbose_ = 1;
    int codecThreads_ = 0;

    // Run state; the counters are guarded by terminateLock_ once a batch runs.
    int finishedCount_ = 0;
    int nextIndex_ = -1;
    int pendingCount_ = 0;
    int runningTasks_ = 1;  // of the batch at the same time
    // Per task of the batch, guarded by terminateLock_: a pending task that
    // ended (stopped) before its turn, passed over when its turn comes, and
    // how many such tasks are still ahead; a task held by PauseOne, which
    // starts paused when its turn comes.
    std::vector<char> endedEarly_;
    int earlyEnded_ = 0;
    std::vector<char> held_;
    // Set by PauseTask: no pending task starts until ResumeTask. Written
    // under terminateLock_; atomic for TasksPaused.
    std::atomic<bool> paused_{false};
    std::atomic<bool> allTerminated_{false};
    bool threaded_ = false;  // guarded by terminateLock_
    std::atomic<bool> working_{false};
    std::atomic<int> batch_{0};
    bool clearing_ = false;  // main thread: inside ClearTasks

    // One lock per kind of event, each guarding its payload buffer. None is
    // taken while another is held, except that a terminate handler may start
    // the next task (which may terminate at once, re-entering the lock).
    std::recursive_mutex audioLock_;
    std::recursive_mutex previewLock_;
    std::recursive_mutex progressLock_;
    std::recursive_mutex terminateLock_;
    std::recursive_mutex videoLock_;
    TProgressInfo progressBuf_;    // guarded by progressLock_
    TPreviewInfo previewBuf_;      // guarded by previewLock_
    THookInfo hookBuf_;            // guarded by videoLock_
    TTerminateInfo terminateBuf_;  // guarded by terminateLock_

    // Shared with the notifier threads; the destructor waits for them.
    std::shared_ptr<TNotifierState> notifierState_;

    class TDoTerminateThread;
    friend class TDoTerminateThread;
};

class TFFEncoder : public TCustomEncoder {
  public:
    explicit TFFEncoder(TObject* owner = nullptr);
    ~TFFEncoder() override;

    bool AVLibLoaded() const;
    bool LoadAVLib(const std::string& libraryDir);

    // Returns the new task's index, or -1 with LastErrMsg set.
    int AddTask(const std::string& fileName, const TInputOptions* options = nullptr);
    bool SetOutputFile(int taskIndex, const std::string& fileName,
                       const TOutputOptions* options = nullptr);
    // A further input of the task (before its outputs), set up as AddTask
    // sets up the first: the inputs a joined output plays one after another.
    // False with LastErrMsg set; the task keeps its other inputs.
    bool AddTaskInput(int taskIndex, const std::string& fileName,
                      const TInputOptions* options = nullptr);
    void RemoveTask(int taskIndex);
    // On the main thread also waits, serving main-thread calls, until every
    // terminate notification of the batch has been delivered, so none of it
    // reaches the next batch. A terminate handler that clears the tasks must
    // not wait for the main thread (post to it instead).
    void ClearTasks();
    // n > 0: at most n tasks at a time on worker threads, in list order, each
    // ending task starting the next; n <= 0: one after another inside the call.
    void StartTask(int n);
    // How many tasks at a time this machine serves for the tasks in the list
    // (processors and available memory, see task_limit.h); at least 1.
    int AutoTaskLimit() const;
    // Pauses the running tasks and holds the pending ones: a paused batch
    // starts no further task until it is resumed.
    void PauseTask();
    // Resumes the paused tasks and starts pending ones up to the limit.
    void ResumeTask();
    bool TasksPaused() const { return paused_; }
    // One task of the running batch, the others going on. PauseOne pauses a
    // running task, or holds a pending one (it starts paused when its turn
    // comes, keeping its place); ResumeOne lets it go on. StopOne asks the
    // task to stop without waiting; a pending one ends as stopped at once
    // and its turn is passed over. The batch ends when every task has.
    void PauseOne(int taskIndex);
    void ResumeOne(int taskIndex);
    void StopOne(int taskIndex);
    // Whether PauseOne holds the task.
    bool TaskHeld(int taskIndex);
    // Starts no pending task any more and asks every task to stop at once
    // (a pending one ends as stopped without running); with wait, then waits
    // for all of them.
    void StopTask(bool wait);

    bool Preview() const { return preview_; }
    // Switching it off also closes the preview windows of running tasks;
    // switching it on again opens new ones.
    void SetPreview(bool on);
    // Makes the preview window of each task added afterwards; none: the
    // tasks show no preview.
    void SetPreviewWindowFactory(TPreviewWindowFactory factory) {
        previewWindowFactory_ = std::move(factory);
    }
    bool PreviewBitmap() const { return previewBitmap_; }
    void SetPreviewBitmap(bool on);
    int ProgressInterval() const { return progressInterval_; }
    void SetProgressInterval(int ms) { progressInterval_ = ms <= 100 ? 100 : ms; }
    int ThreadPriority() const { return threadPriority_; }
    void SetThreadPriority(int p) { threadPriority_ = p; }
    bool TriggerEventInMainThread() const { return triggerEventInMainThread_; }
    void SetTriggerEventInMainThread(bool on) { triggerEventInMainThread_ = on; }
    int Verbose() const { return verbose_; }
    void SetVerbose(int v) { verbose_ = v; }
    // Codec threads of every new task; 0 lets the libraries choose.
    int CodecThreads() const { return codecThreads_; }
    void SetCodecThreads(int n) { codecThreads_ = n < 0 ? 0 : n; }
    // Chunks of every task started afterwards (chunked_task.h): 0 lets the
    // machine decide, 1 keeps one piece, n > 1 asks for n.
    int Chunks() const { return chunks_; }
    void SetChunks(int n) { chunks_ = n < 0 ? 0 : n; }
    static const char* Version() { return "3.5"; }

  private:
    // The task at taskIndex; null with LastErrMsg set when there is none.
    TFFmpeg* TaskAt(int taskIndex);
};

}  // namespace zv
