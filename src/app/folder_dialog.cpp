/*
 * Asks for a folder with Qt's directory dialog, converting the strings between UTF-8 and QString
 * on the way in and out.
 */
#include "app/folder_dialog.h"

#include <QFileDialog>
#include <QString>
#include <QWidget>

namespace zv {

bool TFolderDialogBrowser::BrowseFolder(void* owner, const std::string& title,
                                        const std::string& startFolder, std::string& chosen) {
    // A blank start folder means no particular one.
    QString start = QString::fromStdString(startFolder).trimmed();
    QString dir = QFileDialog::getExistingDirectory(static_cast<QWidget*>(owner),
                                                    QString::fromStdString(title), start);
    // Cancelling gives an empty string, which still overwrites chosen; the result is then false.
    chosen = dir.toStdString();
    return !dir.isEmpty();
}

}  // namespace zv
