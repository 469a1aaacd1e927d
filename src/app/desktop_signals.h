// What the desktop shows of a batch outside the window: a notification when
// it ends (org.freedesktop.Notifications; clicking it asks for the window)
// and the batch's progress on the launcher entry
// (com.canonical.Unity.LauncherEntry, read by GNOME docks and KDE).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace zv {

class TDesktopSignals : public QObject {
    Q_OBJECT

  public:
    // connection: the session bus the signals go on; desktopFile: the
    // launcher entry's .desktop name.
    explicit TDesktopSignals(QDBusConnection connection,
                             const QString& desktopFile = QStringLiteral("zentrava.desktop"),
                             QObject* parent = nullptr);

    // The batch's progress, 0 to 1, shown on the launcher entry; Hide takes
    // it away.
    void ShowProgress(double fraction);
    void HideProgress();
    // The end of a batch: how many converted and failed; sent without
    // waiting for the server. False without a bus.
    bool NotifyBatchEnded(int converted, int failed);
    static QString BatchEndedText(int converted, int failed);
    // The launcher signal's object path.
    static QString LauncherPath();

  signals:
    // The user clicked the notification: the window is wanted.
    void ShowWindowRequested();

  private slots:
    void OnActionInvoked(uint id, const QString& action);

  public:
    uint LastNotificationId() const { return lastId_; }

  private:
    void SendLauncher(const QVariantMap& properties);

    QDBusConnection bus_;
    QString appUri_;
    uint lastId_ = 0;  // the server's id of the last notification (main thread)
};

}  // namespace zv
