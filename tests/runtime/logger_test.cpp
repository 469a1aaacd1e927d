/*
 * Exercises the logger: its levels and filters, how pieces of FFmpeg's av_log output are joined
 * into lines, and the thread on which events arrive. A Recorder hooks itself into OnLog and keeps
 * what it receives for the test to take. Messages from a worker are posted by default and are
 * delivered when the main thread calls PumpMainThread, so tests with workers pump before they
 * look. At most one explicit logger may exist at a time, so a logger must be gone before the next
 * one is made.
 */
#include "runtime/logger.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/ffapi.h"
#include "runtime/main_thread.h"
#include "support/media.h"

namespace zv {
namespace {

struct Event {
    TObject* sender;
    // The thread that logged the message. It can differ from the thread running the handler, which
    // onMainThread describes.
    uint32_t tid;
    TLogLevel level;
    std::string msg;
    bool onMainThread;
};

// Collects the events of one logger.
class Recorder {
  public:
    explicit Recorder(TFFLogger& logger) {
        // The handler captures this object, so the Recorder must be alive whenever the logger can
        // deliver. The lock is needed because direct delivery calls the handler on the worker's
        // thread.
        logger.OnLog = [this](TObject* sender, uint32_t tid, TLogLevel level,
                              const std::string& msg) {
            std::lock_guard<std::mutex> g(lock_);
            events_.push_back({sender, tid, level, msg, IsMainThread()});
        };
    }
    std::vector<Event> Take() {
        std::lock_guard<std::mutex> g(lock_);
        // Empties the list as it returns it, so each call gives just the events since the previous
        // one.
        return std::exchange(events_, {});
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(lock_);
        return events_.size();
    }

  private:
    std::mutex lock_;
    std::vector<Event> events_;
};

// A library context: av_log reads the class from its first field.
const char* TestItemName(void*) { return "TestCtx"; }
struct FakeContext {
    const AVClass* cls;
};
AVClass MakeTestClass() {
    // The fields not set below stay zero. A zero parent offset means that the context has no
    // parent.
    AVClass c{};
    c.class_name = "TestCtx";
    c.item_name = TestItemName;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}
const AVClass kTestClass = MakeTestClass();

// Builds the prefix a line from a library context is expected to carry. The text follows the
// bracket without a space.
std::string Prefix(const void* ctx) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "[TestCtx @ %p]", ctx);
    return buf;
}

TEST(LoggerLevels, LibraryLevelMapping) {
    // Apart from quiet at -8, the library's levels run from 0 in steps of 8. These exact values
    // must map both ways.
    const struct {
        TLogLevel level;
        int lib;
    } table[] = {{llQuiet, -8},   {llPanic, 0}, {llFatal, 8},    {llError, 16},
                 {llWarning, 24}, {llInfo, 32}, {llVerbose, 40}, {llDebug, 48}};
    for (const auto& row : table) {
        EXPECT_EQ(TFFLogger::ToLibLevel(row.level), row.lib);
        EXPECT_EQ(TFFLogger::FromLibLevel(row.lib), row.level);
    }
    // Values between two steps fall to the lower one: 12 becomes 8, fatal, and 47 becomes 40,
    // verbose. Anything negative is quiet, and anything above 48 is debug.
    const struct {
        int lib;
        TLogLevel level;
    } back[] = {{-8, llQuiet},   {-100, llQuiet}, {7, llPanic},  {12, llFatal},
                {47, llVerbose}, {48, llDebug},   {56, llDebug}, {1000, llDebug}};
    for (const auto& row : back) EXPECT_EQ(TFFLogger::FromLibLevel(row.lib), row.level) << row.lib;
}

TEST(LoggerLevels, LevelByName) {
    TFFLogger logger;
    // A new logger starts at the level the libraries were last given (llInfo at start-up).
    EXPECT_EQ(logger.LogLevel(), TFFLogger::FromLibLevel(TFFLogger::LibraryLevel()));
    // Names are matched without regard to case. Numbers are accepted too and are rounded down as
    // above, so "31" becomes 24, warning.
    const struct {
        const char* name;
        TLogLevel level;
    } table[] = {{"DeBuG", llDebug}, {"quiet", llQuiet},     {"PANIC", llPanic},
                 {"fatal", llFatal}, {"Error", llError},     {"warning", llWarning},
                 {"info", llInfo},   {"verbose", llVerbose}, {"12", llFatal},
                 {"-8", llQuiet},    {"48", llDebug},        {"31", llWarning}};
    for (const auto& row : table) {
        // Starts from a level other than the expected one, so that a call without effect would be
        // noticed.
        logger.SetLogLevel(row.level == llInfo ? llQuiet : llInfo);
        logger.SetLogLevelByName(row.name);
        EXPECT_EQ(logger.LogLevel(), row.level) << row.name;
    }
    // The whole text must be a known name or a number that fits: trailing letters, an empty text
    // and an overflowing number are all refused.
    for (const char* bad : {"abc", "", "12x", "de bug", "99999999999999"}) {
        EXPECT_THROW(logger.SetLogLevelByName(bad), std::invalid_argument) << bad;
    }
}

TEST(LoggerFilter, OwnMessagesByLevel) {
    TFFLogger logger;
    Recorder rec(logger);
    // A message passes if it is at least as severe as the logger's level. llVerbose is special: it
    // is raised at llError although it is less severe, and llQuiet still silences it.
    const struct {
        TLogLevel loggerLevel, msgLevel;
        bool raised;
    } table[] = {
        {llQuiet, llVerbose, false}, {llError, llVerbose, true}, {llError, llWarning, false},
        {llError, llError, true},    {llError, llFatal, true},   {llQuiet, llError, false},
        {llInfo, llDebug, false},    {llDebug, llDebug, true},   {llInfo, llInfo, true},
    };
    for (const auto& row : table) {
        logger.SetLogLevel(row.loggerLevel);
        logger.Log(&logger, row.msgLevel, "text");
        auto events = rec.Take();
        ASSERT_EQ(events.size(), row.raised ? 1u : 0u)
            << "logger " << row.loggerLevel << " message " << row.msgLevel;
        if (row.raised) {
            EXPECT_EQ(events[0].sender, &logger);
            EXPECT_EQ(events[0].level, row.msgLevel);
            EXPECT_EQ(events[0].msg, "text");
            EXPECT_EQ(events[0].tid, TFFLogger::CurrentThreadId());
        }
    }
    logger.SetLogLevel(llInfo);
    logger.LogFmt(nullptr, llError, "%s=%d", "n", 42);
    auto events = rec.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].msg, "n=42");
}

TEST(LoggerFilter, FormattedMessageIsNeverCut) {
    TFFLogger logger;
    Recorder rec(logger);
    // Over 5000 bytes, with multi-byte characters in front. The limit of 2047 bytes that cuts
    // library lines further down must not apply to the logger's own messages.
    const std::string path = "/媒体/" + std::string(5000, 'x') + ".mp4";
    logger.LogFmt(nullptr, llError, "Cannot open %s: %d", path.c_str(), -2);
    auto events = rec.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].msg, "Cannot open " + path + ": -2");
}

TEST(LoggerInstances, SecondExplicitLoggerIsRefused) {
    // With no explicit logger alive, Default creates one, which Current then reports. The
    // reference is not used again once the explicit logger below has taken over.
    TFFLogger& automatic = TFFLogger::Default();
    EXPECT_EQ(TFFLogger::Current(), &automatic);
    {
        TFFLogger explicitLogger;  // replaces the auto-created one
        EXPECT_EQ(TFFLogger::Current(), &explicitLogger);
        EXPECT_EQ(&TFFLogger::Default(), &explicitLogger);
        try {
            // The constructor itself must throw, so FAIL is reached only if a second logger came
            // into being.
            TFFLogger second;
            FAIL() << "a second logger was created";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Allow creating only one instance of TFFLogger.");
        }
        EXPECT_EQ(TFFLogger::Current(), &explicitLogger);
    }
    // Destroying the explicit logger leaves none at all: the automatic one it replaced does not
    // come back.
    EXPECT_EQ(TFFLogger::Current(), nullptr);
}

class LibraryLog : public ::testing::Test {
  protected:
    void SetUp() override {
        test::LoadLibraries();
        // A new logger takes over the level last given to the libraries, so it is set here to keep
        // earlier tests from influencing the filter.
        logger_.SetLogLevel(llInfo);
        ctx_.cls = &kTestClass;
    }
    TFFLogger logger_;
    FakeContext ctx_{};
};

TEST_F(LibraryLog, PartialLineIsHeldAndPrefixedOnce) {
    Recorder rec(logger_);
    ff::av_log(&ctx_, AV_LOG_ERROR, "first part, ");
    // Without a line feed the text is held back, and no event is raised yet.
    EXPECT_EQ(rec.Count(), 0u);
    ff::av_log(&ctx_, AV_LOG_ERROR, "second part %d\n", 2);
    auto events = rec.Take();
    ASSERT_EQ(events.size(), 1u);
    // The prefix belongs to the start of the line. The second call has the same context but
    // continues the line, so it adds none.
    EXPECT_EQ(events[0].msg, Prefix(&ctx_) + "first part, second part 2");
    EXPECT_EQ(events[0].level, llError);
    EXPECT_EQ(events[0].sender, &logger_);
}

TEST_F(LibraryLog, TwoLineFeedsGiveTwoEventsAndTheRestWaits) {
    Recorder rec(logger_);
    // Each line feed closes one event and is not part of its text. "three" has none and waits for
    // the next call; a null context gives no prefix.
    ff::av_log(nullptr, AV_LOG_WARNING, "one\ntwo\nthree");
    auto events = rec.Take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].msg, "one");
    EXPECT_EQ(events[1].msg, "two");
    EXPECT_EQ(events[0].level, llWarning);
    ff::av_log(&ctx_, AV_LOG_WARNING, " and more\n");
    events = rec.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].msg, "three and more");  // a continuation gets no prefix
}

TEST_F(LibraryLog, OverlongMessageIsCutAtACharacterAndKeepsItsLineEnd) {
    Recorder rec(logger_);
    // 2045 + 6 + 1 bytes: more than the 2047 the buffer holds; the cut falls
    // inside the first Chinese character.
    const std::string text = std::string(2045, 'x') + "视频";
    ff::av_log(nullptr, AV_LOG_ERROR, "%s\n", text.c_str());
    auto events = rec.Take();
    ASSERT_EQ(events.size(), 1u);  // the line ends here, it does not wait for the next one
    // The 2047 bytes would hold 2045 letters and two bytes of a three-byte character. That partial
    // character is dropped, which leaves the letters.
    EXPECT_EQ(events[0].msg, std::string(2045, 'x'));
    ff::av_log(nullptr, AV_LOG_ERROR, "next\n");
    events = rec.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].msg, "next");

    // Without a line feed the cut text waits, whole characters only.
    const std::string pending = std::string(2046, 'y') + "视";
    ff::av_log(nullptr, AV_LOG_ERROR, "%s", pending.c_str());
    EXPECT_EQ(rec.Count(), 0u);
    ff::av_log(nullptr, AV_LOG_ERROR, "!\n");
    events = rec.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].msg, std::string(2046, 'y') + "!");
}

TEST_F(LibraryLog, LibraryLevelFiltersLines) {
    Recorder rec(logger_);
    logger_.SetLogLevel(llError);
    // The logger passes its level on to the library, where llError is 16.
    EXPECT_EQ(TFFLogger::LibraryLevel(), 16);
    EXPECT_EQ(ff::av_log_get_level(), 16);
    ff::av_log(nullptr, AV_LOG_WARNING, "dropped\n");
    ff::av_log(nullptr, AV_LOG_INFO, "dropped\n");
    ff::av_log(nullptr, AV_LOG_FATAL, "kept\n");
    auto events = rec.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].msg, "kept");
    EXPECT_EQ(events[0].level, llFatal);
}

TEST_F(LibraryLog, PendingTextIsKeptPerThread) {
    Recorder rec(logger_);
    // This thread ends with an unfinished line, which must not leak into lines written by other
    // threads.
    std::thread worker([&] { ff::av_log(nullptr, AV_LOG_ERROR, "worker begins "); });
    worker.join();
    ff::av_log(nullptr, AV_LOG_ERROR, "main line\n");
    auto events = rec.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].msg, "main line");

    std::atomic<bool> done{false};
    // A plain variable is enough: the main thread reads it only after join, which orders the write
    // before the read.
    uint32_t workerTid = 0;
    std::thread second([&] {
        workerTid = TFFLogger::CurrentThreadId();
        ff::av_log(nullptr, AV_LOG_ERROR, "second worker\n");
        done = true;
    });
    // Pumping while waiting lets events run that the worker has already posted.
    while (!done) {
        PumpMainThread();
        std::this_thread::yield();
    }
    second.join();
    PumpMainThread();  // lines are posted, not waited for
    events = rec.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].msg, "second worker");  // the first worker's text stays its own
    EXPECT_EQ(events[0].tid, workerTid);
    EXPECT_TRUE(events[0].onMainThread);
}

TEST(LoggerThreads, WorkerEventsArriveOnTheMainThread) {
    TFFLogger logger;
    Recorder rec(logger);
    std::atomic<bool> done{false};
    uint32_t workerTid = 0;
    std::thread worker([&] {
        workerTid = TFFLogger::CurrentThreadId();
        for (int i = 0; i < 3; ++i) logger.LogFmt(nullptr, llError, "event %d", i);
        done = true;
    });
    int ran = 0;
    while (!done) {
        ran += PumpMainThread();
        std::this_thread::yield();
    }
    worker.join();
    ran += PumpMainThread();  // lines are posted, not waited for
    // PumpMainThread returns the number of posted calls it ran. How they split between the loop
    // and the last pump depends on timing, so only the sum is fixed.
    EXPECT_EQ(ran, 3);
    auto events = rec.Take();
    ASSERT_EQ(events.size(), 3u);
    // Events keep the order in which they were logged and carry the worker's thread id, although
    // the handler ran on the main thread.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].msg, "event " + std::to_string(i));
        EXPECT_TRUE(events[i].onMainThread);
        EXPECT_EQ(events[i].tid, workerTid);
        EXPECT_NE(events[i].tid, TFFLogger::CurrentThreadId());
    }
}

// A worker that logs while holding a lock the main thread is waiting for
// (the codec lock, say) must not wait for the main thread.
TEST(LoggerThreads, WorkerLoggingUnderALockTheMainThreadWantsDoesNotHang) {
    TFFLogger logger;
    Recorder rec(logger);
    std::mutex shared;
    std::atomic<bool> locked{false};
    std::thread worker([&] {
        std::lock_guard<std::mutex> g(shared);
        // Set once the lock is held, so the main thread cannot get past its wait and take the
        // mutex first.
        locked = true;
        // Gives the main thread time to block on the mutex. If logging waited for the main thread,
        // both would then wait for each other forever.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        logger.Log(nullptr, llError, "under the lock");
    });
    while (!locked) std::this_thread::yield();
    { std::lock_guard<std::mutex> g(shared); }  // blocks until the worker lets go
    worker.join();
    EXPECT_TRUE(rec.Take().empty());  // nothing runs before the main thread pumps
    PumpMainThread();
    auto events = rec.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].msg, "under the lock");
    EXPECT_TRUE(events[0].onMainThread);
}

TEST(LoggerThreads, DirectDeliveryWhenNotCarriedOver) {
    TFFLogger logger;
    // Switches off the hand-over before the worker starts, so the handler is called directly on
    // the logging thread.
    logger.TriggerEventInMainThread = false;
    Recorder rec(logger);
    std::thread worker([&] { logger.Log(nullptr, llError, "direct"); });
    worker.join();  // no pumping needed
    auto events = rec.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].onMainThread);
}

}  // namespace
}  // namespace zv
