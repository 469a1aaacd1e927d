/*
 * Runs the chosen action when a batch ends, unless the user stopped it. Opening the folder and
 * quitting happen at once through replaceable hooks; powering off first goes through a one-second
 * timer and a message box that can cancel it. The timer's active state is what marks a countdown
 * as running, so every way out stops it.
 */
#include "app/after_convert.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "app/open_folder.h"

namespace zv {

// True means logind accepted the call; on each failure error receives the reason.
bool LogindPowerOff(QString& error) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        error = bus.lastError().message();
        if (error.isEmpty()) error = QStringLiteral("无法连接系统总线");
        return false;
    }
    QDBusInterface logind(QStringLiteral("org.freedesktop.login1"),
                          QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!logind.isValid()) {
        error = logind.lastError().message();
        return false;
    }
    QDBusReply<void> reply = logind.call(QStringLiteral("PowerOff"), true);
    if (!reply.isValid()) {
        error = reply.error().message();
        return false;
    }
    return true;
}

TAfterConvertAction::TAfterConvertAction(QWidget* owner, std::function<QString()> outputDir)
    : QObject(owner), owner_(owner), outputDir_(std::move(outputDir)), timer_(new QTimer(this)) {
    OpenFolder = [](const QString& dir) { return OpenFolderInFileManager(dir); };
    Quit = [] { QApplication::quit(); };
    PowerOff = LogindPowerOff;
    ShowError = [this](const QString& text) {
        QMessageBox::warning(owner_, QApplication::applicationDisplayName(), text);
    };
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &TAfterConvertAction::Tick);
}

// The box is a child of the owner, not of this object, so it must be deleted here; its handler
// captures this.
TAfterConvertAction::~TAfterConvertAction() { delete box_; }

QString TAfterConvertAction::CountdownText(int seconds) {
    return QStringLiteral("转换已全部完成, %1 秒后将关闭计算机.").arg(seconds);
}

void TAfterConvertAction::BatchEnded(bool stopped) {
    if (stopped) return;
    switch (mode_) {
        case acNone:
            break;
        case acOpenOutputDir: {
            const QString dir = outputDir_();
            if (!OpenFolder(dir)) ShowError(NoFolderOpenerText(dir));
            break;
        }
        case acExit:
            Quit();
            break;
        case acPowerOff:
            StartCountdown();
            break;
    }
}

bool TAfterConvertAction::CountingDown() const { return timer_->isActive(); }

// A batch that ends during a countdown leaves it running unchanged. The box is built once and
// reused.
void TAfterConvertAction::StartCountdown() {
    if (CountingDown()) return;
    secondsLeft_ = countdownSeconds_;
    if (!box_) {
        box_ = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(),
                               QString(), QMessageBox::Cancel, owner_);
        box_->button(QMessageBox::Cancel)->setText(QStringLiteral("取消关机"));
        box_->setWindowModality(Qt::NonModal);
        connect(box_, &QMessageBox::finished, this, [this] { CancelCountdown(); });
    }
    box_->setText(CountdownText(secondsLeft_));
    box_->show();
    timer_->start();
    // A setting of 0 or less acts at once instead of waiting a second.
    if (secondsLeft_ <= 0) Tick();
}

void TAfterConvertAction::CancelCountdown() {
    timer_->stop();
    if (box_ && box_->isVisible()) box_->hide();
}

// With 60 seconds the box opens at 60, shows 59 after the first tick, and the 60th tick powers
// off.
void TAfterConvertAction::Tick() {
    if (--secondsLeft_ > 0) {
        if (box_) box_->setText(CountdownText(secondsLeft_));
        return;
    }
    // Stopped before the hooks run: the default ShowError opens a modal box whose event loop would
    // otherwise deliver further ticks.
    timer_->stop();
    if (box_) {
        // Hidden without finishing, so the cancel handler does not run.
        box_->blockSignals(true);
        box_->hide();
        box_->blockSignals(false);
    }
    QString error;
    bool ok = PowerOff(error);
    emit PowerOffRequested(ok);
    if (!ok) ShowError(QStringLiteral("无法关闭计算机: ") + error);
}

}  // namespace zv
