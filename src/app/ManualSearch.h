#pragma once
#include <QString>
#include <vector>

namespace orv::app {

// A page of the manual that holds every word looked for.
struct ManualHit {
    QString page;    // file name, e.g. "editor.html"
    QString title;   // the page's title
    QString excerpt; // the text around the first word found
    int count = 0;   // how often the words occur on the page
};

// Searches the text of every page in `folder`, markup left out and case
// ignored. Pages with more occurrences come first. Empty text finds nothing.
std::vector<ManualHit> searchManual(const QString& folder, const QString& text);

} // namespace orv::app
