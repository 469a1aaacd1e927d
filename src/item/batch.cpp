#include "item/batch.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "encoder/encoder.h"
#include "item/media_item.h"
#include "profiles/data_adapter.h"
#include "profiles/pftools.h"
#include "runtime/bitmap.h"
#include "runtime/main_thread.h"

namespace zv {

// Shared with the calls posted by notifier threads: a call that runs after
// the batch went finds it no longer alive.
struct TConvertBatch::TAlive {
    bool Alive = true;  // main thread only
};

namespace {

std::string JoinLines(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "\n" + b;
}

}  // namespace

TConvertBatch::TConvertBatch(TFFEncoder& encoder, TPfDataAdapter* adapter)
    : encoder_(encoder), adapter_(adapter), alive_(std::make_shared<TAlive>()) {
    encoder_.OnProgress = [this](TObject*, TProgressInfo* p) {
        if (p) HandleProgress(*p);
    };
    // On a notifier thread: copied and posted, acted on by the main thread.
    std::weak_ptr<TAlive> weak = alive_;
    encoder_.OnTerminate = [this, weak](TObject*, const TTerminateInfo& info) {
        PostToMainThread([this, weak, info] {
            std::shared_ptr<TAlive> alive = weak.lock();
            if (alive && alive->Alive) HandleTerminate(info);
        });
    };
    // On the thread that starts the task, under the encoder's terminate
    // lock (on the main thread inside StartTask): posted, never waited for.
    encoder_.OnTaskStart = [this, weak](TObject*, int taskIndex, int batch) {
        PostToMainThread([this, weak, taskIndex, batch] {
            std::shared_ptr<TAlive> alive = weak.lock();
            if (alive && alive->Alive) HandleTaskStart(taskIndex, batch);
        });
    };
    // On the workers, under the encoder's video lock and the canvas lock;
    // the entries do not change while the batch runs.
    encoder_.OnVideoOutputHook = [this](TObject*, THookInfo* info) {
        TBatchEntry* e = EntryOfTask(info->TaskIndex);
        if (!e || !e->Drawer || !info->Bitmap) {
            info->Update = false;
            return;
        }
        info->Update = e->Drawer->Draw(*info->Bitmap);
    };
}

TConvertBatch::~TConvertBatch() {
    if (converting_) Stop();
    alive_->Alive = false;
    if (!encoder_.Working() || encoder_.AllTerminated()) ClearEncoder();
    encoder_.OnProgress = nullptr;
    encoder_.OnTerminate = nullptr;
    encoder_.OnTaskStart = nullptr;
    encoder_.OnVideoOutputHook = nullptr;
}

void TConvertBatch::SetWatermarkDrawerFactory(TWatermarkDrawerFactory factory) {
    drawerFactory_ = std::move(factory);
}

void TConvertBatch::Log(const std::string& line) {
    if (adapter_) adapter_->AppendLog(line);
}

bool TConvertBatch::Add(TMediaItem& item) {
    lastError_.clear();
    if (converting_) {
        lastError_ = "the batch is converting";
        return false;
    }
    if (!item.Info().Profile) {
        lastError_ = "no profile chosen";
        return false;
    }
    // One task: every source of the item in, every profile's output out.
    std::vector<TOutputOptions> outs = item.AllOutputOptions();
    std::vector<TInputOptions> ins = item.AllInputOptions();
    for (TInputOptions& in : ins) in.ExtOptions = JoinLines(in.ExtOptions, ExtraInputOptions);
    for (TOutputOptions& out : outs) out.ExtOptions = JoinLines(out.ExtOptions, ExtraOutputOptions);
    int t = encoder_.AddTask(ins[0].FileName, &ins[0]);
    for (size_t i = 1; t >= 0 && i < ins.size(); ++i) {
        if (!encoder_.AddTaskInput(t, ins[i].FileName, &ins[i])) {
            lastError_ = encoder_.LastErrMsg();
            encoder_.RemoveTask(t);
            t = -1;
        }
    }
    if (t < 0) {
        if (lastError_.empty()) lastError_ = encoder_.LastErrMsg();
        Log("");
        Log("***文件打开失败: " + lastError_);
        Log("");
        return false;
    }
    for (const TOutputOptions& out : outs) {
        if (!encoder_.SetOutputFile(t, out.FileName, &out)) {
            lastError_ = encoder_.LastErrMsg();
            encoder_.RemoveTask(t);
            Log("");
            Log("***不能进行转换, 错误: " + lastError_);
            Log("");
            return false;
        }
    }
    auto entry = std::make_unique<TBatchEntry>();
    entry->Item = &item;
    entry->TaskIndex = t;
    entry->OutputFile = outs[0].FileName;
    for (const TOutputOptions& out : outs) entry->OutputFiles.push_back(out.FileName);
    const TWarterMarkEft* wm = item.Info().Watermark.get();
    if (drawerFactory_ && wm && wm->Enabled && !wm->Text.empty())
        entry->Drawer = drawerFactory_(*wm);
    entries_.push_back(std::move(entry));
    return true;
}

int TConvertBatch::AddAll(const std::vector<TMediaItem*>& items) {
    int added = 0;
    for (TMediaItem* item : items)
        if (item && Add(*item)) ++added;
    return added;
}

TStartResult TConvertBatch::Start() {
    if (converting_ || (encoder_.Working() && !encoder_.AllTerminated()))
        return TStartResult::EncoderBusy;
    // The last batch is over but its tasks were not cleared yet.
    if (encoder_.Working()) ClearEncoder();
    if (entries_.empty()) return TStartResult::NothingToStart;
    // Every item waits until its task starts; the first ones start inside
    // StartTask.
    for (auto& e : entries_) {
        e->Item->SetState(isWaiting);
        e->Percent = 0;
        e->Started = false;
        e->Held = false;
        e->StopAsked = false;
        e->End = TItemEnd::Running;
    }
    converting_ = true;
    stopping_ = false;
    paused_ = false;
    const int count = static_cast<int>(entries_.size());
    runningLimit_ = std::clamp(Jobs > 0 ? Jobs : encoder_.AutoTaskLimit(), 1, count);
    encoder_.SetThreadPriority(tpNormal);
    // The starts inside StartTask are handled at once and carry its number.
    batchNumber_ = encoder_.Batch() + 1;
    encoder_.StartTask(runningLimit_);
    batchNumber_ = encoder_.Batch();
    return TStartResult::Started;
}

void TConvertBatch::Pause() {
    if (!converting_) return;
    paused_ = true;
    encoder_.PauseTask();
    for (auto& e : entries_)
        if (e->End == TItemEnd::Running) e->Item->SetState(isPaused);
}

void TConvertBatch::Resume() {
    if (!converting_) return;
    paused_ = false;
    // The rows first: tasks this starts report their start afterwards. Items
    // paused on their own go on too.
    for (auto& e : entries_) {
        if (e->End != TItemEnd::Running || e->StopAsked) continue;
        e->Held = false;
        e->Item->SetState(e->Started ? isResumed : isWaiting);
    }
    encoder_.ResumeTask();
}

TBatchEntry* TConvertBatch::EntryOf(const TMediaItem& item) const {
    for (const auto& e : entries_)
        if (e->Item == &item) return e.get();
    return nullptr;
}

bool TConvertBatch::PauseItem(const TMediaItem& item) {
    TBatchEntry* e = converting_ && !stopping_ ? EntryOf(item) : nullptr;
    if (!e || e->End != TItemEnd::Running || e->StopAsked) return false;
    e->Held = true;
    encoder_.PauseOne(e->TaskIndex);
    e->Item->SetState(isPaused);
    return true;
}

bool TConvertBatch::ResumeItem(const TMediaItem& item) {
    TBatchEntry* e = converting_ && !stopping_ ? EntryOf(item) : nullptr;
    if (!e || e->End != TItemEnd::Running || e->StopAsked) return false;
    e->Held = false;
    // The row first: a task this lets start reports its start afterwards.
    e->Item->SetState(e->Started ? isResumed : paused_ ? isPaused : isWaiting);
    encoder_.ResumeOne(e->TaskIndex);
    return true;
}

bool TConvertBatch::StopItem(const TMediaItem& item) {
    TBatchEntry* e = converting_ && !stopping_ ? EntryOf(item) : nullptr;
    if (!e || e->End != TItemEnd::Running || e->StopAsked) return false;
    e->StopAsked = true;
    // Shows 正在终止... until its end arrives (at once for a waiting one).
    e->Item->MarkTerminating();
    e->Item->SetState(isStopping);
    encoder_.StopOne(e->TaskIndex);
    return true;
}

void TConvertBatch::HandleTaskStart(int taskIndex, int batch) {
    if (batch != batchNumber_ || !converting_) return;
    TBatchEntry* e = EntryOfTask(taskIndex);
    if (!e || e->End != TItemEnd::Running || e->Started) return;
    e->Started = true;
    if (stopping_ || e->StopAsked) return;
    e->Item->SetState(isConverting, 0);
    // Started just before a pause reached the encoder, or held on its own:
    // paused while it waits to be continued.
    if (paused_ || e->Held) e->Item->SetState(isPaused);
    if (OnItemProgress) OnItemProgress(*e);
}

void TConvertBatch::Stop() {
    if (!converting_) return;
    stopping_ = true;
    for (auto& e : entries_)
        if (e->End == TItemEnd::Running) e->Item->MarkTerminating();
    encoder_.StopTask(true);
    for (auto& e : entries_)
        if (e->End == TItemEnd::Running) e->Item->SetState(isStopped);
    // The terminate notifications of the stopped tasks are delivered while
    // the tasks are cleared; the final one ends the batch.
    if (encoder_.AllTerminated()) ClearEncoder();
}

void TConvertBatch::Clear() {
    if (converting_) return;
    entries_.clear();
    ClearEncoder();
}

bool TConvertBatch::Forget(const TMediaItem& item) {
    if (converting_) return false;
    std::erase_if(entries_,
                  [&](const std::unique_ptr<TBatchEntry>& e) { return e->Item == &item; });
    return true;
}

void TConvertBatch::ClearEncoder() {
    if (clearing_) return;
    clearing_ = true;
    encoder_.ClearTasks();
    clearing_ = false;
    if (overPending_) {
        overPending_ = false;
        if (OnBatchOver) OnBatchOver();
    }
}

TBatchEntry* TConvertBatch::EntryOfTask(int taskIndex) const {
    for (const auto& e : entries_)
        if (e->TaskIndex == taskIndex) return e.get();
    return nullptr;
}

void TConvertBatch::HandleProgress(const TProgressInfo& info) {
    TBatchEntry* e = EntryOfTask(info.TaskIndex);
    if (!e || e->End != TItemEnd::Running) return;
    // Reports come only from a started task (its start may still be queued).
    e->Started = true;
    e->Fps = info.FPS;
    if (info.FileIndex == -1) e->OutputDuration = info.CurrentDuration;
    e->CurrentDuration = info.CurrentDuration;
    e->TotalDuration = info.TotalDuration;
    if (info.TotalDuration > 0) {
        e->Item->ShowProgress(info.CurrentDuration, info.TotalDuration);
        const int percent = ProgressPercent(info.CurrentDuration, info.TotalDuration);
        if (percent > e->Percent) e->Percent = percent;
    }
    if (OnItemProgress) OnItemProgress(*e);
}

void TConvertBatch::EndEntry(TBatchEntry& e, const TTerminateInfo& info) {
    if (info.Exception) {
        e.End = TItemEnd::Failed;
        e.ErrorMsg = info.ExceptionMsg.empty() ? "the conversion failed" : info.ExceptionMsg;
        e.Item->ShowFailed(e.ErrorMsg);
        e.Item->AppendLog("***" + e.Item->Info().SourceName + ": 转换失败: " + e.ErrorMsg);
        // A partial output of a failed task does not play: it goes, and the
        // log says so, or says where it is left when it cannot go.
        // Under its final name only when written there directly: a file found
        // there after a run under a temporary name belongs to someone else.
        for (const std::string& file : e.OutputFiles) {
            std::error_code ec;
            if (!e.WritesPartials && !file.empty() && std::filesystem::remove(file, ec)) {
                e.OutputRemoved = true;
                e.Item->AppendLog("***转换失败, 已删除不完整的输出文件: " + file);
            }
        }
        RemovePartials(e, "***转换失败, 已删除不完整的输出文件: ");
        if (!e.PartialLeft.empty())
            e.Item->AppendLog("***转换失败, 不完整的输出文件无法删除, 留在: " + e.PartialLeft);
    } else if (info.Finished) {
        e.End = TItemEnd::Finished;
        e.Percent = 100;
        e.Item->SetState(isFinished);
        CheckLength(e);
    } else {
        e.End = TItemEnd::Stopped;
        e.Item->SetState(isStopped);
        // Stopped before anything was written: a file without media is no
        // output to keep. The task removes one with a header and no packet
        // itself; then nothing is left under the name either.
        for (const std::string& file : e.OutputFiles) {
            std::error_code ec;
            if (e.OutputDuration <= 0 && !file.empty() &&
                (std::filesystem::remove(file, ec) ||
                 (!ec && !std::filesystem::exists(file, ec) && !ec)))
                e.OutputRemoved = true;
        }
        // Stopped before its output was finalised: what it wrote is no file.
        RemovePartials(e, nullptr);
        if (!e.PartialLeft.empty())
            e.Item->AppendLog("***不完整的输出文件无法删除, 留在: " + e.PartialLeft);
    }
}

void TConvertBatch::RemovePartials(TBatchEntry& e, const char* removedLine) {
    for (const std::string& partial : e.Partials) {
        std::error_code ec;
        if (std::filesystem::remove(partial, ec)) {
            e.OutputRemoved = true;
            if (removedLine) e.Item->AppendLog(removedLine + partial);
        } else if (ec && e.PartialLeft.empty()) {
            e.PartialLeft = partial;
        }
    }
}

int64_t LengthSlack(int64_t expected, int64_t pictureTime, int64_t soundFrameTime) {
    // A shortfall is said once it is more than a few pictures' worth or a few
    // percent, whichever is smaller. Never less than the grain of the
    // streams: those of one source differ in length by a picture or a frame
    // of sound, and an audio encoder may keep back its last, partial frame.
    constexpr int64_t kPictures = 3;
    constexpr int64_t kPercent = 3;
    constexpr int64_t kNoVideoPicture = 40000;  // µs, 25 a second
    constexpr int64_t kSoundFrame = 23220;      // µs, 1024 samples at 44.1 kHz
    const int64_t picture = pictureTime > 0 ? pictureTime : kNoVideoPicture;
    const int64_t sound = soundFrameTime > 0 ? soundFrameTime : kSoundFrame;
    return std::max(picture + sound, std::min(kPictures * picture, expected * kPercent / 100));
}

void TConvertBatch::CheckLength(TBatchEntry& e) {
    const TMediaInfo& m = e.Item->Info();
    int64_t expected = e.Item->SourceDuration();
    if (expected > 0 && m.Clip && m.Clip->Enabled)
        expected = std::min(m.Clip->Duration, expected - m.Clip->StartTime);
    e.ExpectedDuration = expected;
    if (expected <= 0 || e.OutputDuration < 0) return;
    if (expected - e.OutputDuration <=
        LengthSlack(expected, e.PictureDuration, e.SoundFrameDuration))
        return;
    e.EndedEarly = true;
    e.Item->AppendLog("***" + m.SourceName + ": 源文件提前结束 (输出 " +
                      TPFTools::TimeText(e.OutputDuration) + ", 源文件 " +
                      TPFTools::TimeText(expected) + ")" +
                      (e.InputError.empty() ? std::string() : ": " + e.InputError));
}

void TConvertBatch::HandleTerminate(const TTerminateInfo& info) {
    // A notification of an earlier batch, or after this one was cleared.
    if (info.Batch != batchNumber_ || !converting_) return;
    if (info.TaskIndex < 0) {
        converting_ = false;
        stopping_ = false;
        // Delivered while the tasks are being cleared: the batch is over
        // once that is done.
        overPending_ = true;
        ClearEncoder();
        return;
    }
    TBatchEntry* e = EntryOfTask(info.TaskIndex);
    if (!e || e->End != TItemEnd::Running) return;
    // The task still exists here: the tasks are cleared only after every
    // notification of the batch was delivered.
    if (const TFFmpeg* task = encoder_.Task(info.TaskIndex)) {
        // The length a player shows: the longest stream's, as the source's is.
        if (task->OutputEnd() >= 0)
            e->OutputDuration = task->OutputEnd();
        else if (task->OutputDuration() >= 0)
            e->OutputDuration = task->OutputDuration();
        e->PictureDuration = task->OutputPictureTime();
        e->SoundFrameDuration = task->OutputSoundFrameTime();
        e->DecodedFrames = task->DecodedFrames();
        e->InputError = task->InputError();
        e->WritesPartials = task->WritesPartials();
        e->OutputRemoved = task->RemovedOutputWithoutMedia();
        for (const TLeftOutput& left : task->LeftOutputs())
            if (!left.Complete) e->Partials.push_back(left.PartialName);
    }
    EndEntry(*e, info);
    if (OnItemEnded) OnItemEnded(*e);
}

}  // namespace zv
