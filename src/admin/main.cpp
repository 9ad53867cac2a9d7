/*
 * Runs the admin tool. Each AdminCommand adds itself to a function-local registry when it is
 * constructed. main looks up the first argument in that registry and hands the remaining arguments
 * to the handler of the first command with that name. The application object is created before the
 * arguments are read, and it is a GUI application only for "convert". An unknown command gives
 * exit code 2, and so does an exception thrown by a handler, after its text is printed.
 */
#include "Commands.h"

#include "platform/Commands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {
std::vector<const AdminCommand*>& registry()
{
    // A function-local static is built on first use, so it already exists when a command object
    // defined in another file registers during static initialisation, whatever the order.
    static std::vector<const AdminCommand*> commands;
    return commands;
}

void usage()
{
    std::fprintf(stderr, "Uso: orvanta-admin COMANDO [ARGOMENTI]\n\n");
    for (const AdminCommand* c : registry())
        std::fprintf(stderr, "  %s %s\n      %s\n", c->name, c->usage, c->summary);
}

// Converting lays pages out for PDF, which needs fonts and so a GUI
// application; the offscreen platform gives one without a display.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv)
{
    // argv is checked raw because no application object exists yet. Only argv[1] counts, so
    // "convert" has to come first.
    if (argc > 1 && std::strcmp(argv[1], "convert") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}
} // namespace

AdminCommand::AdminCommand(const char* n, const char* u, const char* s, AdminHandler h)
    : name(n), usage(u), summary(s), handler(h)
{
    registry().push_back(this);
}

int main(int argc, char** argv)
{
    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    QStringList args = app->arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        usage();
        // With no arguments the exit code is 2, a usage error; an explicit help request gives 0.
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    for (const AdminCommand* c : registry()) {
        if (name == QLatin1String(c->name)) {
            try {
                return c->handler(args);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", qPrintable(orv::errorText(e)));
                return 2;
            }
        }
    }
    std::fprintf(stderr, "Comando sconosciuto: %s\n\n", qPrintable(name));
    usage();
    return 2;
}
