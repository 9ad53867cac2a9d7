#pragma once
#include "platform/ShortDate.h"

#include <QDate>
#include <QString>

namespace orv::app {

// The start-up values kept beside the authority's data (platform/EntityData.h)
// for the whole run.
struct StartupState {
    bool HistoryPending = true;  // the version history is still to be shown
    QDate ReminderDate;          // last first activation; zeroDate() = never
    bool FirstActivation = true; // the main window has not been activated yet
};

StartupState& startupState();

// The settings file "KELMA.ini" in the user data folder.
QString settingsPath();

// Fills the authority's data and the start-up state from the settings file.
// A missing file or key gives the defaults. A file that is there but cannot
// be read gives the defaults too and returns false, with the reason in
// *error: that file is then left alone for the rest of the run.
bool ReadSettings(QString* error = nullptr);

// True when the last ReadSettings found the file unreadable.
bool settingsLeftAlone();

// Writes the authority's data, HistoryPending and ReminderDate into section
// "DATIENTE" in one replacement of the file, leaving every other line as it
// was. Returns false, with a reason in *error, when the file cannot be
// written or was left alone at start.
bool WriteSettings(QString* error = nullptr);

} // namespace orv::app
