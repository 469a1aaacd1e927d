// The hand-over between two stages of an overlapped transcoding loop: a small
// bounded queue of work items, taken in the order they were put in.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "runtime/handles.h"

namespace zv {

struct TInputStream;
struct TOutputStream;

// One piece of work for the next stage; owns its frame and packet.
struct TStageItem {
    enum TKind : int {
        kPicture,        // a decoded picture for the video path of ist
        kFlushPictures,  // ist ended: what the deinterlacer and filters hold, then the drain
        kEncodePicture,  // a picture for the video encoder of ost (none: drain it)
        kPacket,         // an encoded packet to write for ost
        kCopy,           // a read packet that ost copies
        kEnd             // nothing follows
    };
    TKind kind = kEnd;
    TInputStream* ist = nullptr;
    TOutputStream* ost = nullptr;
    TFrameHandle frame;
    TPacketHandle packet;
    int64_t pts = 0;  // µs: the input stream's current time when the item was made
    float quality = 0;
    int64_t frameNumber = 0, syncOpts = 0;  // an encoded picture's, for the statistics line
    int64_t bytes = 0;                      // encoded bytes for the size counters
    bool audio = false;                     // ... of audio rather than video
    int fileIndex = -1;  // the input file whose packet led here; -1 in the end phase

    TStageItem() = default;
    explicit TStageItem(TKind k) : kind(k) {}
    bool HasPicture() const { return frame != nullptr; }
};

// A queue that holds at most maxPictures items with a picture and maxItems in
// all; a full queue makes the producer wait, an empty one the consumer.
class TStageQueue {
  public:
    TStageQueue(int maxPictures, int maxItems) : maxPictures_(maxPictures), maxItems_(maxItems) {}
    // Waits for room; false (the item is dropped) once the queue is cancelled.
    bool Push(TStageItem&& item);
    // Waits for an item; false once the queue is cancelled.
    bool Pop(TStageItem& item);
    // Wakes every waiter; later pushes and pops fail. For a stage that failed.
    void Cancel();

  private:
    const int maxPictures_, maxItems_;
    std::mutex m_;
    std::condition_variable changed_;  // with m_: an item came or went, or the queue was cancelled
    std::deque<TStageItem> items_;     // guarded by m_
    int pictures_ = 0;                 // items_ with a picture; guarded by m_
    bool cancelled_ = false;           // guarded by m_
};

}  // namespace zv
