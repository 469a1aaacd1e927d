// The main window: hosts the frames, holds the actions through which menus,
// toolbar and rows run every user command, and closes the program.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/after_convert.h"
#include "app/folder_dialog.h"
#include "item/action_state.h"
#include "item/app_settings.h"
#include "profiles/data_adapter.h"
#include "profiles/pftools.h"

class QAction;
class QActionGroup;
class QFrame;
class QMenu;
class QMenuBar;
class QWidget;

namespace zv {

class TMediaInfo;
class TVideoListFrm;
class TQuickParamsFrm;
class TAllParamsFrm;
class TPlayControlFrm;
class TCtrlPanelFrm;
class TToolBarFrm;
class TItmDetailFM;
class TEffectForm;
class TFloatConvertForm;
class TProfile;
class TDesktopSignals;
class TSettingsForm;

// The open dialog's filter in its list form ("text|patterns|..."); also the
// filter of the folder search.
extern const char* const kMediaFileFilter;
// The same as a Qt file dialog filter.
QString QtMediaFileFilter();

class TMainApp : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 1199;
    static constexpr int kClientHeight = 650;
    static constexpr int kToolBarHeight = 62;
    static constexpr int kPlayPanelWidth = 236;
    static constexpr int kParamsPanelWidth = 224;

    // Takes the adapter (reads the catalog from appDir when none is given;
    // a catalog that cannot be read throws).
    explicit TMainApp(std::unique_ptr<TPfDataAdapter> adapter = nullptr, QWidget* parent = nullptr);
    ~TMainApp() override;

    TPfDataAdapter& Adapter() { return *adapter_; }
    TPFTools& Tools() { return *tools_; }

    // Where the profile chooser was opened from, and where it goes.
    bool ChooserFromRow() const { return chooserFromRow_; }
    void SetChooserFromRow(bool fromRow) { chooserFromRow_ = fromRow; }
    QPoint ChooserPos() const { return chooserPos_; }
    void SetChooserPos(QPoint pos) { chooserPos_ = pos; }
    // Info text of the item whose thumbnail was clicked.
    const QString& DetailText() const { return detailText_; }
    void SetDetailText(const QString& text) { detailText_ = text; }

    // Keeps the list in file across restarts (unless the user turned that
    // off in the 转换 menu, which the file remembers): restores the rows kept
    // there, then writes it as the list changes.
    void KeepListIn(const QString& file);
    // "保留转换列表" in the 转换 menu.
    QAction* KeepListItem() const { return keepListItem_; }
    // Writes the kept list now (when keeping).
    void SaveKept();

    // The program's settings, kept in file (see app_settings.h): read and
    // applied now, and written whenever the settings dialog or a menu that
    // shows one of them changes it. Call before KeepListIn.
    void UseSettings(const QString& file);
    const TAppSettings& Settings() const { return settings_; }
    // Applies settings at once (skin, output folder, files at once, list
    // keeping, notifications, after-conversion action) and keeps them.
    void ApplySettings(const TAppSettings& settings);
    // "界面皮肤": the skins offered, and the menu.
    static QStringList SkinNames();
    QMenu* SkinMenu() const { return skinMenu_; }

    // Shows the batches on the desktop through signals (taken over): progress
    // on the launcher entry, and a notification when a batch ends while the
    // window is not active (clicking it brings the window back).
    void SetDesktopSignals(TDesktopSignals* desktop);
    TDesktopSignals* DesktopSignals() const { return desktop_; }

    // Adds files and folders (folders are searched for media files) as the
    // open dialogs do; used by drops and the command line too.
    void AddPaths(const QStringList& paths);

    // The places of the frames in the layout.
    QWidget* ToolBarHost() const { return toolBarHost_; }
    QWidget* panelLeft() const { return panelLeft_; }
    QWidget* panelPlay() const { return panelPlay_; }
    QWidget* panelParams() const { return panelParams_; }
    QWidget* ListHost() const { return listHost_; }
    QWidget* CtrlPanelHost() const { return ctrlHost_; }
    QWidget* QuickParamsHost() const { return quickHost_; }
    QWidget* PlayControlHost() const { return playHost_; }

    // The frames.
    TVideoListFrm* List() const { return list_; }
    TQuickParamsFrm* QuickParams() const { return quickParams_; }
    TAllParamsFrm* AllParams() const { return allParams_; }
    TPlayControlFrm* PlayControl() const { return playCtrl_; }
    TCtrlPanelFrm* CtrlPanel() const { return ctrlPanel_; }
    TToolBarFrm* ToolBar() const { return toolBar_; }
    // Made on first use; null before.
    TItmDetailFM* Detail() const { return detail_; }
    // Made on first use; null before.
    TFloatConvertForm* Chooser() const { return chooser_; }

    // "显示转换预览": conversions show their pictures in preview windows.
    QAction* PreviewItem() const { return previewItem_; }
    // The after-conversion menu ("转换后动作").
    QMenu* AfterConvertMenu() const { return afterConvertMenu_; }
    TAfterConvertAction& AfterConvert() { return *afterConvert_; }

    // Menus by their place, for tests.
    QMenu* FileMenu() const { return fileMenu_; }
    QMenu* EditMenu() const { return editMenu_; }
    QMenu* ConvertMenu() const { return convertMenu_; }
    QMenu* ToolsMenu() const { return toolsMenu_; }
    QMenu* HelpMenu() const { return helpMenu_; }
    QMenu* pmMainFile() const { return pmMainFile_; }
    QMenu* pmMainRmv() const { return pmMainRmv_; }

    bool ListConverting() const;
    // Creates the output folder when it is missing; false (and a message)
    // when it cannot be made.
    bool EnsureOutputDir();

    // The pause action's picture: ppPause or ppResume.
    int PausePicture() const { return actionState_.Set().PausePicture; }

    // Actions, by their names.
    QAction* actAddFile;
    QAction* actAddDic;
    QAction* actRmvItem;
    QAction* actClearAll;
    QAction* actItemProperty;
    QAction* actSelectAll;
    QAction* actUnSelect;
    QAction* actConvert;
    QAction* actCvtPause;
    QAction* actCvtStop;
    QAction* actSettings;
    QAction* actOpenDic;
    QAction* actOverView;
    QAction* actClip;
    QAction* actEffect;
    QAction* actChain;
    QAction* actAddClone;
    QAction* actPopupCvtWnd;
    QAction* actExit;
    QAction* actHelpOnline;
    QAction* actContactUs;
    QAction* actAboutUs;

  signals:
    // Paths to add, after folders were searched; the list takes them.
    void FilesChosen(const QStringList& files);
    // The pause action's picture changed (6 pause, 10 resume).
    void PausePictureChanged(int picture);

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Dialogs; tests answer them instead of a user.
    virtual bool Confirm(const QString& text);
    virtual void Inform(const QString& text);
    virtual QStringList ChooseFiles();
    virtual void OpenUrl(const QString& url);
    // Runs the effects editor modally; tests drive it instead.
    virtual void RunEffectForm(TEffectForm& form);
    // Runs the settings dialog modally; true for OK. Tests drive it instead.
    virtual bool RunSettingsForm(TSettingsForm& form);

  private:
    void CreateActions();
    void CreateMenus();
    void CreateConvertMenu(QMenuBar* bar);
    void CreateAfterConvertMenu();
    void CreateKeepListItem();
    void CreateToolsMenu(QMenuBar* bar);
    // The drop-down menus of the toolbar's add and remove buttons.
    void CreatePopupMenus();
    void CreateLayout();
    void CreateFrames();
    void Wire();
    void ProfileChosen(const TProfile* profile);
    void ItemChanged(TMediaInfo* item);
    void AddFileClicked();
    void AddFolderClicked();
    void ConvertClicked();
    void PauseClicked();
    void StopClicked();
    void ExitClicked();
    void PopupChooser();
    // The control the chooser opens above when it is not opened from a row.
    QWidget* ChooserAnchor() const;
    void ShowDetail();
    // The effects editor on the current item, opened on page; dropPreview:
    // the play control panel lets go of its player meanwhile.
    void EditEffects(int page, bool dropPreview);
    void BatchFinished();
    void OnBatchStarted(bool started);
    void OnBatchEnded();
    void EditSettings();
    // 合并媒体 and 增加转换方案 follow the selection and the current item.
    void UpdateJoinActions();
    // What the action rule reads of the list and the current item now.
    TListFacts ListFacts() const;
    // Shows the action rule's set on the actions: the one place that
    // enables and disables them.
    void ApplyActions();
    void AddCloneClicked();
    // atStart: settings as read from the file, nothing to write back.
    void ApplySettings(const TAppSettings& settings, bool atStart);
    // Switches the style sheet; false when the skin's file cannot be read.
    bool UseSkin(const std::string& name);
    void SaveSettings();

    std::unique_ptr<TPfDataAdapter> adapter_;
    std::unique_ptr<TFolderDialogBrowser> folderBrowser_;
    std::unique_ptr<TPFTools> tools_;
    std::unique_ptr<TAfterConvertAction> afterConvert_;

    bool chooserFromRow_ = false;
    QPoint chooserPos_;
    QString detailText_;
    TActionState actionState_;
    bool exiting_ = false;
    bool stoppedByUser_ = false;  // the running batch was stopped from the window

    TVideoListFrm* list_ = nullptr;
    TQuickParamsFrm* quickParams_ = nullptr;
    TAllParamsFrm* allParams_ = nullptr;
    TPlayControlFrm* playCtrl_ = nullptr;
    TCtrlPanelFrm* ctrlPanel_ = nullptr;
    TToolBarFrm* toolBar_ = nullptr;
    TItmDetailFM* detail_ = nullptr;
    TFloatConvertForm* chooser_ = nullptr;

    QWidget* toolBarHost_ = nullptr;
    QWidget* panelLeft_ = nullptr;
    QWidget* panelPlay_ = nullptr;
    QWidget* panelParams_ = nullptr;
    QWidget* listHost_ = nullptr;
    QWidget* ctrlHost_ = nullptr;
    QWidget* quickHost_ = nullptr;
    QWidget* playHost_ = nullptr;

    QMenu* fileMenu_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QMenu* convertMenu_ = nullptr;
    QMenu* afterConvertMenu_ = nullptr;
    QAction* previewItem_ = nullptr;
    QAction* keepListItem_ = nullptr;
    TDesktopSignals* desktop_ = nullptr;  // a child, or null
    QString keepFile_;
    TAppSettings settings_;
    QString settingsFile_;  // empty: the settings are not kept
    QMenu* toolsMenu_ = nullptr;
    QMenu* skinMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QMenu* pmMainFile_ = nullptr;
    QMenu* pmMainRmv_ = nullptr;
};

// Close refused while converting.
extern const char* const kCloseWhileConvertingText;
extern const char* const kStopConfirmText;

}  // namespace zv
