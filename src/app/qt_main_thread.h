// The main-thread facility on the Qt event loop.
#pragma once

namespace zv {

// Replaces the built-in queue with one drained from the Qt event loop of the
// running QCoreApplication. Call on the main thread, after the application
// object exists.
void InstallQtMainThreadBackend();

}  // namespace zv
