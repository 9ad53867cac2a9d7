#pragma once
// Whether this copy of the program may replace its own files. An installed
// system package is updated by the system's package manager; only a portable
// copy in a folder the user can write updates itself.
#include <QString>

namespace orv::update {

extern const QString kUpdateThroughPackageManager;

// Empty when the web update may download and install a release into
// `programFolder`; otherwise the Italian text for the clerk. The folder is
// probed by creating and removing a file, so a read-only mount counts too.
QString selfUpdateRefusal(const QString& programFolder, bool portable);
// The same for the running program (programFolder(), isPortableCopy()).
QString selfUpdateRefusal();

// Removes every download "<name>.uTMP" left in the program folder by an
// earlier, interrupted update: called before a download starts, so only this
// run's verified files can reach the upgrader. Returns how many it removed.
int removeStaleDownloads(const QString& programFolder);

} // namespace orv::update
