// Small pieces of many suites: serving the main thread while workers call
// back into it, and the message of what a call throws.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "runtime/main_thread.h"

namespace zv::test {

// Serves the main-thread queue until pred holds. The bound only keeps a
// broken build from hanging the suite; nothing is measured.
inline bool PumpUntil(const std::function<bool()>& pred) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        PumpMainThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The message of what fn throws, or "" when it does not throw.
template <typename Fn>
std::string ErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace zv::test
