/*
 * Hands a folder to the desktop as a file URL and words the message for when nothing opens it.
 */
#include "app/open_folder.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace zv {

QString NoFolderOpenerText(const QString& folder) {
    return QStringLiteral("没有可以打开该目录的程序, 目录位于:\n%1")
        .arg(QDir::toNativeSeparators(folder));
}

bool OpenFolderInFileManager(const QString& folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace zv
