// The 工具 menu and the settings dialog: skins switch the style sheet at once,
// every setting the dialog holds is applied at once and kept in the config
// folder, and a new window (the next start) applies them again.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "app/after_convert.h"
#include "app_fixture.h"
#include "item/app_settings.h"

namespace zv::test {
namespace {

// Drives one main window through its menus and a scripted settings dialog, then looks for each
// change where it should show: the application's style sheet, the window and its parts, the dialog
// when next opened, and the settings file read back from disk. A test stores a settingsScript
// before it triggers actSettings; the script works on the form, and its result stands for OK
// (true) or Cancel (false). Restart puts a new window on the same file, so what holds after it
// must have come through that file.
class WindowSettingsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // Nothing in the set-up may write this file: the tests for a cancelled dialog check that
        // it does not exist.
        settingsFile = dir.file("config/zentrava/settings.conf");
        window->UseSettings(QString::fromStdString(settingsFile));
    }
    // The next start: a new window on the same settings file.
    std::unique_ptr<TTestMainApp> Restart() {
        // The old window goes before the new one reads the file, so two windows never work on the
        // same settings.
        window.reset();
        // The style sheet belongs to the application and outlives the window. Emptied here, a
        // sheet found after the restart must have been set by the new window.
        qApp->setStyleSheet(QString());
        auto adapter = std::make_unique<TPfDataAdapter>();
        // Set before UseSettings, so that a folder kept in the settings replaces this one.
        adapter->SetOutputDir(dir.file("out"));
        auto next = std::make_unique<TTestMainApp>(std::move(adapter));
        next->UseSettings(QString::fromStdString(settingsFile));
        return next;
    }
    // Compares the whole text and gives null when no entry has it. Most callers use the result
    // unchecked, so the skin names they pass must be in the menu.
    static QAction* Entry(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    static QString SkinSheetStart() { return qApp->styleSheet().left(40); }
    std::string settingsFile;
};

TEST_F(WindowSettingsTest, TheToolsMenuIsShownWithSkinsAndSettings) {
    QMenu* tools = window->ToolsMenu();
    ASSERT_NE(tools, nullptr);
    EXPECT_TRUE(tools->menuAction()->isVisible());
    ASSERT_NE(window->SkinMenu(), nullptr);
    EXPECT_EQ(window->SkinMenu()->menuAction()->text(), QStringLiteral("界面皮肤"));
    ASSERT_NE(Entry(window->SkinMenu(), "Fashion"), nullptr);
    ASSERT_NE(Entry(window->SkinMenu(), "Classic"), nullptr);
    EXPECT_TRUE(Entry(window->SkinMenu(), "Fashion")->isChecked());
    EXPECT_TRUE(tools->actions().contains(window->actSettings));
    EXPECT_TRUE(window->actSettings->isEnabled());
    // The default skin is applied on start.
    EXPECT_TRUE(qApp->styleSheet().contains("Fashion")) << SkinSheetStart().toStdString();
}

TEST_F(WindowSettingsTest, ASkinSwitchesTheStyleSheetAtOnceAndIsKept) {
    // Kept to compare with twice: Classic must differ from it, and switching back must give
    // exactly this sheet again, with nothing of Classic left in it.
    const QString fashion = qApp->styleSheet();
    ASSERT_FALSE(fashion.isEmpty());
    Entry(window->SkinMenu(), "Classic")->trigger();
    const QString classic = qApp->styleSheet();
    EXPECT_NE(classic, fashion);
    EXPECT_TRUE(classic.contains("Classic")) << SkinSheetStart().toStdString();
    EXPECT_TRUE(Entry(window->SkinMenu(), "Classic")->isChecked());
    EXPECT_FALSE(Entry(window->SkinMenu(), "Fashion")->isChecked());
    EXPECT_EQ(window->Settings().Skin, "Classic");
    // Read from disk while the window is still open: the switch itself must write the file, not
    // the closing of the window.
    EXPECT_EQ(ReadAppSettings(settingsFile).Skin, "Classic");

    window = Restart();
    EXPECT_EQ(qApp->styleSheet(), classic);
    EXPECT_TRUE(Entry(window->SkinMenu(), "Classic")->isChecked());

    Entry(window->SkinMenu(), "Fashion")->trigger();
    EXPECT_EQ(qApp->styleSheet(), fashion);
    EXPECT_EQ(ReadAppSettings(settingsFile).Skin, "Fashion");
}

TEST_F(WindowSettingsTest, TheDialogShowsTheSettingsAndCancelChangesNothing) {
    const TAppSettings before = window->Settings();
    // Noted apart from the settings: the folder setting is empty while the adapter already has a
    // folder, so equal settings alone would not show that the adapter was left as it was.
    const std::string outBefore = window->Adapter().OutputDir();
    window->settingsScript = [&](TSettingsForm& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("系统设置"));
        EXPECT_TRUE(form.edtOutputDir()->text().isEmpty());
        EXPECT_EQ(form.spnJobs()->value(), 0);
        // 0 reads as the machine's own number.
        EXPECT_TRUE(form.spnJobs()->text().startsWith(QStringLiteral("自动")))
            << form.spnJobs()->text().toStdString();
        EXPECT_EQ(form.cbbChunks()->currentIndex(), 0);
        EXPECT_TRUE(form.chkKeepList()->isChecked());
        EXPECT_TRUE(form.chkNotify()->isChecked());
        EXPECT_EQ(form.cbbAfterConvert()->currentText(), QStringLiteral("无"));
        EXPECT_EQ(form.cbbSkin()->currentText(), QStringLiteral("Fashion"));
        // Gives Cancel something to throw away; with an untouched form, OK and Cancel would look
        // the same to the checks below.
        form.spnJobs()->setValue(5);
        form.cbbSkin()->setCurrentIndex(1);
        return false;  // cancelled
    };
    window->actSettings->trigger();
    EXPECT_EQ(window->settingsRuns, 1);
    EXPECT_EQ(window->Settings(), before);
    EXPECT_EQ(window->List()->Jobs(), 0);
    EXPECT_EQ(window->Adapter().OutputDir(), outBefore);
    EXPECT_FALSE(std::filesystem::exists(settingsFile));
}

TEST_F(WindowSettingsTest, EverySettingIsAppliedAtOnceKeptAndAppliedOnStart) {
    const std::string chosen = dir.file("chosen out");
    // The folder has to exist, because OK refuses one that is not there.
    std::filesystem::create_directories(chosen);
    const QString fashion = qApp->styleSheet();
    window->settingsScript = [&](TSettingsForm& form) {
        form.edtOutputDir()->setText(QString::fromStdString(chosen));
        form.spnJobs()->setValue(2);
        // The mode's number is used as the row, so the box must list its entries in the order of
        // TChunkMode.
        form.cbbChunks()->setCurrentIndex(static_cast<int>(TChunkMode::Off));
        form.chkKeepList()->setChecked(false);
        form.chkNotify()->setChecked(false);
        form.cbbAfterConvert()->setCurrentIndex(1);
        EXPECT_FALSE(form.chkPreview()->isChecked());
        form.chkPreview()->setChecked(true);
        form.cbbSkin()->setCurrentText(QStringLiteral("Classic"));
        return true;
    };
    window->actSettings->trigger();

    // Run right after the dialog and again after a restart, so a setting that is applied on only
    // one of the two ways fails.
    auto expectApplied = [&](TTestMainApp& w) {
        EXPECT_EQ(w.Adapter().OutputDir(), chosen);
        EXPECT_EQ(w.CtrlPanel()->edtOutputBro()->text().toStdString(), chosen);
        EXPECT_EQ(w.List()->Jobs(), 2);
        EXPECT_EQ(w.Settings().Chunks, TChunkMode::Off);
        EXPECT_EQ(w.List()->Chunks(), 1) << "never split: one piece";
        EXPECT_FALSE(w.KeepListItem()->isChecked());
        EXPECT_FALSE(w.Settings().Notify);
        EXPECT_EQ(w.AfterConvert().Mode(), TAfterConvertAction::acOpenOutputDir);
        EXPECT_TRUE(w.AfterConvertMenu()->actions().at(1)->isChecked());
        EXPECT_TRUE(w.PreviewItem()->isChecked());
        EXPECT_NE(qApp->styleSheet(), fashion);
        EXPECT_TRUE(Entry(w.SkinMenu(), "Classic")->isChecked());
    };
    expectApplied(*window);

    // Compared as a whole and then field by field: equality with the window alone would also hold
    // if both had the same wrong value.
    const TAppSettings kept = ReadAppSettings(settingsFile);
    EXPECT_EQ(kept, window->Settings());
    EXPECT_EQ(kept.OutputDir, chosen);
    EXPECT_EQ(kept.Jobs, 2);
    EXPECT_EQ(kept.Chunks, TChunkMode::Off);
    // The setting is optional, and a file without it would give an empty value, which does not
    // equal a kept false.
    EXPECT_EQ(kept.KeepList, std::optional<bool>(false));
    EXPECT_FALSE(kept.Notify);
    EXPECT_EQ(kept.AfterConvert, TAfterMode::OpenOutputDir);
    EXPECT_EQ(kept.Skin, "Classic");
    EXPECT_TRUE(kept.ConversionPreview);

    window = Restart();
    expectApplied(*window);

    // An emptied folder box is the default folder again.
    window->settingsScript = [&](TSettingsForm& form) {
        EXPECT_EQ(form.edtOutputDir()->text().toStdString(), chosen);
        form.edtOutputDir()->clear();
        return true;
    };
    window->actSettings->trigger();
    // The folder becomes the default one, not the folder Restart gave the adapter, and the setting
    // is kept empty instead of holding the default path.
    EXPECT_EQ(window->Adapter().OutputDir(), DefaultOutputDir());
    EXPECT_TRUE(ReadAppSettings(settingsFile).OutputDir.empty());
}

TEST_F(WindowSettingsTest, TheMenusThatShowASettingKeepItInTheSettings) {
    window->KeepListItem()->setChecked(false);
    EXPECT_EQ(ReadAppSettings(settingsFile).KeepList, std::optional<bool>(false));
    // No conversion runs in this test, so picking Exit only records the choice.
    window->AfterConvertMenu()->actions().at(2)->trigger();
    EXPECT_EQ(ReadAppSettings(settingsFile).AfterConvert, TAfterMode::Exit);
    window->PreviewItem()->setChecked(true);
    EXPECT_TRUE(ReadAppSettings(settingsFile).ConversionPreview);
    // The form must open with what the menus just changed; showing older values, its OK would put
    // those back.
    window->settingsScript = [&](TSettingsForm& form) {
        EXPECT_FALSE(form.chkKeepList()->isChecked());
        EXPECT_EQ(form.cbbAfterConvert()->currentIndex(), 2);
        EXPECT_TRUE(form.chkPreview()->isChecked());
        form.chkKeepList()->setChecked(true);
        return true;
    };
    window->actSettings->trigger();
    EXPECT_TRUE(window->KeepListItem()->isChecked());
    EXPECT_EQ(ReadAppSettings(settingsFile).KeepList, std::optional<bool>(true));
}

TEST_F(WindowSettingsTest, TheKeptListFollowsTheSettingOnStart) {
    const std::string listFile = dir.file("state/list.json");
    window->KeepListIn(QString::fromStdString(listFile));
    EXPECT_TRUE(window->KeepListItem()->isChecked());
    window->KeepListItem()->setChecked(false);
    window = Restart();
    // Comes after UseSettings, which Restart has already called. The path is given again, yet the
    // list must stay without a keep file because the kept setting is off.
    window->KeepListIn(QString::fromStdString(listFile));
    EXPECT_FALSE(window->KeepListItem()->isChecked());
    EXPECT_TRUE(window->List()->KeepFile().isEmpty());
}

TEST_F(WindowSettingsTest, AFolderThatIsNotThereIsRefused) {
    std::vector<QString> messages;
    window->settingsScript = [&](TSettingsForm& form) {
        form.ShowMessage = [&](const QString& text) { messages.push_back(text); };
        form.edtOutputDir()->setText(QString::fromStdString(dir.file("missing")));
        form.btnOk()->click();
        // A dialog that has not ended also reports Rejected, so it is the visible check that shows
        // OK left the form open.
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_TRUE(form.isVisible());
        // A relative name is refused too: it would follow the current folder.
        form.edtOutputDir()->setText(QStringLiteral("out"));
        form.btnOk()->click();
        EXPECT_TRUE(form.isVisible());
        return false;
    };
    window->actSettings->trigger();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], QStringLiteral("路径不存在或发生错误!"));
    EXPECT_FALSE(std::filesystem::exists(settingsFile));
}

TEST_F(WindowSettingsTest, TheBrowseButtonFillsTheFolderBox) {
    window->settingsScript = [&](TSettingsForm& form) {
        QString started;
        form.ChooseFolder = [&](QWidget*, const QString& start) {
            started = start;
            return QString::fromStdString(dir.path());
        };
        form.btnBrowse()->click();
        // The folder box is still empty here, so browsing starts from the default folder.
        EXPECT_EQ(started.toStdString(), DefaultOutputDir());
        EXPECT_EQ(form.edtOutputDir()->text().toStdString(), dir.path());
        return true;
    };
    window->actSettings->trigger();
    EXPECT_EQ(window->Adapter().OutputDir(), dir.path());
}

TEST_F(WindowSettingsTest, FilesAtOnceLimitsTheNextBatch) {
    for (int i = 0; i < 3; ++i) {
        const std::string f = MakeMedia(dir.file("clip" + std::to_string(i) + ".avi"),
                                        VideoAudio(0.5, "mpeg4", "mp2"));
        AddAndWait({QString::fromStdString(f)}, i + 1);
    }
    window->settingsScript = [&](TSettingsForm& form) {
        // Set after the files were added but before the conversion starts, as the limit has to
        // reach the list for its next batch.
        form.spnJobs()->setValue(1);
        return true;
    };
    window->actSettings->trigger();
    window->actSelectAll->trigger();
    window->SetChooserFromRow(false);
    window->Adapter().ChooseProfile(ShippedProfile(window->Adapter(), "AVI"));
    window->actConvert->trigger();
    ASSERT_TRUE(window->ListConverting());
    int waiting = 0;
    for (int i = 0; i < 3; ++i)
        if (window->List()->Row(i)->lblStatu()->text() == QStringLiteral("等待中")) ++waiting;
    // With one file at a time, one of the three rows is being converted and 3 - 1 = 2 wait.
    // Counted before the wait for the end, after which no row would be waiting.
    EXPECT_EQ(waiting, 2);
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));
    // The limit only delays files: all three are still converted.
    EXPECT_EQ(Outputs().size(), 3u);
}

TEST_F(WindowSettingsTest, ASkinThatIsNotThereLeavesTheOneInUse) {
    // Gone before the file is written by hand, so this window cannot write over it.
    window.reset();
    std::filesystem::create_directories(std::filesystem::path(settingsFile).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // Restart reads it. The good jobs line beside the unknown skin shows that one bad value does
    // not discard the others.
    std::ofstream(settingsFile) << "skin=Bogus\njobs=3\n";
    window = Restart();
    EXPECT_TRUE(qApp->styleSheet().contains("Fashion")) << SkinSheetStart().toStdString();
    EXPECT_EQ(window->Settings().Skin, "Fashion");
    EXPECT_TRUE(Entry(window->SkinMenu(), "Fashion")->isChecked());
    EXPECT_EQ(window->List()->Jobs(), 3);
    bool logged = false;
    // The line must begin with the stars and also name the skin; rfind from position 0 matches
    // only at the start.
    for (const auto& line : LogLines())
        if (line.rfind("***", 0) == 0 && line.find("Bogus") != std::string::npos) logged = true;
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace zv::test
