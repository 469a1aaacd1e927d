// Skins: Qt style sheets in the Skin folder.
#pragma once

#include <QString>

class QApplication;

namespace zv {

// Reads skinDir/<name>.qss, points its "@SKIN@/" picture paths at skinDir and
// applies it to the whole application. False when the file cannot be read.
bool ActivateSkin(QApplication& app, const QString& skinDir, const QString& name);

// The interface font: a CJK family when one is installed, so Chinese text
// never falls back to boxes.
void UseInterfaceFont(QApplication& app);

}  // namespace zv
