// The packet queues between the read thread and the decoders. A queued packet
// that is the player's flush marker tells the consumer to flush its decoder.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "runtime/handles.h"

namespace zv {

// The byte size of a queued packet counts this much on top of its payload.
inline constexpr int kPacketNodeBytes = 72;

class TPacketQueue {
  public:
    TPacketQueue() = default;
    ~TPacketQueue();
    TPacketQueue(const TPacketQueue&) = delete;
    TPacketQueue& operator=(const TPacketQueue&) = delete;

    // Empties the queue and clears the abort flag; flush is the marker packet.
    void Init(const AVPacket* flush);
    // Queues pkt; its data moves into the queue (pkt is left empty). The flush
    // marker is queued as a marker. 0, or -1 when memory runs out.
    int Put(AVPacket* pkt);
    // The marker carries the seek it follows (0 for the opening one).
    int PutFlush(uint64_t seekSerial = 0);
    // An empty packet of stream `stream` (the end-of-file packet of video).
    int PutEmpty(int stream);
    // 1: *pkt holds the next packet (the caller unrefs it); 0: none (not
    // blocking); -1: aborted. isFlush tells whether it is the marker, and
    // seekSerial (when given) takes the seek a marker follows.
    int Get(AVPacket* pkt, bool block, bool* isFlush, uint64_t* seekSerial = nullptr);
    void Flush();
    void Abort();
    bool Aborted();
    int Count();
    int Size();

  private:
    struct Node {
        TPacketHandle pkt;  // null for the marker
        bool flush = false;
        uint64_t seekSerial = 0;
        Node* next = nullptr;
    };
    std::mutex lock_;  // guards every field below
    std::condition_variable cond_;
    Node* first_ = nullptr;
    Node* last_ = nullptr;
    int count_ = 0;
    int size_ = 0;
    bool abort_ = false;
    const AVPacket* flushMarker_ = nullptr;
};

}  // namespace zv
