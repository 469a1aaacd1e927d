// The hand-over queue between two loop stages, on its own with real threads:
// items come out in the order they went in, a full queue holds its producer
// (pictures and items counted apart), a cancelled one frees what it held and
// lets every waiter go.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "engine/stage_queue.h"
#include "runtime/ffapi.h"
#include "support/media.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for pred; true when it came true.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::yield();
    }
    return true;
}
// Long enough for any machine: a wait that must end.
constexpr auto kMustEnd = std::chrono::milliseconds(60'000);
// A waiter that should be held is given this long to (wrongly) go on; it can
// only make a faulty queue pass, never a sound one fail.
constexpr auto kHeld = std::chrono::milliseconds(150);

class StageQueueTest : public ::testing::Test {
  protected:
    void SetUp() override { test::LoadLibraries(); }

    // A small grey picture with a buffer of its own.
    static AVFrame* NewPicture() {
        AVFrame* f = ff::av_frame_alloc();
        f->format = AV_PIX_FMT_GRAY8;
        f->width = 16;
        f->height = 16;
        EXPECT_EQ(ff::av_frame_get_buffer(f, 0), 0);
        return f;
    }
    static TStageItem Picture(int64_t pts) {
        TStageItem item(TStageItem::kPicture);
        item.frame.reset(NewPicture());
        item.pts = pts;
        return item;
    }
    static TStageItem Plain(int64_t pts) {
        TStageItem item(TStageItem::kCopy);
        item.pts = pts;
        return item;
    }
};

TEST_F(StageQueueTest, ItemsComeOutInTheOrderTheyWentInThroughTightLimits) {
    // Two pictures and three items at most: both threads wait often.
    TStageQueue q(2, 3);
    constexpr int kCount = 3000;
    auto isPicture = [](int i) { return i % 3 != 1; };
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) {
            ASSERT_TRUE(q.Push(isPicture(i) ? Picture(i) : Plain(i))) << i;
        }
        ASSERT_TRUE(q.Push(TStageItem(TStageItem::kEnd)));
    });
    std::vector<int64_t> order;
    int wrongKind = 0;
    for (;;) {
        TStageItem item;
        ASSERT_TRUE(q.Pop(item));
        if (item.kind == TStageItem::kEnd) break;
        if (item.HasPicture() != isPicture(static_cast<int>(item.pts))) ++wrongKind;
        order.push_back(item.pts);
    }
    producer.join();
    EXPECT_EQ(wrongKind, 0);
    ASSERT_EQ(order.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(order[i], i) << "out of order at " << i;
    }
}

TEST_F(StageQueueTest, AFullQueueHoldsItsProducerUntilAnItemIsTaken) {
    TStageQueue q(10, 3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(q.Push(Plain(i)));
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        ASSERT_TRUE(q.Push(Plain(3)));
        pushed = 1;
    });
    EXPECT_FALSE(WaitFor([&] { return pushed.load() != 0; }, kHeld))
        << "a fourth item went into a queue of three";
    TStageItem item;
    ASSERT_TRUE(q.Pop(item));
    EXPECT_EQ(item.pts, 0);
    EXPECT_TRUE(WaitFor([&] { return pushed.load() != 0; }, kMustEnd));
    producer.join();
    for (int expected = 1; expected <= 3; ++expected) {
        ASSERT_TRUE(q.Pop(item));
        EXPECT_EQ(item.pts, expected);
    }
}

TEST_F(StageQueueTest, PicturesHaveTheirOwnLimitAndOtherItemsPassMeanwhile) {
    TStageQueue q(2, 10);
    ASSERT_TRUE(q.Push(Picture(0)));
    ASSERT_TRUE(q.Push(Picture(1)));
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        ASSERT_TRUE(q.Push(Picture(3)));
        pushed = 1;
    });
    EXPECT_FALSE(WaitFor([&] { return pushed.load() != 0; }, kHeld))
        << "a third picture went into a queue of two";
    // An item without a picture is not held by the picture limit.
    ASSERT_TRUE(q.Push(Plain(2)));
    EXPECT_EQ(pushed.load(), 0);

    TStageItem item;
    ASSERT_TRUE(q.Pop(item));
    EXPECT_EQ(item.pts, 0);
    EXPECT_TRUE(item.HasPicture());
    EXPECT_TRUE(WaitFor([&] { return pushed.load() != 0; }, kMustEnd));
    producer.join();
    const int64_t rest[] = {1, 2, 3};
    for (int64_t expected : rest) {
        ASSERT_TRUE(q.Pop(item));
        EXPECT_EQ(item.pts, expected);
        EXPECT_EQ(item.HasPicture(), expected != 2);
    }
}

TEST_F(StageQueueTest, AnEmptyQueueHoldsItsConsumerUntilAnItemComes) {
    TStageQueue q(2, 3);
    std::atomic<int64_t> got{-1};
    std::thread consumer([&] {
        TStageItem item;
        ASSERT_TRUE(q.Pop(item));
        got = item.pts;
    });
    EXPECT_FALSE(WaitFor([&] { return got.load() != -1; }, kHeld));
    ASSERT_TRUE(q.Push(Plain(7)));
    EXPECT_TRUE(WaitFor([&] { return got.load() == 7; }, kMustEnd));
    consumer.join();
}

TEST_F(StageQueueTest, CancelLetsEveryWaiterGoAndLaterCallsFail) {
    TStageQueue full(1, 1);
    ASSERT_TRUE(full.Push(Plain(0)));
    TStageQueue empty(1, 1);
    std::atomic<int> ended{0};
    std::atomic<bool> pushResult{true}, popResult{true};
    std::thread producer([&] {
        pushResult = full.Push(Plain(1));
        ++ended;
    });
    std::thread consumer([&] {
        TStageItem item;
        popResult = empty.Pop(item);
        ++ended;
    });
    EXPECT_FALSE(WaitFor([&] { return ended.load() != 0; }, kHeld));
    full.Cancel();
    empty.Cancel();
    EXPECT_TRUE(WaitFor([&] { return ended.load() == 2; }, kMustEnd));
    producer.join();
    consumer.join();
    EXPECT_FALSE(pushResult.load());
    EXPECT_FALSE(popResult.load());

    // Cancelled for good: the item queued before is gone, nothing goes in.
    TStageItem item;
    EXPECT_FALSE(full.Pop(item));
    EXPECT_FALSE(full.Push(Plain(2)));
    EXPECT_FALSE(empty.Push(Picture(3)));
}

TEST_F(StageQueueTest, CancelFreesThePicturesItHeld) {
    // A second reference to each queued picture's buffer: writable again only
    // once the queue's own reference is gone.
    TStageQueue q(4, 4);
    std::vector<test::FramePtr> witnesses;
    for (int i = 0; i < 3; ++i) {
        TStageItem item = Picture(i);
        witnesses.emplace_back(ff::av_frame_alloc());
        ASSERT_EQ(ff::av_frame_ref(witnesses.back().get(), item.frame.get()), 0);
        ASSERT_TRUE(q.Push(std::move(item)));
        EXPECT_EQ(item.frame, nullptr) << "the queue took the picture";
    }
    for (const auto& w : witnesses) EXPECT_FALSE(ff::av_frame_is_writable(w.get()));
    q.Cancel();
    for (const auto& w : witnesses) EXPECT_TRUE(ff::av_frame_is_writable(w.get()));
}

TEST_F(StageQueueTest, AnItemMovedOverAnotherFreesThePictureItHad) {
    TStageItem target = Picture(1);
    test::FramePtr witness(ff::av_frame_alloc());
    ASSERT_EQ(ff::av_frame_ref(witness.get(), target.frame.get()), 0);
    ASSERT_FALSE(ff::av_frame_is_writable(witness.get()));
    TStageItem source = Plain(2);
    target = std::move(source);
    EXPECT_TRUE(ff::av_frame_is_writable(witness.get()));
    EXPECT_EQ(target.pts, 2);
    EXPECT_EQ(target.kind, TStageItem::kCopy);
    EXPECT_FALSE(target.HasPicture());
}

TEST_F(StageQueueTest, TwoProducersAndTwoConsumersLoseNothingAndKeepEachProducersOrder) {
    TStageQueue q(3, 5);
    constexpr int kEach = 2000;
    std::vector<std::thread> producers;
    for (int p = 0; p < 2; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                // The producer in the high digits, its count below.
                const int64_t pts = p * 1'000'000 + i;
                ASSERT_TRUE(q.Push(i % 2 ? Picture(pts) : Plain(pts)));
            }
        });
    }
    std::vector<std::vector<int64_t>> seen(2);
    std::atomic<int> taken{0};
    std::vector<std::thread> consumers;
    for (int c = 0; c < 2; ++c) {
        consumers.emplace_back([&, c] {
            TStageItem item;
            while (q.Pop(item)) {
                if (item.kind == TStageItem::kEnd) return;
                seen[c].push_back(item.pts);
                ++taken;
            }
        });
    }
    for (auto& t : producers) t.join();
    ASSERT_TRUE(q.Push(TStageItem(TStageItem::kEnd)));
    ASSERT_TRUE(q.Push(TStageItem(TStageItem::kEnd)));
    for (auto& t : consumers) t.join();
    EXPECT_EQ(taken.load(), 2 * kEach);
    // Each consumer sees each producer's items in rising order.
    for (const auto& s : seen) {
        int64_t last[2] = {-1, -1};
        for (int64_t pts : s) {
            const int p = static_cast<int>(pts / 1'000'000);
            const int64_t i = pts % 1'000'000;
            EXPECT_GT(i, last[p]);
            last[p] = i;
        }
    }
}

}  // namespace
}  // namespace zv
