/*
 * Passes packets from the thread that reads to the consumers through a linked list under one
 * mutex. Put moves a packet's data into a node and wakes one waiter; Get unlinks the oldest node
 * and moves the data out. Flush markers travel in the same list, so a consumer meets them in order
 * with the packets around them. Abort makes Get fail until Init clears the flag; Flush empties the
 * list but leaves the flag as it is.
 */
#include "player/packet_queue.h"

#include "runtime/ffapi.h"

namespace zv {

TPacketQueue::~TPacketQueue() { Flush(); }

void TPacketQueue::Init(const AVPacket* flush) {
    Flush();
    std::lock_guard<std::mutex> g(lock_);
    abort_ = false;
    flushMarker_ = flush;
}

int TPacketQueue::Put(AVPacket* pkt) {
    bool isFlush = pkt == flushMarker_ || (flushMarker_ && pkt->data == flushMarker_->data);
    if (isFlush) return PutFlush();
    TPacketHandle copy(ff::av_packet_alloc());
    if (!copy) return -1;
    ff::av_packet_move_ref(copy.get(), pkt);
    // A packet that does not own its data gets a private copy.
    if (copy->data && !copy->buf && ff::av_packet_make_writable(copy.get()) < 0) return -1;
    // Read now, because the next line moves the packet handle into the node.
    const int bytes = copy->size;
    Node* n = new (std::nothrow) Node{std::move(copy)};
    if (!n) return -1;
    std::lock_guard<std::mutex> g(lock_);
    (last_ ? last_->next : first_) = n;
    last_ = n;
    ++count_;
    // A payload of 1000 bytes counts as 1072 and a marker as 72, so Size() is 0 only for an empty
    // queue; ReadLoop detects the end by that.
    size_ += bytes + kPacketNodeBytes;
    cond_.notify_one();
    return 0;
}

int TPacketQueue::PutFlush(uint64_t seekSerial) {
    Node* n = new (std::nothrow) Node{nullptr, true, seekSerial};
    if (!n) return -1;
    std::lock_guard<std::mutex> g(lock_);
    (last_ ? last_->next : first_) = n;
    last_ = n;
    ++count_;
    size_ += kPacketNodeBytes;
    cond_.notify_one();
    return 0;
}

int TPacketQueue::PutEmpty(int stream) {
    TPacketHandle pkt(ff::av_packet_alloc());
    if (!pkt) return -1;
    pkt->stream_index = stream;
    return Put(pkt.get());
}

int TPacketQueue::Get(AVPacket* pkt, bool block, bool* isFlush, uint64_t* seekSerial) {
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
        // Tested again after each wake-up and ahead of the list, so an abort wins over packets
        // still queued.
        if (abort_) return -1;
        if (Node* n = first_) {
            first_ = n->next;
            if (!first_) last_ = nullptr;
            --count_;
            // Has to come before the move below, which sets the packet's size to 0 and would leave
            // size_ too high.
            size_ -= (n->pkt ? n->pkt->size : 0) + kPacketNodeBytes;
            if (isFlush) *isFlush = n->flush;
            if (seekSerial && n->flush) *seekSerial = n->seekSerial;
            if (n->pkt) ff::av_packet_move_ref(pkt, n->pkt.get());
            delete n;
            return 1;
        }
        if (!block) return 0;
        cond_.wait(l);
    }
}

void TPacketQueue::Flush() {
    std::lock_guard<std::mutex> g(lock_);
    while (Node* n = first_) {
        first_ = n->next;
        delete n;
    }
    last_ = nullptr;
    count_ = 0;
    size_ = 0;
}

void TPacketQueue::Abort() {
    std::lock_guard<std::mutex> g(lock_);
    abort_ = true;
    cond_.notify_all();
}

bool TPacketQueue::Aborted() {
    std::lock_guard<std::mutex> g(lock_);
    return abort_;
}

int TPacketQueue::Count() {
    std::lock_guard<std::mutex> g(lock_);
    return count_;
}

int TPacketQueue::Size() {
    std::lock_guard<std::mutex> g(lock_);
    return size_;
}

}  // namespace zv
