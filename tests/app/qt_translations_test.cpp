// Qt's own buttons and dialogs speak the interface's language.
#include "app/qt_translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zv {
namespace {

QString ButtonText(QDialogButtonBox::StandardButton which) {
    QDialogButtonBox box(which);
    return box.button(which)->text();
}

TEST(QtTranslations, StandardButtonsAreChinese) {
    ASSERT_NE(qApp, nullptr);
    EXPECT_EQ(ButtonText(QDialogButtonBox::Cancel), QStringLiteral("Cancel"));
    ASSERT_TRUE(UseQtTranslations(*qApp));
    EXPECT_EQ(ButtonText(QDialogButtonBox::Cancel), QStringLiteral("取消"));
    EXPECT_EQ(ButtonText(QDialogButtonBox::Open), QStringLiteral("打开"));
}

}  // namespace
}  // namespace zv
