// The main window on the shipped catalog beside the test, with its dialogs
// answered by the test, its log captured and media files made at test time.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/ctrl_panel_frm.h"
#include "app/effect_form.h"
#include "app/main_app.h"
#include "app/settings_form.h"
#include "app/video_item_frm.h"
#include "app/video_list_frm.h"
#include "profiles/data_adapter.h"
#include "profiles/entities.h"
#include "support/media.h"

namespace zv::test {

// Runs the event loop until done() or a generous limit (not a timing check).
template <class F>
bool SpinUntil(F done, int limitMs = 120000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done() && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

class TListAnswers : public IListDialogs {
  public:
    bool Confirm(QWidget*, const QString& text) override {
        Confirms.push_back(text);
        return Answer;
    }
    void Warn(QWidget*, const QString&, const QString& text) override { Warnings.push_back(text); }
    bool Answer = false;
    std::vector<QString> Confirms, Warnings;
};

// The window with its own dialogs answered by the test.
class TTestMainApp : public TMainApp {
  public:
    using TMainApp::TMainApp;
    bool answer = false;
    std::vector<QString> asked, told, opened;
    QStringList files;
    // Drives the effects editor in place of a user; without one it closes at once.
    std::function<void(TEffectForm&)> effectScript;
    int effectRuns = 0;
    // Fills in the settings dialog in place of a user; true for OK. Without
    // one the dialog is cancelled.
    std::function<bool(TSettingsForm&)> settingsScript;
    int settingsRuns = 0;

  protected:
    bool Confirm(const QString& text) override {
        asked.push_back(text);
        return answer;
    }
    void Inform(const QString& text) override { told.push_back(text); }
    QStringList ChooseFiles() override { return files; }
    void OpenUrl(const QString& url) override { opened.push_back(url); }
    void RunEffectForm(TEffectForm& form) override {
        ++effectRuns;
        form.show();
        if (effectScript) effectScript(form);
        if (form.isVisible()) form.close();
    }
    bool RunSettingsForm(TSettingsForm& form) override {
        ++settingsRuns;
        form.show();
        const bool ok = settingsScript && settingsScript(form);
        form.close();
        return ok;
    }
};

// The first shipped profile whose full name starts with prefix.
inline const TProfile* ShippedProfile(TPfDataAdapter& adapter, const std::string& prefix) {
    for (const auto& c : adapter.General().Catalogs)
        for (const auto& p : c.Adp->Profiles)
            if (p->FullName.rfind(prefix, 0) == 0) return p.get();
    return nullptr;
}

// A window whose output folder and log are the test's.
class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LoadLibraries();
        // The output folder is the test's before any frame reads it.
        auto adapter = std::make_unique<TPfDataAdapter>();
        adapter->SetOutputDir(dir.file("out"));
        window = std::make_unique<TTestMainApp>(std::move(adapter));
        listAnswers = std::make_shared<TListAnswers>();
        window->List()->SetDialogs(listAnswers);
    }
    void TearDown() override {
        if (window && window->ListConverting()) {
            window->answer = true;
            window->actCvtStop->trigger();
            SpinUntil([&] { return !window->ListConverting(); });
        }
        window.reset();
    }

    // Adds the files as the open dialog does and waits for their rows.
    void AddAndWait(const QStringList& paths, int rows) {
        window->files = paths;
        window->actAddFile->trigger();
        ASSERT_TRUE(SpinUntil([&] {
            return window->List()->PendingFiles() == 0 && window->List()->RowCount() == rows;
        })) << "rows: "
            << window->List()->RowCount();
    }

    // A 20 s clip added, selected and started converting to AVI by the
    // buttons: long enough to be still converting while a test looks.
    void StartALongBatch() {
        const std::string src = MakeMedia(dir.file("long.mp4"), VideoAudio(20.0));
        AddAndWait({QString::fromStdString(src)}, 1);
        window->actSelectAll->trigger();
        const TProfile* profile = ShippedProfile(window->Adapter(), "AVI");
        ASSERT_NE(profile, nullptr);
        window->Adapter().ChooseProfile(profile);
        ASSERT_TRUE(window->actConvert->isEnabled());
        window->actConvert->trigger();
        ASSERT_TRUE(window->ListConverting());
    }

    // The lines of the operation log in the output panel.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        for (const QString& l : window->CtrlPanel()->mmoLog()->toPlainText().split('\n'))
            lines.push_back(l.toStdString());
        return lines;
    }

    std::vector<std::filesystem::path> Outputs() const {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("out"), ec))
            out.push_back(e.path());
        return out;
    }

    TempDir dir;
    std::shared_ptr<TListAnswers> listAnswers;
    std::unique_ptr<TTestMainApp> window;
};

}  // namespace zv::test
