// Calls carried over to the main thread. Workers block in RunInMainThread until
// the main thread has run the call; a main thread that waits for a worker keeps
// calling PumpMainThread so that pending calls still run.
#pragma once

#include <functional>
#include <memory>

namespace zv {

// How calls reach the main thread: the built-in queue (CLI, tests) or the Qt
// event loop, which the application installs at start-up.
class TMainThreadBackend {
  public:
    virtual ~TMainThreadBackend() = default;
    // Queue fn to run on the main thread; called from any thread, with the
    // facility's lock held: it must not call back into this facility.
    virtual void Post(std::function<void()> fn) = 0;
    // Run what is pending; called on the main thread only.
    virtual void Pump() = 0;
};

// The main thread is the one that initialised the program; tests may move it.
bool IsMainThread();
void SetMainThreadToCurrent();

// Runs fn on the main thread and waits for it; on the main thread runs it directly.
// Must not be used by a worker that the main thread is waiting for without pumping.
void RunInMainThread(const std::function<void()>& fn);

// Queues fn for the main thread without waiting (on the main thread: runs it now).
// For notifications that must not block the caller, whatever locks it holds.
void PostToMainThread(std::function<void()> fn);

// Runs the calls that are waiting for the main thread. Returns how many ran
// (the built-in queue; other backends may report 0).
int PumpMainThread();

// Replaces the backend; nullptr restores the built-in queue. Calls still
// waiting in the built-in queue move to the new backend.
void InstallMainThreadBackend(std::unique_ptr<TMainThreadBackend> backend);

}  // namespace zv
