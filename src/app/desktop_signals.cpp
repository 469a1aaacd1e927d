/*
 * Sends two kinds of D-Bus message about a batch: a launcher signal with the progress, and a
 * notification call when the batch ends. The reply to the call arrives later and leaves its id in
 * lastId_. OnActionInvoked compares a click's id with that one and then asks for the window.
 * Without a bus connection nothing is sent.
 */
#include "app/desktop_signals.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>

namespace zv {

namespace {

const char* const kNotifyService = "org.freedesktop.Notifications";
const char* const kNotifyPath = "/org/freedesktop/Notifications";
const char* const kLauncherInterface = "com.canonical.Unity.LauncherEntry";

}  // namespace

TDesktopSignals::TDesktopSignals(QDBusConnection connection, const QString& desktopFile,
                                 QObject* parent)
    : QObject(parent),
      bus_(std::move(connection)),
      appUri_(QStringLiteral("application://") + desktopFile) {
    // Any sender: the server's unique name may change when it restarts.
    bus_.connect(QString(), QString::fromUtf8(kNotifyPath), QString::fromUtf8(kNotifyService),
                 QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
}

QString TDesktopSignals::LauncherPath() { return QStringLiteral("/org/zentrava/LauncherEntry"); }

QString TDesktopSignals::BatchEndedText(int converted, int failed) {
    QString text = QStringLiteral("已转换 %1 个文件").arg(converted);
    // 3 converted and 0 failed gives the first part alone; 3 and 1 adds the failed count after it.
    if (failed > 0) text += QStringLiteral(", 失败 %1 个").arg(failed);
    return text;
}

void TDesktopSignals::SendLauncher(const QVariantMap& properties) {
    if (!bus_.isConnected()) return;
    QDBusMessage m = QDBusMessage::createSignal(
        LauncherPath(), QString::fromUtf8(kLauncherInterface), QStringLiteral("Update"));
    m << appUri_ << properties;
    bus_.send(m);
}

void TDesktopSignals::ShowProgress(double fraction) {
    // The fraction is held between 0 and 1: 1.2 goes out as 1.0 and -0.1 as 0.0.
    SendLauncher({{QStringLiteral("progress"), std::clamp(fraction, 0.0, 1.0)},
                  {QStringLiteral("progress-visible"), true}});
}

void TDesktopSignals::HideProgress() {
    SendLauncher({{QStringLiteral("progress"), 0.0}, {QStringLiteral("progress-visible"), false}});
}

bool TDesktopSignals::NotifyBatchEnded(int converted, int failed) {
    if (!bus_.isConnected()) return false;
    QDBusMessage m = QDBusMessage::createMethodCall(
        QString::fromUtf8(kNotifyService), QString::fromUtf8(kNotifyPath),
        QString::fromUtf8(kNotifyService), QStringLiteral("Notify"));
    // "default" is the action of a click on the notification itself.
    m << QStringLiteral("Zentrava") << uint(0) << QStringLiteral("zentrava")
      << QStringLiteral("转换已结束") << BatchEndedText(converted, failed)
      << QStringList{QStringLiteral("default"), QStringLiteral("显示窗口")}
      << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("zentrava")}} << int(-1);
    // Not waited for: a desktop without a server must not hold the window.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(m, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // An error keeps the previous id, so a click on an older notification still matches it.
        QDBusPendingReply<uint> reply = *w;
        if (!reply.isError()) lastId_ = reply.value();
        w->deleteLater();
    });
    // True means the call was handed to the bus, not that a notification appeared.
    return true;
}

void TDesktopSignals::OnActionInvoked(uint id, const QString& action) {
    // Signals for other programs' notifications can arrive here too; the zero test turns
    // everything away until a first reply has set the id.
    if (id == lastId_ && lastId_ != 0 && action == QStringLiteral("default"))
        emit ShowWindowRequested();
}

}  // namespace zv
