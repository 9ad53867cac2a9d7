#pragma once
class QString;
class QWidget;

namespace orv {

// Keeps a small dialog at least as wide as its title bar needs to show the
// whole title, now and whenever the title changes. A fixed-size dialog stays
// fixed, only wider; the design width stays the least it can be.
void keepTitleWhole(QWidget* dialog);

// The width a title bar needs for this title: the text in the title bar's
// bold font, with room for the window icon and the frame's buttons.
int titleBarWidth(const QString& title);

} // namespace orv
