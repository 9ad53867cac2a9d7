#pragma once
#include <QString>

namespace orv {

// The running program's version, as the build sets it (the project's version
// in CMakeLists.txt): the about box shows it and the update compares with it.
QString programVersion();

} // namespace orv
