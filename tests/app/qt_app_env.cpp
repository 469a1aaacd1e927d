// One QApplication for the whole suite, made before the first test, with the
// numeric locale and the main-thread backend of the real program.
#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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
        // The default output folder lies below the documents folder: a
        // temporary one here, so the suite never writes into the home folder.
        char pattern[] = "/tmp/zv-app-docs-XXXXXX";
        if (const char* made = mkdtemp(pattern)) {
            docs_ = made;
            setenv("XDG_DOCUMENTS_DIR", made, 1);
        }
        app_ = std::make_unique<QApplication>(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        zv::InstallQtMainThreadBackend();
    }
    void TearDown() override {
        zv::InstallMainThreadBackend(nullptr);
        app_.reset();
        std::error_code ec;
        if (!docs_.empty()) std::filesystem::remove_all(docs_, ec);
    }

  private:
    std::unique_ptr<QApplication> app_;
    std::string docs_;
};

const ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment);

}  // namespace
