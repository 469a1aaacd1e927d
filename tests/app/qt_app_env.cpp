// One QApplication for the whole suite, made before the first test, with the
// numeric locale and the main-thread backend of the real program.
#include <QApplication>
#include <clocale>
#include <memory>

#include <gtest/gtest.h>

#include "app/qt_main_thread.h"
#include "runtime/main_thread.h"

namespace {

class TQtAppEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        zv::InstallQtMainThreadBackend();
    }
    void TearDown() override {
        zv::InstallMainThreadBackend(nullptr);
        app_.reset();
    }

  private:
    std::unique_ptr<QApplication> app_;
};

const ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment);

}  // namespace
