#pragma once
#include <QStringList>

namespace orv {

// Qt's own windows (file dialogs, print and page set-up dialogs, the buttons
// of input boxes) take their texts from Qt's Italian translation, whatever
// the desktop's language: the program speaks Italian throughout. Loads it
// once into the application; false when no folder holds it (Qt's English
// texts then stay).
bool installItalianQtTranslation();

// Where the translation is looked for, first match wins.
QStringList qtTranslationFolders();

} // namespace orv
