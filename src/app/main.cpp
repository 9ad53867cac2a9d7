#include "app/CommandLine.h"
#include "app/Shell.h"
#include "platform/Dialogs.h"
#include "platform/FolderLocator.h"
#include "platform/ui/Application.h"
#include "platform/ui/QtDialogs.h"
#ifdef ORVANTA_TEST_SEAMS
#include "platform/ui/ScriptedRun.h"
#include "update/SelfUpdate.h"
#endif
#include "platform/ProgramFolder.h"
#include "update/upgrader/Upgrader.h"
#include "platform/ui/Translations.h"

#include <QIcon>
#include <QTextStream>
#include <cstring>

int main(int argc, char** argv)
{
    // The check run and the help show no window: they need no display.
    for (int i = 1; i < argc; ++i)
        for (const char* quiet : {"--controlla", "--aiuto", "--help", "-h"})
            if (std::strcmp(argv[i], quiet) == 0 && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
    orv::Application app(argc, argv);
    // An upgrade cut short (power loss, logout) is finished or undone first.
    orv::update::settleInterruptedUpgrade(orv::programFolder());
    orv::installItalianQtTranslation();
    Q_INIT_RESOURCE(app); // before the splash registers it: the window icon is read now
    app.setWindowIcon(QIcon(QStringLiteral(":/app/resources/orvanta.png")));
    app.setDesktopFileName(QStringLiteral("orvanta"));
    const orv::app::CommandLine cmd = orv::app::parseCommandLine(app.arguments());
    if (!cmd.error.isEmpty() || cmd.help) {
        QTextStream(cmd.help ? stdout : stderr) << (cmd.help ? QString() : cmd.error + QStringLiteral("\n\n"))
                                               << orv::app::commandLineUsage();
        return cmd.help ? 0 : 2;
    }
    orv::setApplicationTitle(QStringLiteral("Orvanta"));
    orv::app::Shell shell;
    if (cmd.check) {
        // No windows are shown and no dialog waits: messages go to stderr.
        shell.start(orv::currentFolderRequest(cmd.dataFolder), 0);
        QTextStream out(stdout);
        return orv::app::reportCheck(*shell.dataModule(), out);
    }
    orv::QtDialogs dialogs;
#ifdef ORVANTA_TEST_SEAMS
    // Tests of the whole program answer its windows from a script and sign
    // their releases with their own key. The installed program has neither.
    const std::unique_ptr<orv::ScriptedRun> scripted = orv::scriptedRunFromEnvironment(dialogs);
    orv::setDialogs(scripted ? static_cast<orv::Dialogs*>(scripted.get()) : &dialogs);
    orv::update::allowReleaseTestKey(true);
#else
    orv::setDialogs(&dialogs);
#endif
    shell.start(orv::currentFolderRequest(cmd.dataFolder));
    shell.showMainWindow();
    return app.exec();
}
