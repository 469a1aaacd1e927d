#include "engine/control.h"

#include <chrono>
#include <exception>

#include "engine/encoder_close.h"
#include "engine/engine_util.h"
#include "engine/transcode.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zv {

// --- events -----------------------------------------------------------------

void TManualResetEvent::Set() {
    {
        std::lock_guard lk(m_);
        set_ = true;
    }
    cv_.notify_all();
}

void TManualResetEvent::Reset() {
    std::lock_guard lk(m_);
    set_ = false;
}

bool TManualResetEvent::IsSet() {
    std::lock_guard lk(m_);
    return set_;
}

bool TManualResetEvent::WaitFor(int ms) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return set_; });
}

void TManualResetEvent::Wait() {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return set_; });
}

void TRunControl::SetError(const std::string& msg) {
    std::lock_guard lk(textLock_);
    errorMessage_ = msg;
    error = true;
}

void TRunControl::SetErrorUnlessSet(const std::string& msg) {
    std::lock_guard lk(textLock_);
    if (errorMessage_.empty()) errorMessage_ = msg;
    error = true;
}

void TRunControl::ClearError() {
    std::lock_guard lk(textLock_);
    errorMessage_.clear();
    error = false;
}

std::string TRunControl::ErrorMessage() const {
    std::lock_guard lk(textLock_);
    return errorMessage_;
}

void TRunControl::SetInputError(const std::string& msg) {
    std::lock_guard lk(textLock_);
    if (inputError_.empty()) inputError_ = msg;
}

std::string TRunControl::InputError() const {
    std::lock_guard lk(textLock_);
    return inputError_;
}

void TRunControl::ClearRunResults() {
    outputTime = -1;
    pictureTime = -1;
    soundFrameTime = -1;
    outputEnd = -1;
    framesDecoded = 0;
    std::lock_guard lk(textLock_);
    inputError_.clear();
}

std::mutex& PostHookFlagsLock() {
    static std::mutex lock;
    return lock;
}

namespace {

TRunControl& ControlOf(TCustomFFmpeg& task) {
    // Made with the task, before any worker or notifier exists.
    return *task.Control;
}

// Nice values for the priorities; raising above normal needs privileges and
// quietly stays normal without them.
int NiceFor(int priority) {
    switch (priority) {
        case tpIdle:
            return 19;
        case tpLowest:
            return 10;
        case tpLower:
            return 5;
        case tpHigher:
            return -5;
        case tpHighest:
            return -10;
        case tpTimeCritical:
            return -20;
        default:
            return 0;
    }
}

// One step of RunTask: exceptions become the task's error state.
template <typename F>
void Guarded(TCustomFFmpeg& task, F&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        EngineLog(&task, llQuiet, e.what());
        task.Control->SetError(e.what());
    }
}

// Called inside a catch block: logs what escaped a step that has no caller
// left to report to, so that it is seen rather than lost.
void LogEscaped(TCustomFFmpeg& task, const char* where) {
    try {
        throw;
    } catch (const std::exception& e) {
        EngineLog(&task, llError, std::string(where) + ": " + e.what());
    } catch (...) {
        EngineLog(&task, llError, std::string(where) + ": unknown exception");
    }
}

void FinishAfterForeignException(TCustomFFmpeg& task) {
    task.Control->SetErrorUnlessSet("Unknown exception");
    auto step = [&](auto&& f) {
        try {
            Guarded(task, f);
        } catch (...) {
            LogEscaped(task, "cleanup after an unknown exception");
        }
    };
    step([&] { task.CloseOpenCodecs(); });
    step([&] {
        task.ReleaseTask();
        task.ReleaseRunResources();
    });
    if (!task.Terminated()) step([&] { task.NotifyTerminate(); });
}

}  // namespace

// --- threads ----------------------------------------------------------------

TConvertThread::TConvertThread(TCustomFFmpeg* task, int priority)
    : task_(task), priority_(priority) {}

void TConvertThread::Resume() {
    if (!started_) {
        started_ = true;
        // The run-done event is reset here rather than in the body so that a
        // StopRun(wait) right after Resume() cannot miss the run.
        if (task_) ControlOf(*task_).runDone.Reset();
        std::thread([this] { Body(); }).detach();
        return;
    }
    if (task_) task_->ResumeRun();
}

void TConvertThread::Body() {
    if (priority_ != tpNormal) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), NiceFor(priority_));
    }
    if (task_) {
        std::shared_ptr<TRunControl> control = task_->Control;
        control->runDone.Reset();
        try {
            task_->RunTask();
        } catch (...) {
            // A foreign exception skipped the rest of the run: the task still
            // closes its codecs and files and terminates exactly once.
            FinishAfterForeignException(*task_);
        }
        control->runDone.Set();
    }
    delete this;
}

void TDoTerminateThread::Start(TCustomFFmpeg* task) {
    std::shared_ptr<TRunControl> control = task->Control;
    control->terminateDone.Reset();
    std::thread([task, control] {
        try {
            task->NotifyTerminate();
        } catch (...) {
            LogEscaped(*task, "terminate notification");
        }
        control->terminateDone.Set();
    }).detach();
}

// --- task operations --------------------------------------------------------

TConvertThread* TCustomFFmpeg::StartRun(bool threaded, int priority) {
    TRunControl& c = ControlOf(*this);
    if (c.phase != TRunControl::kIdle) return nullptr;
    const char* failure = nullptr;
    if (OutputFiles.empty())
        failure = "At least one output file must be specified";
    else if (InputFiles.empty())
        failure = "At least one input file must be specified";
    if (failure) {
        ReleaseTask();
        EngineLog(this, llQuiet, failure);
        c.SetError(failure);
        NotifyTerminate();
        return nullptr;
    }
    c.stop = false;
    c.finished = false;
    c.ClearRunResults();
    c.phase = TRunControl::kRunning;
    {
        std::lock_guard lk(c.m);
        c.paused = false;
    }
    if (!threaded) {
        RunTask();
        return nullptr;
    }
    // Reset here, not only when the worker begins: a task destroyed between
    // start and the worker's first step must still wait for that worker.
    c.runDone.Reset();
    auto* worker = new TConvertThread(this, priority);
    {
        std::lock_guard lk(c.m);
        c.worker = worker;
    }
    return worker;
}

void TCustomFFmpeg::RunTask() {
    Control->finished = false;
    Guarded(*this, [&] { RunTranscode(); });
    PauseGate();
    Guarded(*this, [&] { CloseOpenCodecs(); });
    Guarded(*this, [&] {
        ReleaseTask();
        ReleaseRunResources();
    });
    Guarded(*this, [&] { NotifyTerminate(); });
}

void TCustomFFmpeg::NotifyTerminate() {
    // One store ends the run: no reader sees it neither running nor terminated.
    Control->phase = TRunControl::kTerminated;
    {
        std::lock_guard lk(Control->m);
        Control->worker = nullptr;
        Control->paused = false;
    }
    if (OnTerminate) OnTerminate(this);
}

void TCustomFFmpeg::CloseOpenCodecs() {
    if (!EngineLibsLoaded()) return;
    std::lock_guard lk(CodecLock());
    // The run's records have already taken back their statistics input.
    for (AVCodecContext* enc : OpenEncoders) CloseEncoder(enc);
    OpenEncoders.clear();
    for (AVCodecContext* dec : OpenDecoders) ff::avcodec_close(dec);
    OpenDecoders.clear();
}

void TCustomFFmpeg::StopRun(bool wait) {
    TRunControl& c = *Control;
    c.stop = true;
    {
        std::lock_guard lk(c.m);
        if (!c.worker) return;
        c.paused = false;
    }
    c.cv.notify_all();
    std::shared_ptr<TRunControl> keep = Control;
    {
        // A worker that was created but never resumed would never end: start
        // it so that it sees the stop request and terminates (with or without
        // waiting). The worker clears c.worker under this lock before it frees itself.
        std::lock_guard lk(c.m);
        if (c.worker && !c.worker->Started()) c.worker->Resume();
    }
    if (!wait) return;
    while (!keep->runDone.WaitFor(20)) {
        if (IsMainThread()) PumpMainThread();
    }
}

void TCustomFFmpeg::StopOrTerminate(bool wait) {
    TRunControl& c = ControlOf(*this);
    int phase = c.phase.load();
    if (phase == TRunControl::kRunning) {
        StopRun(wait);
        return;
    }
    // Claimed in one step, so that neither a second call nor a run ending
    // meanwhile can start another notification.
    if (phase != TRunControl::kIdle ||
        !c.phase.compare_exchange_strong(phase, TRunControl::kTerminated))
        return;
    std::shared_ptr<TRunControl> keep = Control;
    TDoTerminateThread::Start(this);
    if (wait) {
        while (!keep->terminateDone.WaitFor(20)) {
            if (IsMainThread()) PumpMainThread();
        }
    }
}

void TCustomFFmpeg::PauseRun() {
    std::lock_guard lk(Control->m);
    // A created worker that was not resumed yet counts as suspended already:
    // its later Resume() starts the run instead of leaving it paused.
    if (Control->worker && Control->worker->Started()) Control->paused = true;
}

void TCustomFFmpeg::ResumeRun() {
    if (!Control) return;
    {
        std::lock_guard lk(Control->m);
        if (!Control->worker || !Control->paused) return;
        Control->paused = false;
    }
    Control->cv.notify_all();
}

bool TCustomFFmpeg::Paused() const {
    if (!Control) return false;
    std::lock_guard lk(Control->m);
    return Control->paused;
}

void TCustomFFmpeg::PauseGate() {
    // Cooperative pause: the worker stops only here, between packets and
    // frames, where it holds no lock (codec, logger or event locks), so a
    // paused task never blocks other tasks or the main thread.
    if (!Control) return;
    std::unique_lock lk(Control->m);
    Control->cv.wait(lk, [&] { return !Control->paused || Control->stop.load(); });
}

bool TCustomFFmpeg::StopWanted() const { return Control->stop.load(std::memory_order_relaxed); }

bool TCustomFFmpeg::Running() const { return Control->phase == TRunControl::kRunning; }
bool TCustomFFmpeg::Terminated() const { return Control->phase == TRunControl::kTerminated; }
bool TCustomFFmpeg::Finished() const { return Control->finished; }
bool TCustomFFmpeg::Error() const { return Control->error; }
std::string TCustomFFmpeg::ErrorMessage() const { return Control->ErrorMessage(); }
int64_t TCustomFFmpeg::OutputDuration() const { return Control->outputTime; }
int64_t TCustomFFmpeg::OutputPictureTime() const { return Control->pictureTime; }
int64_t TCustomFFmpeg::OutputSoundFrameTime() const { return Control->soundFrameTime; }
int64_t TCustomFFmpeg::OutputEnd() const { return Control->outputEnd; }
int64_t TCustomFFmpeg::DecodedFrames() const { return Control->framesDecoded; }
std::string TCustomFFmpeg::InputError() const { return Control->InputError(); }

void TCustomFFmpeg::SetPostHookFlags(uint8_t flags) {
    std::lock_guard lk(PostHookFlagsLock());
    // The preview window itself belongs to the owner behind OnPreviewWindow;
    // clearing bit 0 only stops showing frames in it.
    PostHookFlags = flags;
    PostHookFlagsChanged = true;
    ++PostHookFlagsSerial;
}

void TCustomFFmpeg::ChangePostHookFlags(uint8_t set, uint8_t clear) {
    std::lock_guard lk(PostHookFlagsLock());
    PostHookFlags = static_cast<uint8_t>((PostHookFlags | set) & ~clear);
    PostHookFlagsChanged = true;
    ++PostHookFlagsSerial;
}

void TCustomFFmpeg::RunTranscode() {
    if (AlternateRun && AlternateRun(*this)) return;
    TTranscoder run(*this);
    run.Run();
}

// --- list -------------------------------------------------------------------

TFFmpegList::~TFFmpegList() { Clear(); }

void TCustomFFmpeg::StopAndWait() {
    // A task is never freed under a running worker or a pending notifier.
    StopRun(true);
    if (std::shared_ptr<TRunControl> c = Control) {
        // The worker clears its pointer in the terminate notification but
        // still runs until it signals the end of its run.
        while (!c->runDone.WaitFor(20)) {
            if (IsMainThread()) PumpMainThread();
        }
        while (!c->terminateDone.WaitFor(20)) {
            if (IsMainThread()) PumpMainThread();
        }
    }
}

void TFFmpegList::Free(TFFmpeg* task) {
    // The destructors stop and wait first.
    for (auto& t : owned_)
        if (t.get() == task) t.reset();
}

int TFFmpegList::Add(TFFmpeg* task) {
    owned_.emplace_back(task);
    std::lock_guard lk(lock_);
    items_.push_back(task);
    return static_cast<int>(items_.size()) - 1;
}

std::vector<TFFmpeg*> TFFmpegList::Snapshot() const {
    std::lock_guard lk(lock_);
    return items_;
}

void TFFmpegList::Clear() {
    // Each task is freed while it is still listed: its end looks itself up.
    for (TFFmpeg* t : Snapshot()) Free(t);
    owned_.clear();
    std::lock_guard lk(lock_);
    items_.clear();
}

void TFFmpegList::Delete(int index) {
    TFFmpeg* task = Get(index);
    if (!task) return;
    Free(task);
    owned_.erase(owned_.begin() + index);
    std::lock_guard lk(lock_);
    items_.erase(items_.begin() + index);
}

TFFmpeg* TFFmpegList::Get(int index) const {
    std::lock_guard lk(lock_);
    if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
    return items_[index];
}

int TFFmpegList::IndexOf(const TCustomFFmpeg* task) const {
    std::lock_guard lk(lock_);
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i] == task) return static_cast<int>(i);
    }
    return -1;
}

int TFFmpegList::Count() const {
    std::lock_guard lk(lock_);
    return static_cast<int>(items_.size());
}

void TFFmpegList::PauseAll() {
    for (TFFmpeg* t : Snapshot()) t->PauseRun();
}

void TFFmpegList::ResumeAll() {
    for (TFFmpeg* t : Snapshot()) t->ResumeRun();
}

void TFFmpegList::StopAll(bool wait) {
    for (TFFmpeg* t : Snapshot()) t->StopOrTerminate(wait);
}

void TFFmpegList::SetPreviewOnAll(bool on) {
    for (TFFmpeg* t : Snapshot()) t->ChangePostHookFlags(on ? 1 : 0, on ? 0 : 1);
}

void TFFmpegList::SetPreviewBitmapOnAll(bool on) {
    for (TFFmpeg* t : Snapshot()) t->ChangePostHookFlags(on ? 2 : 0, on ? 0 : 2);
}

}  // namespace zv
