// The single log component: the program's own messages and every line the
// media libraries print flow through it, filtered by level, one event a line.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/component.h"

namespace zv {

enum TLogLevel : int {
    llQuiet = 0,
    llPanic,
    llFatal,
    llError,
    llWarning,
    llInfo,
    llVerbose,
    llDebug,
};

using TLogEvent = std::function<void(TObject* sender, uint32_t threadId, TLogLevel level,
                                     const std::string& msg)>;

// While one is alive, library log lines of this thread are dropped: trying a
// value on encoders it is not meant for must not log their refusals.
class TLibLogQuiet {
  public:
    TLibLogQuiet();
    ~TLibLogQuiet();
    TLibLogQuiet(const TLibLogQuiet&) = delete;
    TLibLogQuiet& operator=(const TLibLogQuiet&) = delete;
    static bool Active();
};

class TFFLogger : public TFFBaseComponent {
  public:
    explicit TFFLogger(TObject* owner = nullptr);
    ~TFFLogger() override;
    TFFLogger(const TFFLogger&) = delete;
    TFFLogger& operator=(const TFFLogger&) = delete;

    // The current logger; creates an auto-created one when there is none.
    static TFFLogger& Default();
    static TFFLogger* Current();

    TLogLevel LogLevel() const { return logLevel_.load(); }
    void SetLogLevel(TLogLevel level);
    // "quiet" ... "debug" (any case) or a decimal library level; throws
    // std::invalid_argument for any other text.
    void SetLogLevelByName(const std::string& name);

    void Log(TObject* sender, TLogLevel level, const std::string& msg);
    void LogFmt(TObject* sender, TLogLevel level, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));

    // Installs the library callback and applies the level (avutil must be bound).
    void InstallCallback();

    // Read by every logging thread: set on the main thread, OnLog before any
    // worker or library thread may log.
    std::atomic<bool> TriggerEventInMainThread{true};
    TLogEvent OnLog;

    static int ToLibLevel(TLogLevel level);
    static TLogLevel FromLibLevel(int libLevel);
    // The level the library callback lets through (initially 32).
    static int LibraryLevel();
    static uint32_t CurrentThreadId();

    // Delivers one finished line from the library callback.
    void DeliverLine(uint32_t threadId, TLogLevel level, const std::string& line);

  private:
    void ApplyLevel();
    void Raise(TObject* sender, uint32_t threadId, TLogLevel level, const std::string& msg);

    bool autoCreated_ = false;
    // Read by every logging thread; the option store may set it from a worker.
    std::atomic<TLogLevel> logLevel_{llInfo};
};

}  // namespace zv
