/*
 * Turns the program's arguments into a CommandLine with QCommandLineParser, and writes the report
 * of --controlla. Problems are not thrown: they are returned as an Italian message in the error
 * field. On an early failure the other fields keep their defaults, and the caller decides what to
 * do with the result.
 */
#include "app/CommandLine.h"

#include "data/Tdm.h"
#include "platform/ProgramFolder.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace orv::app {

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption data(QStringLiteral("dati"), QString(), QStringLiteral("CARTELLA"));
    const QCommandLineOption check(QStringLiteral("controlla"));
    const QCommandLineOption help(QStringList{QStringLiteral("aiuto"), QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({data, check, help});
    CommandLine result;
    if (!parser.parse(arguments)) {
        // The parse fails either for an unknown option or for a missing value. When no option is
        // unknown, the failure is taken to be --dati without its folder, since --dati is the only
        // option that takes a value. For example, "orvanta --dati" gives the missing-folder
        // message.
        result.error = parser.unknownOptionNames().isEmpty()
            ? QStringLiteral("Manca la cartella dopo l'opzione --dati.")
            : QStringLiteral("Opzione sconosciuta: %1").arg(parser.unknownOptionNames().first());
        return result;
    }
    // After a web update the upgrader starts the program with its restart
    // parameter; the update component reads it from the command line.
    QStringList positional = parser.positionalArguments();
    // value(0) is empty when there are no positional arguments, so the check is false. The restart
    // parameter is recognised only as the first positional argument; anywhere else it is reported
    // below as unexpected.
    result.afterUpgrade = positional.value(0) == QLatin1String(kAfterUpgradeArgument);
    if (result.afterUpgrade)
        positional.removeFirst();
    if (!positional.isEmpty()) {
        result.error = QStringLiteral("Argomento non previsto: %1").arg(positional.first());
        return result;
    }
    result.dataFolder = parser.value(data);
    // A form such as "--dati=" parses but gives an empty value, so it is caught here. Unlike the
    // errors above, the remaining fields are still filled in.
    if (parser.isSet(data) && result.dataFolder.isEmpty())
        result.error = QStringLiteral("Manca la cartella dopo l'opzione --dati.");
    result.check = parser.isSet(check);
    result.help = parser.isSet(help);
    return result;
}

QString commandLineUsage()
{
    return QStringLiteral(
        "Uso: orvanta [--dati CARTELLA] [--controlla]\n"
        "\n"
        "  --dati CARTELLA  usa CARTELLA come cartella dati (archivio DATI, KELMA.ini);\n"
        "                   in alternativa la variabile d'ambiente ORVANTA_DATI\n"
        "  --controlla      prepara la cartella dati, apre l'archivio, mostra le\n"
        "                   cartelle in uso ed esce\n"
        "  --aiuto          mostra questo aiuto\n"
        "\n"
        "Senza scelta, la cartella dati è quella del programma se contiene una\n"
        "cartella DATI scrivibile (copia portatile), altrimenti\n"
        "$XDG_DATA_HOME/Orvanta (di solito ~/.local/share/Orvanta), creata al primo\n"
        "avvio con la libreria standard.\n");
}

int reportCheck(const Tdm& dm, QTextStream& out)
{
    out << "Cartella del programma: " << programFolder() << "\n"
        << "File del programma: " << programShareFolder() << "\n"
        << "Cartella dati: " << userDataFolder() << "\n"
        << "Copia portatile: " << (isPortableCopy() ? "sì" : "no") << "\n";
    QStringList closed;
    // Each of the four tables that is not open is listed by name. Any one of them gives exit code
    // 1.
    for (const storage::Table* t : {dm.ttProcedure, dm.ttDocumenti, dm.ttUserProc, dm.ttUserDoc})
        if (!t->isOpen())
            closed << t->tableName();
    if (!closed.isEmpty()) {
        out << "Archivio non aperto; tabelle chiuse: " << closed.join(QStringLiteral(", ")) << "\n";
        return 1;
    }
    // The count shown is that of the procedure table only.
    out << "Archivio aperto: " << dm.ttProcedure->recordCount() << " procedure\n";
    return 0;
}

} // namespace orv::app
