#pragma once
// The program's command line. Normally it is started without arguments; the
// options serve a shared data folder, tests and support:
//   --dati CARTELLA   use CARTELLA as the user data folder
//   --controlla       find the folders, make the data folder ready, open the
//                     archive, print what was found and end (no windows)
//   --aiuto, -h       print the usage and end
//   /afterupgrade     the upgrader restarted the program after an update
#include <QString>
#include <QStringList>

class QTextStream;

namespace orv { class Tdm; }

namespace orv::app {

inline constexpr char kAfterUpgradeArgument[] = "/afterupgrade";

struct CommandLine {
    QString dataFolder;
    bool afterUpgrade = false;
    bool check = false;
    bool help = false;
    QString error; // Italian; empty when the arguments are fine
};

// `arguments` as QCoreApplication::arguments() gives them (program first).
CommandLine parseCommandLine(const QStringList& arguments);
QString commandLineUsage();

// The report of "--controlla": the folders in use and the archive's state.
// Returns the exit code: 0 when every table of the archive is open.
int reportCheck(const Tdm& dm, QTextStream& out);

} // namespace orv::app
