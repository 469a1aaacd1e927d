// Notifications and launcher progress on a real session bus that the test
// starts (dbus-daemon), read by a notification server and a dock of the
// test's own on that bus.
#include "app/desktop_signals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QVariantMap>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include <sys/wait.h>
#include <unistd.h>

namespace zv {
namespace {

using test::SpinUntil;

// The desktop's notification server: records what it is sent.
class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    struct TNote {
        QString App, Summary, Body;
        QStringList Actions;
    };
    std::vector<TNote> Notes;

  public slots:
    uint Notify(const QString& app, uint, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap&, int) {
        Notes.push_back({app, summary, body, actions});
        return 41 + static_cast<uint>(Notes.size());
    }
};

// A dock: records the launcher entry's updates.
class TFakeDock : public QObject {
    Q_OBJECT

  public:
    struct TUpdate {
        QString Uri;
        QVariantMap Properties;
    };
    std::vector<TUpdate> Updates;

  public slots:
    void Update(const QString& uri, const QVariantMap& properties) {
        Updates.push_back({uri, properties});
    }
};

class DesktopSignalsTest : public ::testing::Test {
  protected:
    // The daemon is started with fork and exec on a socket of the test's own.
    // QProcess would clone the test into a child that shares its memory until
    // exec, and the thread sanitizer's hooks run in that child on this thread's
    // state: the sanitizer then no longer sees this thread's locks.
    void SetUp() override {
        const std::string listen = "--address=unix:path=" + dir.file("bus");
        address = QString::fromStdString("unix:path=" + dir.file("bus"));
        daemon = fork();
        ASSERT_GE(daemon, 0);
        if (daemon == 0) {
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", listen.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // Connected once the daemon listens.
        ASSERT_TRUE(SpinUntil([&] {
            server = std::make_unique<QDBusConnection>(
                QDBusConnection::connectToBus(address, "zv-desktop"));
            if (server->isConnected()) return true;
            server.reset();
            QDBusConnection::disconnectFromBus("zv-desktop");
            return false;
        }));
        ASSERT_TRUE(server->registerService("org.freedesktop.Notifications"));
        ASSERT_TRUE(server->registerObject("/org/freedesktop/Notifications", &notifications,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server->connect(QString(), QString(), "com.canonical.Unity.LauncherEntry",
                                    "Update", &dock, SLOT(Update(QString, QVariantMap))));
        client = QDBusConnection::connectToBus(address, "zv-app");
        ASSERT_TRUE(client.isConnected());
    }
    // Signals on the test's bus, then a short clip added and converted to AVI
    // by the buttons while the window is not the active one.
    void ConvertAClip(test::TTestMainApp& window, const test::TempDir& dir) {
        window.SetDesktopSignals(new TDesktopSignals(client));
        window.files << QString::fromStdString(
            test::MakeMedia(dir.file("a.mp4"), test::VideoAudio(0.5)));
        window.actAddFile->trigger();
        ASSERT_TRUE(SpinUntil(
            [&] { return window.List()->PendingFiles() == 0 && window.List()->RowCount() == 1; }));
        window.actSelectAll->trigger();
        window.Adapter().ChooseProfile(test::ShippedProfile(window.Adapter(), "AVI"));
        window.actConvert->trigger();
        ASSERT_TRUE(SpinUntil([&] { return !window.ListConverting(); }));
        ASSERT_FALSE(window.isActiveWindow());
    }

    void TearDown() override {
        QDBusConnection::disconnectFromBus("zv-app");
        server.reset();
        QDBusConnection::disconnectFromBus("zv-desktop");
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            waitpid(daemon, nullptr, 0);
        }
    }

    test::TempDir dir;
    pid_t daemon = -1;
    QString address;
    std::unique_ptr<QDBusConnection> server;
    QDBusConnection client{QString()};
    TFakeNotifications notifications;
    TFakeDock dock;
};

TEST_F(DesktopSignalsTest, ProgressAndTheNotificationReachTheDesktopAndAClickAsksForTheWindow) {
    TDesktopSignals desk(client);
    desk.ShowProgress(0.25);
    desk.ShowProgress(1.5);  // never past the end
    desk.HideProgress();
    ASSERT_TRUE(SpinUntil([&] { return dock.Updates.size() == 3; }));
    EXPECT_EQ(dock.Updates[0].Uri, "application://zentrava.desktop");
    EXPECT_DOUBLE_EQ(dock.Updates[0].Properties["progress"].toDouble(), 0.25);
    EXPECT_TRUE(dock.Updates[0].Properties["progress-visible"].toBool());
    EXPECT_DOUBLE_EQ(dock.Updates[1].Properties["progress"].toDouble(), 1.0);
    EXPECT_FALSE(dock.Updates[2].Properties["progress-visible"].toBool());

    ASSERT_TRUE(desk.NotifyBatchEnded(3, 1));
    ASSERT_TRUE(SpinUntil([&] { return desk.LastNotificationId() == 42; }));
    ASSERT_EQ(notifications.Notes.size(), 1u);
    EXPECT_EQ(notifications.Notes[0].App, "Zentrava");
    EXPECT_EQ(notifications.Notes[0].Summary, "转换已结束");
    EXPECT_EQ(notifications.Notes[0].Body, "已转换 3 个文件, 失败 1 个");
    EXPECT_TRUE(notifications.Notes[0].Actions.contains("default"));

    // The server says the notification was clicked; another one's click is not ours.
    QSignalSpy wanted(&desk, &TDesktopSignals::ShowWindowRequested);
    auto click = [&](uint id) {
        QDBusMessage m = QDBusMessage::createSignal(
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
        m << id << QString("default");
        server->send(m);
    };
    click(7);
    click(42);
    ASSERT_TRUE(SpinUntil([&] { return wanted.count() >= 1; }));
    QApplication::processEvents();
    EXPECT_EQ(wanted.count(), 1);
}

TEST_F(DesktopSignalsTest, ABatchThatEndsWhileTheWindowIsInactiveIsNotified) {
    test::TempDir dir;
    auto adapter = std::make_unique<TPfDataAdapter>();
    adapter->SetOutputDir(dir.file("out"));
    test::TTestMainApp window(std::move(adapter));
    ASSERT_NO_FATAL_FAILURE(ConvertAClip(window, dir));
    ASSERT_TRUE(SpinUntil([&] {
        return notifications.Notes.size() == 1 && !dock.Updates.empty() &&
               !dock.Updates.back().Properties["progress-visible"].toBool();
    }));
    EXPECT_EQ(notifications.Notes[0].Body, "已转换 1 个文件");
    // Shown from the start, at 0, and up to the whole.
    EXPECT_TRUE(dock.Updates.front().Properties["progress-visible"].toBool());
    EXPECT_DOUBLE_EQ(dock.Updates.front().Properties["progress"].toDouble(), 0.0);
    double most = 0;
    for (const auto& u : dock.Updates) most = std::max(most, u.Properties["progress"].toDouble());
    EXPECT_DOUBLE_EQ(most, 1.0);
}

TEST_F(DesktopSignalsTest, WithNotificationsTurnedOffInTheSettingsABatchEndsQuietly) {
    test::TempDir dir;
    auto adapter = std::make_unique<TPfDataAdapter>();
    adapter->SetOutputDir(dir.file("out"));
    test::TTestMainApp window(std::move(adapter));
    window.UseSettings(QString::fromStdString(dir.file("config/settings.conf")));
    TAppSettings quiet = window.Settings();
    quiet.Notify = false;
    window.ApplySettings(quiet);
    ASSERT_NO_FATAL_FAILURE(ConvertAClip(window, dir));
    // The launcher still shows the batch.
    ASSERT_TRUE(SpinUntil([&] {
        return !dock.Updates.empty() &&
               !dock.Updates.back().Properties["progress-visible"].toBool();
    }));
    // A later notification on the same connection arrives after any the batch sent.
    ASSERT_TRUE(window.DesktopSignals()->NotifyBatchEnded(9, 0));
    ASSERT_TRUE(SpinUntil([&] { return !notifications.Notes.empty(); }));
    QApplication::processEvents();
    ASSERT_EQ(notifications.Notes.size(), 1u);
    EXPECT_EQ(notifications.Notes[0].Body, "已转换 9 个文件");
}

}  // namespace
}  // namespace zv

#include "desktop_signals_test.moc"
