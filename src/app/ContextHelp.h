#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

class QObject;
class QWidget;

namespace orv::app {

// Help where the user is: F1 anywhere in the program opens the manual at the
// page of the window (or of the part of the window) that has the keyboard.
// One table maps windows to pages, so a new dialog needs one line there and
// no code of its own.

// The table: a window's or widget's objectName, or its class name without
// namespace, and the page of the manual ("page.html" or "page.html#part").
const std::vector<std::pair<QString, QString>>& helpPages();

// The page for `widget`: the first of it and its parents that the table
// names; the contents page when none does.
QString helpPageFor(const QWidget* widget);

// Installs the F1 key for the whole application; `open` receives the page.
// The returned filter belongs to the application; deleting it uninstalls.
QObject* installContextHelp(std::function<void(const QString& page)> open);

} // namespace orv::app
