// Shared set-up of the engine tests: libraries loaded, a fresh task, and the
// logger's lines collected.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/task.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "support/media.h"
#include "support/waits.h"

namespace zv::test {

// Gives each test a fresh task and keeps what the default logger reports while it runs. SetUp
// installs the collector before it resets the task, tests then search the lines by exact text or
// by part, and TearDown detaches it.
struct LogLine {
    TLogLevel level;
    std::string text;
};

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMainThreadToCurrent();
        LoadLibraries();
        auto& logger = TFFLogger::Default();
        logger.SetLogLevel(llDebug);
        logger.OnLog = [this](TObject*, uint32_t, TLogLevel level, const std::string& msg) {
            std::lock_guard<std::mutex> lock(logMutex_);
            log_.push_back({level, msg});
        };
        task_.ResetTask();
    }
    // The task is released while the collector is still attached. The handler holds this fixture's
    // address, so it must be gone before the members are destroyed.
    void TearDown() override {
        task_.ReleaseTask();
        TFFLogger::Default().OnLog = nullptr;
    }

    bool Logged(TLogLevel level, const std::string& text) {
        std::lock_guard<std::mutex> lock(logMutex_);
        for (const auto& l : log_)
            if (l.level == level && l.text == text) return true;
        return false;
    }
    bool LoggedContaining(const std::string& part) {
        std::lock_guard<std::mutex> lock(logMutex_);
        for (const auto& l : log_)
            if (l.text.find(part) != std::string::npos) return true;
        return false;
    }

    template <typename Fn>
    static std::string ErrorOf(Fn&& fn) {
        // The qualified name is needed: a plain ErrorOf here would find this member and call
        // itself.
        return test::ErrorOf(std::forward<Fn>(fn));
    }

    TFFmpeg task_;
    std::mutex logMutex_;
    std::vector<LogLine> log_;
};

}  // namespace zv::test
