#include "platform/ui/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace orv {

QStringList qtTranslationFolders()
{
    // Debian's qt6-translations-l10n puts them where Qt looks for them.
    QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath), QStringLiteral("/usr/share/qt6/translations")};
    folders.removeDuplicates();
    return folders;
}

bool installItalianQtTranslation()
{
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    auto translator = std::make_unique<QTranslator>(app);
    for (const QString& folder : qtTranslationFolders()) {
        // qtbase_it holds the texts of Core, Gui, Widgets and PrintSupport.
        if (translator->load(QStringLiteral("qtbase_it"), folder)) {
            QCoreApplication::installTranslator(translator.get());
            installed = translator.release();
            return true;
        }
    }
    return false;
}

} // namespace orv
