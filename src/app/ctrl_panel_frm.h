// The output panel below the conversion list: the current item's profile with
// the button that opens the profile chooser, the output folder, and the
// operation log that the whole program writes to through the adapter.
#pragma once

#include <QFrame>
#include <QString>
#include <string>

#include "profiles/data_adapter.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QPushButton;

namespace zv {

class TMediaInfo;
class TPFTools;
class TProfile;

class TCtrlPanelFrm : public QFrame, public ILogSink {
    Q_OBJECT

  public:
    static constexpr int kMaxFolderChars = 255;

    // Creates the adapter's output folder when it is missing (a failure is
    // logged), shows it, becomes the adapter's log and subscribes itself
    // (profile chosen in slot 0, item changed in slot 2); the destructor
    // undoes the last two. tools: its folder browser serves the browse button.
    TCtrlPanelFrm(TPfDataAdapter* adapter, TPFTools* tools, QWidget* parent = nullptr);
    ~TCtrlPanelFrm() override;

    // The operation log: with replace the whole text, else one more line
    // (a text with line breaks adds several).
    void WriteLog(const QString& text, bool replace);
    void AppendLine(const std::string& line) override;
    void SetText(const std::string& text) override;

    // The profile box: the chosen profile, or the current item's profile.
    void ShowChosenProfile(const TProfile* profile);
    void ShowCurrentItem(TMediaInfo* item);

    // The folder box's text is taken as the output folder when it names an
    // existing folder; otherwise the message and the adapter's folder again.
    void ApplyFolderText();
    // Asks the folder browser for the output folder.
    void BrowseOutputFolder();
    // Opens the folder box's folder in the file manager, or the message.
    void OpenOutputFolder();

    QLabel* lblProfile() const { return lblProfile_; }
    QLineEdit* edtProfileName() const { return edtProfileName_; }
    QToolButton* btnOpenCvtWnd() const { return btnOpenCvtWnd_; }
    QLabel* lblOutput() const { return lblOutput_; }
    QLineEdit* edtOutputBro() const { return edtOutputBro_; }
    QPushButton* btnOutputOpen() const { return btnOutputOpen_; }
    QPlainTextEdit* mmoLog() const { return mmoLog_; }
    QToolButton* btnPopupLogFile() const { return btnPopupLogFile_; }

  signals:
    // The user asks for the profile chooser (button or a press on the profile
    // box): the main window clears its chooser-from-row flag and runs
    // actPopupCvtWnd, which opens the chooser above edtProfileName.
    void ChooserRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The panel's message box and the file manager; tests answer them.
    // OpenFolder: false when no program took the folder.
    virtual void ShowMessage(const QString& text);
    virtual bool OpenFolder(const QString& folder);

  private:
    TPfDataAdapter* adapter_;
    TPFTools* tools_;
    bool applying_ = false;
    bool followLog_ = true;    // the log shows its last line as lines come
    bool writingLog_ = false;  // scroll changes made by the panel itself  // the message box takes
                               // the focus while a folder is checked

    QLabel* lblProfile_;
    QLineEdit* edtProfileName_;
    QToolButton* btnOpenCvtWnd_;
    QLabel* lblOutput_;
    QLineEdit* edtOutputBro_;
    QPushButton* btnOutputOpen_;
    QPlainTextEdit* mmoLog_;
    QToolButton* btnPopupLogFile_;
};

// The text shown when the folder box names no existing folder.
extern const char* const kBadFolderText;

}  // namespace zv
