// A conversion batch: the items of one start, each in a task of the encoder,
// with the task-to-item mapping, the progress and end state of each item and
// the watermark drawer of each task. The conversion list and the CLI both run
// their conversions through it; it is Qt-free.
//
// Threads: every operation and every event of the batch is on the main
// thread. The encoder's progress events already arrive there; its terminate
// notifications are copied on the notifier thread and posted to the main
// thread, so a handler of the batch may clear, restart or free anything.
// Watermark drawers are made on the main thread before the start and only
// draw in the video output hook, on the workers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "item/effects.h"

namespace zv {

class TBitmap;
class TFFEncoder;
class TMediaItem;
class TPfDataAdapter;
struct TProgressInfo;
struct TTerminateInfo;

// Draws an item's watermark on the frames of its task (src/render implements
// it with Qt). Made on the main thread; Draw runs on the task's worker with
// the bitmap's canvas locked and returns whether the bitmap changed.
class IWatermarkDrawer {
  public:
    virtual ~IWatermarkDrawer() = default;
    virtual bool Draw(TBitmap& bitmap) const = 0;
};
using TWatermarkDrawerFactory =
    std::function<std::unique_ptr<IWatermarkDrawer>(const TWarterMarkEft& watermark)>;

// How an item's task ended.
enum class TItemEnd {
    Running,   // not ended yet
    Finished,  // converted to its end
    Stopped,   // stopped by the user; the output is finalised up to there (removed
               // when nothing was written yet)
    Failed,    // ended with an error; the output was removed
};

// One item of the batch. Owned by the batch; valid until the next Clear.
struct TBatchEntry {
    TMediaItem* Item = nullptr;
    int TaskIndex = -1;
    std::string OutputFile;  // the first of OutputFiles
    // One per profile of the item, its own first; the task writes them all.
    std::vector<std::string> OutputFiles;
    // Progress of the task; Percent never goes backwards.
    int Percent = 0;
    int Fps = -1;
    int64_t CurrentDuration = 0;  // µs
    int64_t TotalDuration = -1;   // µs, -1 unknown
    // The task left the queue and runs (or ran); until then it waits its turn.
    bool Started = false;
    // Paused on its own (PauseItem), the others going on; and a stop asked
    // for this item alone (StopItem).
    bool Held = false;
    bool StopAsked = false;
    // The end, once Ended is not Running.
    TItemEnd End = TItemEnd::Running;
    std::string ErrorMsg;  // when Failed
    // A failed task's partial output, or the empty output of a task stopped
    // before it wrote anything, was deleted.
    bool OutputRemoved = false;
    // Unfinished outputs the task left under their temporary names (taken
    // from the task when it ends; removed with the output), and the one of
    // them that could not be removed (a read-only folder, say): it is left.
    std::vector<std::string> Partials;
    bool WritesPartials = false;  // then OutputFile was never the task's to write
    std::string PartialLeft;
    // A finished task whose output is clearly shorter than the part of the
    // source it was to convert: the source ended early (say, a cut-off
    // download). Both lengths in µs; the output's is its longest stream's, as
    // the source's length is.
    bool EndedEarly = false;
    int64_t ExpectedDuration = -1;
    int64_t OutputDuration = -1;
    std::string InputError;  // the first read error of the source, if any
    // µs of one output picture and one output frame of sound; -1 without.
    int64_t PictureDuration = -1;
    int64_t SoundFrameDuration = -1;
    // Frames the task's decoders gave (pictures and chunks of sound), once
    // it ended: one pass feeds every output of the item; -1 before.
    int64_t DecodedFrames = -1;
    std::unique_ptr<IWatermarkDrawer> Drawer;
};

// How much shorter than expected (µs) an output may be before it counts as
// ended early, for an expected length and the lengths of one output picture
// and one output frame of sound (-1: no such stream, or unknown).
int64_t LengthSlack(int64_t expected, int64_t pictureTime, int64_t soundFrameTime);

// Why Start started nothing.
enum class TStartResult { Started, EncoderBusy, NothingToStart };
// The warning for an encoder that is still busy.
inline constexpr const char* kEncoderBusyText = "转换中的任务尚未结束,请稍后再试";

class TConvertBatch {
  public:
    // Takes over the encoder's progress, terminate and video output hook
    // events for the batch's life. adapter: the operation log (may be null).
    TConvertBatch(TFFEncoder& encoder, TPfDataAdapter* adapter);
    // Stops a running batch and waits for it; the encoder's events are reset.
    ~TConvertBatch();
    TConvertBatch(const TConvertBatch&) = delete;
    TConvertBatch& operator=(const TConvertBatch&) = delete;

    // Makes the watermark drawers; without one, watermarks are not drawn.
    void SetWatermarkDrawerFactory(TWatermarkDrawerFactory factory);
    // Engine option lines added to every task's input and output records.
    std::string ExtraInputOptions;
    std::string ExtraOutputOptions;
    // Tasks converting at the same time; 0: as many as the machine serves
    // (TFFEncoder::AutoTaskLimit). The others wait their turn in list order.
    int Jobs = 0;

    // Adds a task for the item, idle only. An item without a profile is
    // skipped (false, no log); a task that cannot be added or given its
    // output is logged the way the list logs it and the item stays out.
    // LastError() gives the reason.
    bool Add(TMediaItem& item);
    // Adds every item in this order; returns how many got a task.
    int AddAll(const std::vector<TMediaItem*>& items);
    // Starts the added tasks, Jobs (or the machine's number) at a time in
    // list order; a started item shows converting, the others waiting, and
    // each ending task starts the next waiting one.
    TStartResult Start();
    // Pauses the running tasks and holds the waiting ones (none starts until
    // Resume); every item of the batch shows paused.
    void Pause();
    void Resume();
    bool Paused() const { return paused_; }
    // One item of the running batch, the others going on: pause (a waiting
    // one is held and starts paused in its turn), continue, and stop (a
    // waiting one ends stopped without running). False when the item has no
    // running entry. The batch ends when every item has.
    bool PauseItem(const TMediaItem& item);
    bool ResumeItem(const TMediaItem& item);
    bool StopItem(const TMediaItem& item);
    // The item's entry in this batch, or null.
    TBatchEntry* EntryOf(const TMediaItem& item) const;
    // The tasks at a time this batch runs (after Start).
    int RunningLimit() const { return runningLimit_; }
    // Asks every task to stop at once and waits for all of them; waiting
    // tasks end as stopped without running. The items show stopped. The
    // batch then ends through its final notification.
    void Stop();
    // Forgets the entries and clears the encoder's tasks (idle only).
    void Clear();
    // Forgets the item's entry before the item goes (idle only); false while
    // converting, when the item must stay.
    bool Forget(const TMediaItem& item);

    bool Converting() const { return converting_; }
    bool Stopping() const { return stopping_; }
    const std::vector<std::unique_ptr<TBatchEntry>>& Entries() const { return entries_; }
    // The entry of a task of this batch, or null.
    TBatchEntry* EntryOfTask(int taskIndex) const;
    const std::string& LastError() const { return lastError_; }

    // Events, on the main thread. Progress also comes when a waiting task
    // starts (Started turns true).
    std::function<void(TBatchEntry& entry)> OnItemProgress;
    // After the item shows its end state. Failed: ErrorMsg says why (the list
    // shows it in a message box).
    std::function<void(TBatchEntry& entry)> OnItemEnded;
    // The batch is over: every item ended, the encoder's tasks are cleared
    // and the entries stay readable until the next Add or Clear.
    std::function<void()> OnBatchOver;

  private:
    struct TAlive;
    void Log(const std::string& line);
    void HandleProgress(const TProgressInfo& info);
    void HandleTerminate(const TTerminateInfo& info);
    void HandleTaskStart(int taskIndex, int batch);
    void EndEntry(TBatchEntry& entry, const TTerminateInfo& info);
    void CheckLength(TBatchEntry& entry);
    // Removes the entry's unfinished partial outputs; each removal is logged
    // with removedLine in front, unless it is null.
    void RemovePartials(TBatchEntry& entry, const char* removedLine);
    void ClearEncoder();

    TFFEncoder& encoder_;
    TPfDataAdapter* adapter_;
    TWatermarkDrawerFactory drawerFactory_;
    std::vector<std::unique_ptr<TBatchEntry>> entries_;
    std::string lastError_;
    int batchNumber_ = -1;  // the encoder's batch this one runs
    bool converting_ = false;
    bool stopping_ = false;
    bool paused_ = false;
    int runningLimit_ = 0;
    bool clearing_ = false;
    bool overPending_ = false;  // the final notification came during a clear
    // Posted terminate calls check it: they may outlive the batch.
    std::shared_ptr<TAlive> alive_;
};

}  // namespace zv
