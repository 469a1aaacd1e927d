// Waiting on any thread without blocking the main thread's calls.
#pragma once

#include <chrono>
#include <thread>

#include "runtime/main_thread.h"

namespace zv {

// On the main thread, first runs the calls waiting for it; then sleeps ms.
inline void PumpWait(int ms) {
    if (IsMainThread()) PumpMainThread();
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace zv
