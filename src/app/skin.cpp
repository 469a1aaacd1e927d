/*
 * Sets the look of the whole application from a style sheet on disk and a 12-pixel interface font.
 */
#include "app/skin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

namespace zv {

bool ActivateSkin(QApplication& app, const QString& skinDir, const QString& name) {
    QFile file(QDir(skinDir).filePath(name + QStringLiteral(".qss")));
    if (!file.open(QIODevice::ReadOnly)) return false;
    QString sheet = QString::fromUtf8(file.readAll());
    // Qt resolves relative picture paths against the working directory, so the sheet gets an
    // absolute one.
    sheet.replace(QStringLiteral("@SKIN@"), QDir(skinDir).absolutePath());
    app.setStyleSheet(sheet);
    return true;
}

void UseInterfaceFont(QApplication& app) {
    const QStringList families = QFontDatabase::families();
    // In order of preference: the first installed family wins, and with none the font stays
    // unchanged.
    for (const char* family : {"Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei",
                               "Source Han Sans SC", "Droid Sans Fallback"}) {
        if (families.contains(QString::fromUtf8(family))) {
            QFont f(QString::fromUtf8(family));
            f.setPixelSize(12);
            app.setFont(f);
            return;
        }
    }
}

}  // namespace zv
