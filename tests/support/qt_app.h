// One QApplication for a whole Qt test process (offscreen in the suites),
// made on first use and destroyed after the last test, so Qt frees its font
// caches.
#pragma once

#include <QApplication>
#include <memory>

#include <gtest/gtest.h>

namespace zv::test {

inline std::unique_ptr<QApplication>& AppSlot() {
    static std::unique_ptr<QApplication> app;
    return app;
}

class TAppTeardown : public ::testing::Environment {
  public:
    void TearDown() override { AppSlot().reset(); }
};

inline ::testing::Environment* const g_app_teardown =
    ::testing::AddGlobalTestEnvironment(new TAppTeardown);

inline QApplication& App() {
    // One application per process, whichever suite made it.
    if (auto* made = qobject_cast<QApplication*>(QCoreApplication::instance())) return *made;
    static int argc = 1;
    static char name[] = "zv_qt_test";
    static char* argv[] = {name, nullptr};
    if (!AppSlot()) AppSlot() = std::make_unique<QApplication>(argc, argv);
    return *AppSlot();
}

}  // namespace zv::test
