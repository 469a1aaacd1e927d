#include "encoder/encoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "encoder/chunked_task.h"
#include "encoder/task_limit.h"
#include "engine/engine_util.h"
#include "runtime/bitmap.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "runtime/text.h"

namespace zv {

namespace {

// Takes a lock that a worker may hold while it waits for the main thread:
// the main thread keeps serving those calls meanwhile.
void LockServingMainThread(std::recursive_mutex& m) {
    while (!m.try_lock()) {
        if (IsMainThread()) PumpMainThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void WaitServingMainThread(TManualResetEvent& e) {
    while (!e.WaitFor(10)) {
        if (IsMainThread()) PumpMainThread();
    }
}

}  // namespace

// One task's preview window. The worker makes and uses it; the main thread lets
// go of it when the preview is switched off. Neither holds the lock while the
// window works, as ShowPicture waits for the main thread.
struct TPreviewSlot {
    std::mutex m;
    bool wanted = false;                     // guarded by m
    std::shared_ptr<IPreviewWindow> window;  // guarded by m

    // Worker thread.
    bool Show(const TPreviewWindowFactory& factory, const std::string& fileName, TBitmap* bitmap,
              int frameNumber, int64_t pts) {
        std::shared_ptr<IPreviewWindow> w;
        {
            std::lock_guard lk(m);
            if (!wanted) return false;
            w = window;
        }
        if (!w) {
            std::shared_ptr<IPreviewWindow> made = factory ? factory(fileName) : nullptr;
            if (!made) return false;
            std::lock_guard lk(m);
            // Switched off while the window was made: it goes unused.
            if (!wanted) return false;
            window = made;
            w = std::move(made);
        }
        const bool open = w->ShowPicture(bitmap, frameNumber, pts);
        if (!open) {
            // Closed by the user: a later switch-on makes a new window.
            std::lock_guard lk(m);
            if (window == w) window.reset();
        }
        return open;
    }

    // Main thread.
    void SetWanted(bool on) {
        std::shared_ptr<IPreviewWindow> old;
        {
            std::lock_guard lk(m);
            wanted = on;
            if (!on) old = std::move(window);
        }
        // old goes here, outside the lock, unless the worker still shows in it.
    }
};

// Accounting shared with the notifier threads, which may outlive a call into
// the encoder by a little: they keep this alive, not the encoder.
struct TNotifierState {
    std::mutex m;
    std::condition_variable cv;
    int alive = 0;            // guarded by m
    int undelivered = 0;      // per-task notifications in flight; guarded by m
    bool destroying = false;  // guarded by m
};

// The encoder's own terminate notifier: frees itself, holds its own copy of
// the record. The final one first waits until every per-task one returned.
class TCustomEncoder::TDoTerminateThread {
  public:
    static void Start(TCustomEncoder* owner, std::shared_ptr<TNotifierState> state,
                      TTerminateEvent handler, TTerminateInfo info, bool waitForDelivery) {
        {
            std::lock_guard lk(state->m);
            ++state->alive;
            if (!waitForDelivery) ++state->undelivered;
        }
        std::thread([owner, state, handler = std::move(handler), info = std::move(info),
                     waitForDelivery] {
            bool call = true;
            if (waitForDelivery) {
                // Polled rather than signalled, as the per-task notifiers may
                // still be inside their handlers.
                for (;;) {
                    {
                        std::lock_guard lk(state->m);
                        if (state->undelivered == 0) break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            {
                std::lock_guard lk(state->m);
                call = !state->destroying;
            }
            try {
                if (call && handler) handler(owner, info);
            } catch (const std::exception& e) {
                // A failing handler must not take the process down, nor stay unsaid.
                EngineLog(owner, llError, std::string("OnTerminate: ") + e.what());
            } catch (...) {
                EngineLog(owner, llError, "OnTerminate: unknown exception");
            }
            std::lock_guard lk(state->m);
            if (!waitForDelivery) --state->undelivered;
            --state->alive;
            state->cv.notify_all();
        }).detach();
    }
};

// --- TCustomEncoder ---------------------------------------------------------------

TCustomEncoder::TCustomEncoder(TObject* owner)
    : TFFBaseComponent(owner), notifierState_(std::make_shared<TNotifierState>()) {}

TCustomEncoder::~TCustomEncoder() = default;

void TCustomEncoder::Busy(const char* operation) const {
    if (!working_) return;
    char buf[128];
    std::snprintf(buf, sizeof buf, "Cannot %s while working.", operation);
    throw EncoderBusyException(buf);
}

void TCustomEncoder::Deliver(const std::function<void()>& call) {
    if (triggerEventInMainThread_ && !IsMainThread())
        RunInMainThread(call);
    else
        call();
}

void TCustomEncoder::CallVideoHook(const TVideoHookEvent& handler, TCustomFFmpeg* task,
                                   TBitmap* bitmap, int frameNumber, int64_t pts, bool& update,
                                   bool& stopHook) {
    std::lock_guard lk(videoLock_);
    if (!handler) return;
    hookBuf_ = THookInfo{tasks_.IndexOf(task), bitmap, frameNumber, pts, update, stopHook};
    if (bitmap) {
        std::lock_guard canvas(bitmap->CanvasLock());
        handler(this, &hookBuf_);
    } else {
        handler(this, &hookBuf_);
    }
    update = hookBuf_.Update;
    stopHook = hookBuf_.StopHook;
}

void TCustomEncoder::DoVideoInputHook(TCustomFFmpeg* task, TBitmap* bitmap, int frameNumber,
                                      int64_t pts, bool& update, bool& stopHook) {
    CallVideoHook(OnVideoInputHook, task, bitmap, frameNumber, pts, update, stopHook);
}

void TCustomEncoder::DoVideoOutputHook(TCustomFFmpeg* task, TBitmap* bitmap, int frameNumber,
                                       int64_t pts, bool& update, bool& stopHook) {
    CallVideoHook(OnVideoOutputHook, task, bitmap, frameNumber, pts, update, stopHook);
}

void TCustomEncoder::DoPreviewBitmap(TCustomFFmpeg* task, TBitmap* bitmap, int frameNumber,
                                     int64_t pts) {
    std::lock_guard lk(previewLock_);
    if (!OnPreviewBitmap) return;
    previewBuf_ = TPreviewInfo{tasks_.IndexOf(task), bitmap, frameNumber, pts};
    Deliver([this] { OnPreviewBitmap(this, previewBuf_); });
}

void TCustomEncoder::DoProgress(TCustomFFmpeg* task, int fileIndex, int frame, int fps,
                                float quality, float bitrate, int64_t totalSize, int64_t time,
                                int64_t totalDuration) {
    std::lock_guard lk(progressLock_);
    if (!OnProgress) return;
    progressBuf_ = TProgressInfo{
        tasks_.IndexOf(task), fileIndex, frame, fps, quality, bitrate, totalSize, time,
        totalDuration};
    Deliver([this] { OnProgress(this, &progressBuf_); });
}

void TCustomEncoder::DoAudioHook(TCustomFFmpeg* task, uint8_t* samples, int64_t pts, int size,
                                 int sampleRate, int channels, int sampleFormat) {
    std::lock_guard lk(audioLock_);
    if (!OnAudioHook) return;
    OnAudioHook(this, tasks_.IndexOf(task), pts, samples, size, sampleRate, channels, sampleFormat);
}

void TCustomEncoder::CallTerminateHandler() {
    // A handler that raises must not skip the counting: the batch would
    // never end and the encoder would stay busy for good.
    try {
        OnTerminate(this, terminateBuf_);
    } catch (const std::exception& e) {
        EngineLog(this, llError, std::string("OnTerminate: ") + e.what());
    } catch (...) {
        EngineLog(this, llError, "OnTerminate: unknown exception");
    }
}

void TCustomEncoder::DoTerminate(TCustomFFmpeg* task) {
    std::lock_guard lk(terminateLock_);
    if (OnTerminate) {
        terminateBuf_.TaskIndex = tasks_.IndexOf(task);
        terminateBuf_.Finished = task->Finished();
        terminateBuf_.Exception = task->Error();
        terminateBuf_.ExceptionMsg = task->Error() ? task->ErrorMessage() : std::string();
        terminateBuf_.Batch = batch_;
        if (threaded_ || !working_)
            StartNotifier(terminateBuf_, false);
        else
            CallTerminateHandler();
    }
    // A pending task stopped before its turn: it never took a slot.
    const int index = tasks_.IndexOf(task);
    if (index >= nextIndex_ && index >= 0 && index < static_cast<int>(endedEarly_.size()) &&
        pendingCount_ > 0 && !endedEarly_[index]) {
        endedEarly_[index] = 1;
        ++earlyEnded_;
    }
    ++finishedCount_;
    if (pendingCount_ > 0 && threaded_) FillRunningSlots();
    // Also when the last pending tasks were ones passed over just now.
    if (pendingCount_ == 0 && finishedCount_ >= tasks_.Count()) FinalNotification();
}

void TCustomEncoder::FinalNotification() {
    // Threaded: the flag is set first, so that a handler that clears the
    // tasks from the main thread never finds the batch still running.
    // Inline: afterwards, so that a handler cannot free the task it runs in.
    bool viaThread = threaded_ || !working_;
    // Counted as a notifier before the flag lets a main-thread ClearTasks
    // through, so that ClearTasks waits for its delivery.
    struct TReservation {
        TNotifierState& state;
        bool held;
        TReservation(TNotifierState& s, bool hold) : state(s), held(hold) {
            std::lock_guard lk(state.m);
            if (held) ++state.alive;
        }
        ~TReservation() {
            std::lock_guard lk(state.m);
            if (held) --state.alive;
            state.cv.notify_all();
        }
    } reservation{*notifierState_, viaThread};
    if (viaThread) allTerminated_ = true;
    if (OnTerminate) {
        terminateBuf_ = TTerminateInfo{-1, true, false, {}, batch_};
        if (viaThread)
            StartNotifier(terminateBuf_, true);
        else
            CallTerminateHandler();
    }
    allTerminated_ = true;
}

void TCustomEncoder::StartNotifier(const TTerminateInfo& info, bool waitForDelivery) {
    TDoTerminateThread::Start(this, notifierState_, OnTerminate, info, waitForDelivery);
}

bool TCustomEncoder::StartNextTask() {
    if (pendingCount_ <= 0 || paused_) return false;
    --pendingCount_;
    const int index = nextIndex_;
    TFFmpeg* task = tasks_.Get(index);
    // Moved on first: a task that cannot start terminates inside StartRun and
    // its terminate handler starts the one after it.
    ++nextIndex_;
    if (!task) return true;
    if (index < static_cast<int>(endedEarly_.size()) && endedEarly_[index]) {
        // Stopped while it waited: already ended, it takes no slot.
        endedEarly_[index] = 0;
        --earlyEnded_;
        return true;
    }
    task->ProgressInterval = static_cast<int64_t>(progressInterval_.load()) * 1000;
    task->RunningTasks = std::max(runningTasks_, 1);
    task->AlternateRun = [chunks = chunks_.load()](TCustomFFmpeg& t) {
        return RunInChunks(static_cast<TFFmpeg&>(t), chunks);
    };
    // Told before it runs, so that the start comes before its progress and end.
    if (OnTaskStart) {
        try {
            OnTaskStart(this, index, batch_);
        } catch (const std::exception& e) {
            EngineLog(this, llError, std::string("OnTaskStart: ") + e.what());
        } catch (...) {
            EngineLog(this, llError, "OnTaskStart: unknown exception");
        }
    }
    TConvertThread* worker = task->StartRun(threaded_, threadPriority_.load());
    if (worker) {
        worker->Resume();
        if (index < static_cast<int>(held_.size()) && held_[index]) task->PauseRun();
    }
    return true;
}

void TCustomEncoder::FillRunningSlots() {
    // Every task started so far and not yet terminated is running; pending
    // tasks that were stopped before their turn are counted as ended but took
    // no slot.
    while (pendingCount_ > 0 && nextIndex_ - (finishedCount_ - earlyEnded_) < runningTasks_) {
        if (!StartNextTask()) break;
    }
}

void TCustomEncoder::WaitForTaskThreads() {
    // A worker or notifier that has delivered the last notification may still
    // be on its way out of the task: the task is freed only after it left.
    for (int i = 0; i < tasks_.Count(); ++i) {
        TFFmpeg* t = tasks_.Get(i);
        if (!t || !t->Control) continue;
        if (t->Terminated()) WaitServingMainThread(t->Control->runDone);
        WaitServingMainThread(t->Control->terminateDone);
    }
}

void TCustomEncoder::WaitForNotifiers() {
    if (IsMainThread()) WaitForNotifierThreads();
}

void TCustomEncoder::WaitForNotifierThreads() {
    std::shared_ptr<TNotifierState> state = notifierState_;
    std::unique_lock lk(state->m);
    while (state->alive > 0) {
        lk.unlock();
        if (IsMainThread()) PumpMainThread();
        lk.lock();
        state->cv.wait_for(lk, std::chrono::milliseconds(10));
    }
}

void TCustomEncoder::ClearHandlers() {
    auto clear = [](std::recursive_mutex& m, auto& handler) {
        LockServingMainThread(m);
        handler = nullptr;
        m.unlock();
    };
    clear(audioLock_, OnAudioHook);
    clear(videoLock_, OnVideoInputHook);
    clear(videoLock_, OnVideoOutputHook);
    clear(previewLock_, OnPreviewBitmap);
    clear(progressLock_, OnProgress);
    clear(terminateLock_, OnTerminate);
    clear(terminateLock_, OnTaskStart);
}

// --- TFFEncoder -----------------------------------------------------------------

TFFEncoder::TFFEncoder(TObject* owner) : TCustomEncoder(owner) {}

TFFEncoder::~TFFEncoder() {
    std::shared_ptr<TNotifierState> state = notifierState_;
    {
        std::lock_guard lk(state->m);
        state->destroying = true;
    }
    ClearHandlers();
    // A callback in progress finishes before the tasks go.
    for (std::recursive_mutex* m :
         {&audioLock_, &previewLock_, &progressLock_, &terminateLock_, &videoLock_}) {
        LockServingMainThread(*m);
        m->unlock();
    }
    {
        LockServingMainThread(terminateLock_);
        pendingCount_ = 0;
        terminateLock_.unlock();
    }
    WaitForTaskThreads();
    tasks_.Clear();
    WaitForNotifierThreads();
}

bool TFFEncoder::AVLibLoaded() const { return TFFLoader::Instance().AllLoaded(kEncoderLibs); }

bool TFFEncoder::LoadAVLib(const std::string& libraryDir) {
    TFFLoader& loader = TFFLoader::Instance();
    loader.SetLibraryPath(libraryDir);
    if (loader.LoadLibs(kEncoderLibs)) return true;
    lastErrMsg_ = loader.LastError();
    return false;
}

int TFFEncoder::AddTask(const std::string& fileName, const TInputOptions* options) {
    Busy("AddTask");
    TFFmpeg* task = nullptr;
    try {
        task = new TFFmpeg(this);
        task->ResetTask();
        task->ThreadCount = codecThreads_;
        task->SetVerbose(verbose_);
        task->SetPostHookFlags(static_cast<uint8_t>((preview_ ? 1 : 0) | (previewBitmap_ ? 2 : 0)));
        task->OnPreviewBitmap = [this](TCustomFFmpeg* t, TBitmap* b, int n, int64_t pts) {
            DoPreviewBitmap(t, b, n, pts);
        };
        if (previewWindowFactory_) {
            auto slot = std::make_shared<TPreviewSlot>();
            slot->wanted = preview_;
            std::erase_if(previewSlots_, [](const auto& s) { return s.expired(); });
            previewSlots_.push_back(slot);
            // The window goes with the task: after its worker has stopped.
            task->OnPreviewWindow = [slot, factory = previewWindowFactory_, fileName](
                                        TCustomFFmpeg*, TBitmap* b, int n, int64_t pts) {
                return slot->Show(factory, fileName, b, n, pts);
            };
        }
        if (options) {
            TInputOptions record = *options;
            if (record.FileName.empty()) record.FileName = fileName;
            size_t slot = task->InputFiles.size();
            task->InputOptions[slot] = record;
            ApplyInputOptions(*task, std::any_cast<const TInputOptions&>(task->InputOptions[slot]));
        }
        if (!task->AddInputFile(fileName)) {
            lastErrMsg_ = task->LastErrMsg();
            delete task;
            return -1;
        }
        // The engine attaches the new input's container to the task's probe.
        task->Decoders(static_cast<int>(task->InputFiles.size()) - 1);
        task->OnProgress = [this](TCustomFFmpeg* t, int file, int frame, int fps, float q, float br,
                                  int64_t size, int64_t time, int64_t total) {
            DoProgress(t, file, frame, fps, q, br, size, time, total);
        };
        task->OnTerminate = [this](TCustomFFmpeg* t) { DoTerminate(t); };
        return tasks_.Add(task);
    } catch (const std::exception& e) {
        lastErrMsg_ = e.what();
        delete task;
        return -1;
    }
}

TFFmpeg* TFFEncoder::TaskAt(int taskIndex) {
    TFFmpeg* task = tasks_.Get(taskIndex);
    if (!task) {
        lastErrMsg_ = Format("task index %d out of range", taskIndex);
    }
    return task;
}

bool TFFEncoder::AddTaskInput(int taskIndex, const std::string& fileName,
                              const TInputOptions* options) {
    Busy("AddTaskInput");
    TFFmpeg* task = TaskAt(taskIndex);
    if (!task) return false;
    if (!task->OutputFiles.empty()) {
        lastErrMsg_ = "inputs come before the outputs";
        return false;
    }
    try {
        size_t slot = task->InputFiles.size();
        if (static_cast<int>(slot) >= kMaxFiles) {
            lastErrMsg_ = Format("Too many input files (at most %d)", kMaxFiles);
            return false;
        }
        if (options) {
            TInputOptions record = *options;
            if (record.FileName.empty()) record.FileName = fileName;
            task->InputOptions[slot] = record;
            ApplyInputOptions(*task, std::any_cast<const TInputOptions&>(task->InputOptions[slot]));
        }
        if (!task->AddInputFile(fileName)) {
            lastErrMsg_ = task->LastErrMsg();
            task->InputOptions[slot] = std::any{};
            return false;
        }
        task->Decoders(static_cast<int>(task->InputFiles.size()) - 1);
        return true;
    } catch (const std::exception& e) {
        lastErrMsg_ = e.what();
        return false;
    }
}

bool TFFEncoder::SetOutputFile(int taskIndex, const std::string& fileName,
                               const TOutputOptions* options) {
    Busy("SetOutputFile");
    TFFmpeg* task = TaskAt(taskIndex);
    if (!task) return false;
    size_t slot = task->OutputFiles.size();
    if (static_cast<int>(slot) >= task->MaxOutputFiles) {
        lastErrMsg_ = Format("max output files %d reached", task->MaxOutputFiles);
        return false;
    }
    try {
        int result;
        if (options) {
            TOutputOptions record = *options;
            if (record.FileName.empty()) record.FileName = fileName;
            task->OutputOptions[slot] = record;
            const auto& stored = std::any_cast<const TOutputOptions&>(task->OutputOptions[slot]);
            TOutputSetup setup(stored);
            setup.BeforeOpen(*task);
            if (stored.AudioHook) {
                task->OnAudioHook = [this](TCustomFFmpeg* t, uint8_t* s, int64_t pts, int size,
                                           int rate, int channels, int fmt) {
                    DoAudioHook(t, s, pts, size, rate, channels, fmt);
                };
            }
            if (stored.VideoInputHook) {
                task->OnVideoInputHook = [this](TCustomFFmpeg* t, TBitmap* b, int n, int64_t pts,
                                                bool& update, bool& stop) {
                    DoVideoInputHook(t, b, n, pts, update, stop);
                };
            }
            if (stored.VideoOutputHook) {
                task->OnVideoOutputHook = [this](TCustomFFmpeg* t, TBitmap* b, int n, int64_t pts,
                                                 bool& update, bool& stop) {
                    DoVideoOutputHook(t, b, n, pts, update, stop);
                };
            }
            setup.ApplyHookBits(*task);
            result = task->AddOutputFile(fileName, stored.Join);
            if (result >= 0) setup.AfterOpen(*task);
        } else {
            task->OutputOptions[slot] = TOutputOptions{};
            result = task->AddOutputFile(fileName, false);
        }
        if (result < 0) {
            lastErrMsg_ = task->LastErrMsg();
            task->OutputOptions[slot] = TOutputOptions{};
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        lastErrMsg_ = e.what();
        return false;
    }
}

void TFFEncoder::RemoveTask(int taskIndex) {
    Busy("RemoveTask");
    tasks_.Delete(taskIndex);
}

void TFFEncoder::ClearTasks() {
    if (working_ && !allTerminated_) throw EncoderBusyException("Cannot ClearTasks while working.");
    // A notification delivered while this waits may clear again: once is enough.
    if (clearing_) return;
    clearing_ = true;
    struct TEndClearing {
        bool& flag;
        ~TEndClearing() { flag = false; }
    } endClearing{clearing_};
    WaitForTaskThreads();
    WaitForNotifiers();
    tasks_.Clear();
    lastErrMsg_.clear();
    std::lock_guard lk(terminateLock_);
    finishedCount_ = 0;
    nextIndex_ = -1;
    pendingCount_ = 0;
    endedEarly_.clear();
    earlyEnded_ = 0;
    held_.clear();
    allTerminated_ = false;
    threaded_ = false;
    paused_ = false;
    working_ = false;
}

void TFFEncoder::StartTask(int n) {
    Busy("StartTask");
    std::lock_guard lk(terminateLock_);
    finishedCount_ = 0;
    nextIndex_ = 0;
    pendingCount_ = tasks_.Count();
    endedEarly_.assign(tasks_.Count(), 0);
    earlyEnded_ = 0;
    held_.assign(tasks_.Count(), 0);
    allTerminated_ = false;
    threaded_ = n > 0;
    runningTasks_ = threaded_ ? std::min(n, pendingCount_) : 1;
    paused_ = false;
    ++batch_;
    working_ = true;
    if (pendingCount_ == 0) {
        // Nothing to run: the batch is over at once.
        FinalNotification();
        return;
    }
    if (threaded_) {
        FillRunningSlots();
        return;
    }
    while (pendingCount_ > 0) {
        if (!StartNextTask()) break;
    }
}

int TFFEncoder::AutoTaskLimit() const {
    int64_t largest = 0;
    for (int i = 0; i < tasks_.Count(); ++i) {
        if (const TFFmpeg* t = tasks_.Get(i)) largest = std::max(largest, LargestPicture(*t));
    }
    return AutoTaskCount(UsableProcessors(), AvailableMemory(), TaskMemoryEstimate(largest));
}

void TFFEncoder::PauseTask() {
    {
        // First, so that no task that ends meanwhile starts a successor.
        LockServingMainThread(terminateLock_);
        paused_ = true;
        terminateLock_.unlock();
    }
    tasks_.PauseAll();
}

void TFFEncoder::ResumeTask() {
    tasks_.ResumeAll();
    LockServingMainThread(terminateLock_);
    std::fill(held_.begin(), held_.end(), 0);
    const bool wasPaused = paused_.exchange(false);
    // Tasks that ended while the batch was paused left their slots free.
    if (wasPaused && working_ && threaded_ && !allTerminated_) FillRunningSlots();
    terminateLock_.unlock();
}

void TFFEncoder::PauseOne(int taskIndex) {
    TFFmpeg* task = tasks_.Get(taskIndex);
    if (!task || !working_) return;
    {
        // Under the lock that starts tasks: one starting now sees the hold.
        LockServingMainThread(terminateLock_);
        if (taskIndex < static_cast<int>(held_.size())) held_[taskIndex] = 1;
        terminateLock_.unlock();
    }
    task->PauseRun();
}

void TFFEncoder::ResumeOne(int taskIndex) {
    TFFmpeg* task = tasks_.Get(taskIndex);
    if (!task) return;
    {
        LockServingMainThread(terminateLock_);
        if (taskIndex < static_cast<int>(held_.size())) held_[taskIndex] = 0;
        terminateLock_.unlock();
    }
    task->ResumeRun();
}

bool TFFEncoder::TaskHeld(int taskIndex) {
    LockServingMainThread(terminateLock_);
    const bool held =
        taskIndex >= 0 && taskIndex < static_cast<int>(held_.size()) && held_[taskIndex];
    terminateLock_.unlock();
    return held;
}

void TFFEncoder::StopOne(int taskIndex) {
    TFFmpeg* task = tasks_.Get(taskIndex);
    if (!task || !working_) return;
    // A running task finishes its output and ends as stopped; a pending one
    // ends at once on a thread of its own (counted as it ends, see DoTerminate).
    task->StopOrTerminate(false);
}

void TFFEncoder::StopTask(bool wait) {
    {
        // Held only to settle the count: a terminate handler that is starting
        // a successor finishes that first.
        LockServingMainThread(terminateLock_);
        pendingCount_ = 0;
        terminateLock_.unlock();
    }
    if (!working_) return;
    // Every task hears the stop before any is waited for: they finish their
    // outputs side by side rather than one after another.
    tasks_.StopAll(false);
    if (!wait) return;
    for (int i = 0; i < tasks_.Count(); ++i) {
        TFFmpeg* t = tasks_.Get(i);
        if (!t || !t->Control) continue;
        std::shared_ptr<TRunControl> keep = t->Control;
        WaitServingMainThread(keep->runDone);
        WaitServingMainThread(keep->terminateDone);
    }
}

void TFFEncoder::SetPreview(bool on) {
    preview_ = on;
    // The slots first: a worker that sees the new flags finds its slot ready.
    for (const auto& s : previewSlots_) {
        if (std::shared_ptr<TPreviewSlot> slot = s.lock()) slot->SetWanted(on);
    }
    tasks_.SetPreviewOnAll(on);
}

void TFFEncoder::SetPreviewBitmap(bool on) {
    previewBitmap_ = on;
    tasks_.SetPreviewBitmapOnAll(on);
}

}  // namespace zv
