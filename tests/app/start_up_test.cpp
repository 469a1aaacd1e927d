/*
 * Checks the start-up pieces against the application's own folder: the splash picture, the skins
 * and the interface font. Style sheet and font belong to the one QApplication that the tests
 * share, so a test that changes either keeps the old value first and puts it back at its end.
 */
#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QPointer>
#include <QRawFont>
#include <QString>

#include <gtest/gtest.h>

#include "app/load_fm.h"
#include "app/skin.h"
#include "app_fixture.h"
#include "profiles/data_adapter.h"

namespace zv {
namespace {

using test::SpinUntil;

QString AppDir() { return QString::fromStdString(DefaultAppDir()); }

TEST(StartUp, SplashIsABorderlessPictureThatFadesAndGoes) {
    // The QPointer turns null once the window is destroyed, so the last wait can see it go without
    // touching a deleted object.
    QPointer<TLoadFm> splash = new TLoadFm(AppDir() + "Resource/splash.svg");
    EXPECT_EQ(splash->size(), QSize(400, 260));
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    splash->show();
    QImage shot = splash->grab().toImage();
    // The picture, not the fallback fill: its top-left corner is the drawn blue.
    EXPECT_NE(shot.pixelColor(2, 2), QColor(0x2b, 0x6c, 0xb0));
    splash->FadeOut();
    ASSERT_TRUE(SpinUntil([&] { return splash.isNull(); }, 20000));
}

TEST(StartUp, SkinsAreStyleSheetsFromTheSkinFolder) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    const QString before = app->styleSheet();
    // An unknown skin name must be refused and leave the current style sheet as it was.
    EXPECT_FALSE(ActivateSkin(*app, AppDir() + "Skin", "NoSuchSkin"));
    EXPECT_EQ(app->styleSheet(), before);
    ASSERT_TRUE(ActivateSkin(*app, AppDir() + "Skin", "Fashion"));
    EXPECT_TRUE(app->styleSheet().contains("[skinSection=\"DRAGBAR\"]"));
    EXPECT_FALSE(app->styleSheet().contains("@SKIN@"));
    ASSERT_TRUE(ActivateSkin(*app, AppDir() + "Skin", "Classic"));
    app->setStyleSheet(before);
}

TEST(StartUp, InterfaceFontHasTheChineseCharacters) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    const QFont before = QApplication::font();
    UseInterfaceFont(*app);
    // A QRawFont answers for one physical font only, without the fallback fonts that a QFont would
    // bring in.
    QRawFont raw = QRawFont::fromFont(QApplication::font());
    ASSERT_TRUE(raw.isValid());
    for (QChar c : QString("转换完成请选择方案"))
        EXPECT_TRUE(raw.supportsCharacter(c))
            << QFontInfo(QApplication::font()).family().toStdString();
    QApplication::setFont(before);
}

}  // namespace
}  // namespace zv
