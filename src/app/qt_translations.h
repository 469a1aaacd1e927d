// Qt's own texts (standard buttons, file dialogs) in Simplified Chinese, like
// the rest of the interface.
#pragma once

class QCoreApplication;

namespace zv {

// Installs Qt's zh_CN translations from the Qt installation (Debian: the
// qt6-translations-l10n package); false when they are not there.
bool UseQtTranslations(QCoreApplication& app);

}  // namespace zv
