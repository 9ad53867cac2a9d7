// The program's few options: a data folder of the user's choice, the check
// run, help, and clear Italian errors for anything else.
#include "app/CommandLine.h"

#include <gtest/gtest.h>
#include <vector>

namespace orv::app {
namespace {

// One row per command line: the arguments after the program name, the expected folder and flags,
// and the start of the expected error, where empty means none.
struct ArgsCase {
    QStringList args;
    QString dataFolder;
    bool check;
    bool help;
    QString errorStart; // empty: no error
};

TEST(CommandLine, OptionsAndErrors)
{
    const std::vector<ArgsCase> cases = {
        {{}, {}, false, false, {}},
        {{"--dati", "/srv/orvanta"}, "/srv/orvanta", false, false, {}},
        {{"--dati=/srv/orvanta", "--controlla"}, "/srv/orvanta", true, false, {}},
        {{"--aiuto"}, {}, false, true, {}},
        {{"-h"}, {}, false, true, {}},
        {{"--dati"}, {}, false, false, "Manca la cartella"},
        {{"--dati="}, {}, false, false, "Manca la cartella"},
        {{"--datti", "/srv"}, {}, false, false, "Opzione sconosciuta: datti"},
        {{"/srv/orvanta"}, {}, false, false, "Argomento non previsto: /srv/orvanta"},
        {{"/afterupgrade", "--dati", "/srv"}, "/srv", false, false, {}},
        {{"/afterupgrade", "/afterupgrade"}, {}, false, false, "Argomento non previsto: /afterupgrade"},
    };
    // Each case is parsed with "orvanta" in front as argv[0]. When an error is expected, only the
    // start of its text is compared and the other fields are skipped. "/afterupgrade" is accepted
    // as the first argument, but a second one is refused as unexpected.
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLine cmd = parseCommandLine(QStringList{"orvanta"} + c.args);
        EXPECT_TRUE(c.errorStart.isEmpty() ? cmd.error.isEmpty() : cmd.error.startsWith(c.errorStart))
            << cmd.error.toStdString();
        if (!c.errorStart.isEmpty())
            continue;
        EXPECT_EQ(cmd.dataFolder, c.dataFolder);
        EXPECT_EQ(cmd.check, c.check);
        EXPECT_EQ(cmd.help, c.help);
        // afterUpgrade is expected exactly when the first argument is "/afterupgrade". value(0)
        // gives an empty string for the empty list.
        EXPECT_EQ(cmd.afterUpgrade, c.args.value(0) == "/afterupgrade");
    }
}

} // namespace
} // namespace orv::app
