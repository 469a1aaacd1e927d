// A conversion list on a real adapter (the shipped catalog beside the test),
// with its log captured, its message boxes answered by the test, and media
// files made at test time.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/video_item_frm.h"
#include "app/video_list_frm.h"
#include "profiles/data_adapter.h"
#include "profiles/entities.h"
#include "runtime/main_thread.h"
#include "support/media.h"
#include "support/profile_builder.h"

namespace zv::test {

// The suite's application when it made one, else one of our own.
inline QApplication& App() {
    // Qt allows one application object per process, so one made by the suite is reused. The cast
    // gives null for a plain core application, which could not carry widgets.
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    // QApplication keeps references to argc and argv for its whole life, so they have to be
    // static. The application itself is never deleted and lasts until the process ends.
    static int argc = 1;
    static char name[] = "list_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        // Comes after the constructor, because on Unix that takes the locale from the environment,
        // and a decimal comma would change how C functions read and print numbers.
        setlocale(LC_NUMERIC, "C");
        return a;
    }();
    return *app;
}

class TLogLines : public ILogSink {
  public:
    void AppendLine(const std::string& line) override { Lines.push_back(line); }
    // Replaces everything logged so far with one entry.
    void SetText(const std::string& text) override { Lines.assign(1, text); }
    bool Has(const std::string& part) const {
        for (const auto& l : Lines) {
            if (l.find(part) != std::string::npos) return true;
        }
        return false;
    }
    std::vector<std::string> Lines;
};

// Records each question and warning instead of showing a box that would block the test. The answer
// is no until a test sets Answer to true.
class TAnsweringDialogs : public IListDialogs {
  public:
    bool Confirm(QWidget*, const QString& text) override {
        Confirms.push_back(text.toStdString());
        return Answer;
    }
    // The caption is dropped; tests compare only the text.
    void Warn(QWidget*, const QString& caption, const QString& text) override {
        Warnings.push_back(text.toStdString());
    }
    bool Answer = false;
    std::vector<std::string> Confirms;
    std::vector<std::string> Warnings;
};

// A profile of our own: mpeg4 and mp2 in AVI, fast to encode.
inline std::unique_ptr<TProfile> FastProfile() {
    return TProfileBuilder("Fast", "avi")
        .FullName("快速 AVI")
        .Desc("测试")
        .Video("V", "mpeg4", "ignore_me", "400K")
        .FrameRate("ignore_me")
        .Aspect("ignore_me")
        .Audio("A", "mp2", "128K", "44100", "2")
        .Build();
}

class ListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        LoadLibraries();
        adapter = std::make_unique<TPfDataAdapter>();
        adapter->SetLogSink(&log);
        adapter->SetOutputDir(dir.path());
        list = std::make_unique<TVideoListFrm>(adapter.get());
        dialogs = std::make_shared<TAnsweringDialogs>();
        list->SetDialogs(dialogs);
        list->resize(740, 400);
        list->show();
    }
    // A batch still running is stopped (answering yes) before the list goes.
    void TearDown() override {
        if (list && list->Converting()) {
            dialogs->Answer = true;
            list->AskStop();
            WaitFor([&] { return !list->Converting(); });
        }
        list.reset();
        adapter.reset();
    }

    // Runs the Qt events and the main-thread calls until done() or the limit.
    bool WaitFor(const std::function<bool()>& done, int seconds = 120) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The condition is tested before any pumping, so one that already holds returns at once.
        // Calls that worker threads hand to the main thread run only in the pump below, so waiting
        // without it could not see a batch end.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            PumpMainThread();
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QTest::qSleep(5);
        }
        return true;
    }

    // Adds files and waits until every one has been read.
    void AddAndWait(const std::vector<std::string>& files) {
        list->AddFiles(files);
        // A fatal failure here returns from this helper only; the calling test goes on unless it
        // checks the row count.
        ASSERT_TRUE(WaitFor([&] { return list->PendingFiles() == 0; }));
        // One more pass lets events posted for the last row take effect before the test looks at
        // it.
        QApplication::processEvents();
    }

    // Names the files clip0.mp4, clip1.mp4 and so on, so a second call in the same test writes to
    // the same paths.
    std::vector<std::string> MakeClips(int n, double seconds = 0.4) {
        std::vector<std::string> files;
        for (int i = 0; i < n; ++i) {
            files.push_back(MakeMedia(dir.file("clip" + std::to_string(i) + ".mp4"),
                                      VideoAudio(seconds, "mpeg4", "aac")));
        }
        return files;
    }

    std::string RowNameText(int index) const {
        return list->Row(index)->lblSourceName()->text().toStdString();
    }
    std::string StateText(int index) const {
        return list->Row(index)->lblStatu()->text().toStdString();
    }

    TempDir dir;
    TLogLines log;
    std::unique_ptr<TPfDataAdapter> adapter;
    std::unique_ptr<TVideoListFrm> list;
    std::shared_ptr<TAnsweringDialogs> dialogs;
};

}  // namespace zv::test
