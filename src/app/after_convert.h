// What happens when a batch has converted: nothing, open the output folder,
// quit, or power the machine off after a countdown the user can cancel.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QMessageBox;
class QTimer;
class QWidget;

namespace zv {

class TAfterConvertAction : public QObject {
    Q_OBJECT

  public:
    enum TMode { acNone = 0, acOpenOutputDir, acExit, acPowerOff };

    // outputDir gives the folder to open when the batch is over.
    TAfterConvertAction(QWidget* owner, std::function<QString()> outputDir);
    ~TAfterConvertAction() override;

    TMode Mode() const { return mode_; }
    void SetMode(TMode mode) { mode_ = mode; }

    // A batch ended; stopped tells whether the user stopped it (then nothing runs).
    void BatchEnded(bool stopped);

    // The power-off countdown.
    int CountdownSeconds() const { return countdownSeconds_; }
    void SetCountdownSeconds(int seconds) { countdownSeconds_ = seconds; }
    bool CountingDown() const;
    int SecondsLeft() const { return secondsLeft_; }
    void CancelCountdown();
    QMessageBox* CountdownBox() const { return box_; }

    // What the modes do; replaced in tests. OpenFolder: false when no
    // program took the folder (ShowError then says so).
    std::function<bool(const QString& dir)> OpenFolder;
    std::function<void()> Quit;
    // Asks the session manager to power off; false with a reason when it refuses.
    std::function<bool(QString& error)> PowerOff;
    std::function<void(const QString& text)> ShowError;

    static QString CountdownText(int seconds);

  signals:
    void PowerOffRequested(bool ok);

  private:
    void StartCountdown();
    void Tick();

    QWidget* owner_;
    std::function<QString()> outputDir_;
    TMode mode_ = acNone;
    int countdownSeconds_ = 60;
    int secondsLeft_ = 0;
    QTimer* timer_;
    QMessageBox* box_ = nullptr;
};

// logind's PowerOff on the system bus (interactive: polkit may ask).
bool LogindPowerOff(QString& error);

}  // namespace zv
