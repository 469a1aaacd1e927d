// Qt's own buttons and dialogs speak the interface's language.
#include "app/qt_translations.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include <gtest/gtest.h>

namespace zv {
namespace {

// Builds a new box for each call, so the text is looked up with the translators installed at that
// moment.
QString ButtonText(QDialogButtonBox::StandardButton which) {
    QDialogButtonBox box(which);
    return box.button(which)->text();
}

TEST(QtTranslations, StandardButtonsAreChinese) {
    ASSERT_NE(qApp, nullptr);
    // The English text first shows that the Chinese below comes from UseQtTranslations. It needs a
    // process where no earlier test has installed the translations, so this test has to run before
    // the one below.
    EXPECT_EQ(ButtonText(QDialogButtonBox::Cancel), QStringLiteral("Cancel"));
    ASSERT_TRUE(UseQtTranslations(*qApp));
    EXPECT_EQ(ButtonText(QDialogButtonBox::Cancel), QStringLiteral("取消"));
    EXPECT_EQ(ButtonText(QDialogButtonBox::Open), QStringLiteral("打开"));
}

// The labels of one of Qt's own dialogs (not the desktop's native one).
QStringList Labels(QDialog& dialog) {
    QStringList texts;
    // findChildren also searches nested widgets, so labels deep in the dialog's layout are found.
    for (QLabel* l : dialog.findChildren<QLabel*>())
        if (!l->text().isEmpty()) texts << l->text();
    return texts;
}

// One character in the CJK Unified Ideographs block is enough: 取 (U+53D6) counts, Latin letters
// and "&" do not.
bool HasChinese(const QStringList& texts) {
    for (const QString& t : texts)
        for (QChar c : t)
            if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

TEST(QtTranslations, FileColourAndFontDialogsAreChinese) {
    ASSERT_NE(qApp, nullptr);
    // Comes before the dialogs are made, as they take their label texts while being built.
    ASSERT_TRUE(UseQtTranslations(*qApp));
    struct TCase {
        const char* name;
        std::unique_ptr<QDialog> dialog;
        const char* english;  // a label Qt shows untranslated
    };
    TCase cases[3];
    auto file = std::make_unique<QFileDialog>();
    // A native dialog would have no Qt labels to search.
    file->setOption(QFileDialog::DontUseNativeDialog);
    cases[0] = {"file", std::move(file), "Look in:"};
    auto colour = std::make_unique<QColorDialog>();
    colour->setOption(QColorDialog::DontUseNativeDialog);
    cases[1] = {"colour", std::move(colour), "&Basic colors"};
    auto font = std::make_unique<QFontDialog>();
    font->setOption(QFontDialog::DontUseNativeDialog);
    cases[2] = {"font", std::move(font), "&Font"};
    for (TCase& c : cases) {
        const QStringList labels = Labels(*c.dialog);
        EXPECT_TRUE(HasChinese(labels)) << c.name << ": " << labels.join('|').toStdString();
        // Compares whole label texts, with the "&" of the shortcut kept. Finding some Chinese
        // above would not show that this label was translated.
        EXPECT_FALSE(labels.contains(QString::fromUtf8(c.english))) << c.name;
    }
}

}  // namespace
}  // namespace zv
