// orvanta-admin backup / restore / list: the backup engine from a terminal,
// for scheduled backups and for checking archives.
#include "Commands.h"

#include "maintenance/ArchiveMaintenance.h"
#include "maintenance/BackupFile.h"
#include "maintenance/BackupListing.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/FileAttributes.h"
#include "platform/Paths.h"
#include "storage/FolderSwap.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <iostream>
#include <string>

// Runs the storage layer's recovery on one folder and turns its outcome into terminal text and a
// bool. A non-empty note is printed; an empty one prints nothing. Carriage returns in the note or
// in the error message become newlines, so multi-line text shows line by line. An orv::Error
// becomes false after its message is printed, and every caller in these files then stops before
// touching the folder.
bool settleInterruptedRestore(const QString& folder)
{
    try {
        const QString note = orv::storage::recoverInterruptedRestore(folder);
        if (!note.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(QString(note).replace(QLatin1Char('\r'), QLatin1Char('\n'))));
        return true;
    } catch (const orv::Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(QString(e.message()).replace(QLatin1Char('\r'), QLatin1Char('\n'))));
        return false;
    }
}

namespace {

using namespace orv;

// Questions on the terminal: the text on stderr, the answer from stdin.
// With --yes every question is answered OK, except the same question asked
// twice in a row (a volume that is not there), which is answered Cancel so
// that an unattended run ends instead of asking forever.
class TerminalDialogs final : public Dialogs {
public:
    // Installs itself as the process-wide dialog handler and remembers the one before it, so the
    // terminal answers questions only while this local object lives.
    explicit TerminalDialogs(bool yes) : m_yes(yes), m_previous(&dialogs()) { setDialogs(this); }
    // Puts the previous handler back; if that pointer was this object itself, null is installed
    // instead, so no pointer to a destroyed object stays registered.
    ~TerminalDialogs() override { setDialogs(m_previous == this ? nullptr : m_previous); }

    int message(const MessageRequest& r) override
    {
        const QString text = QString(r.text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        std::fprintf(stderr, "%s\n", qPrintable(text));
        // Picks the button value that means consent and the one that means refusal, preferring OK
        // over Yes and Cancel over No; either is 0 when the request has neither.
        const int yes = (r.buttons & mbOK) ? mbOK : (r.buttons & mbYes) ? mbYes : 0;
        const int no = (r.buttons & mbCancel) ? mbCancel : (r.buttons & mbNo) ? mbNo : 0;
        // With no refusal button there is nothing to choose, so the consent value (0 if there is
        // none) comes back without reading stdin.
        if (!no)
            return yes; // a message with OK only
        if (m_yes) {
            // m_lastQuestion is overwritten on every call, so only consecutive identical texts
            // count: "insert disk 2" asked twice gets OK and then Cancel, while two different
            // questions alternating would both keep getting OK.
            const bool repeated = text == m_lastQuestion;
            m_lastQuestion = text;
            std::fprintf(stderr, "%s\n", repeated ? "-> Annulla (nessuna risposta diversa possibile)" : "-> OK");
            return repeated ? no : yes;
        }
        std::fprintf(stderr, "[OK/Annulla] ");
        std::fflush(stderr);
        std::string line;
        // End of input, such as a closed or empty stdin in a script run without --yes, counts as
        // refusal, so the run ends instead of waiting.
        if (!std::getline(std::cin, line))
            return no;
        const QString answer = QString::fromStdString(line).trimmed().toLower();
        // A bare Enter (empty after trimming) counts as consent, as do the Italian and English yes
        // words in any case; any other answer is refusal.
        const bool ok = answer.isEmpty() || answer == QLatin1String("ok") || answer == QLatin1String("s")
            || answer == QLatin1String("si") || answer == QLatin1String("y") || answer == QLatin1String("yes");
        return ok ? yes : no;
    }
    // These dialog kinds have no terminal form: no text is entered, no file is chosen, nothing is
    // printed and exec returns 0.
    std::optional<QString> input(const InputRequest&) override { return std::nullopt; }
    std::optional<QString> file(FileRequest&) override { return std::nullopt; }
    bool print(PrintRequest&) override { return false; }
    bool printerSetup(QPrinter*) override { return false; }
    int exec(QObject*) override { return 0; }

private:
    // Set by --yes; switches message() from reading stdin to the automatic answers.
    bool m_yes;
    // Handler that was installed before this one, restored by the destructor.
    Dialogs* m_previous;
    // Only written in --yes mode, holding the last question text that was answered.
    QString m_lastQuestion;
};

// Result of parse(); a non-empty error means scanning stopped there and the other members are
// incomplete.
struct Options {
    QStringList positional;
    QHash<QString, QString> values;
    QSet<QString> flags;
    QString error;
};

// Scans left to right: a name in withValue takes the next argument as its value, and a repeated
// option replaces the earlier value; a name in flags is recorded; any other word starting with
// "--" is an error; everything else is positional, in order. The next argument is taken as a value
// whatever it looks like, so "--title --yes" sets the title to "--yes".
Options parse(const QStringList& args, const QStringList& withValue, const QStringList& flags)
{
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (withValue.contains(a)) {
            // The option is the last argument, so it has no value.
            if (i + 1 >= args.size()) {
                o.error = QStringLiteral("Manca il valore di %1").arg(a);
                break;
            }
            o.values.insert(a, args[++i]);
        } else if (flags.contains(a)) {
            o.flags.insert(a);
        } else if (a.startsWith(QLatin1String("--"))) {
            o.error = QStringLiteral("Opzione sconosciuta: %1").arg(a);
            break;
        } else {
            o.positional << a;
        }
    }
    return o;
}

// Stored names come from the archive: a control character (an escape
// sequence for the terminal) or an invisible format character is shown as
// \xNN / \uNNNN instead of being printed.
QString printable(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const QChar::Category cat = c.category();
        // Control and format characters cover terminal escape sequences and invisible marks; lone
        // surrogate halves and U+FFFD, the replacement character, are escaped too, so a damaged
        // name stays visible as such.
        if (cat == QChar::Other_Control || cat == QChar::Other_Format || c.isSurrogate() || c.unicode() == 0xFFFD) {
            if (c.unicode() < 0x100)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

int fail(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    // Exit code 2 marks usage and option errors, apart from 1 for an operation that ran and
    // failed.
    return 2;
}

// The engine's recorded error goes to stderr; the exit code says it failed.
void attachErrorOutput(TBackupFile& engine)
{
    // Every engine gets this before use, so its recorded error and code reach stderr; the callers
    // below then only add a line when no error was recorded.
    engine.OnError = [](TBackupFile&, qint32 code, const QString& text) {
        std::fprintf(stderr, "%s (codice %d)\n", qPrintable(text), int(code));
    };
}

int runBackup(const QStringList& args)
{
    const Options o = parse(args, {"--max-size", "--level", "--title"}, {"--file-ids", "--yes"});
    if (!o.error.isEmpty())
        return fail(o.error);
    // The archive plus at least one mask.
    if (o.positional.size() < 2)
        return fail(QStringLiteral("Uso: orvanta-admin backup ARCHIVIO MASCHERA... [opzioni]"));
    TBackupFile engine;
    attachErrorOutput(engine);
    if (o.values.contains("--max-size")) {
        bool ok = false;
        const qint64 size = o.values["--max-size"].toLongLong(&ok);
        // Accepts 0 or a byte count from kMinMaxSize up to 2147483647, the largest value the
        // qint32 passed to setMaxSize can hold; a sign, letters or an overflow make toLongLong
        // fail and land here too.
        if (!ok || size < 0 || size > 0x7FFFFFFF || (size != 0 && size < backup::kMinMaxSize))
            return fail(QStringLiteral("--max-size: 0 oppure un numero di byte da %1 a 2147483647").arg(backup::kMinMaxSize));
        engine.setMaxSize(qint32(size));
    }
    if (o.values.contains("--level")) {
        // Built once, on the first run that uses --level.
        static const QHash<QString, TCompressionLevel> levels = {
            {"fastest", clFastest}, {"none", clNone}, {"default", clDefault}, {"max", clMax}};
        const QString level = o.values["--level"];
        if (!levels.contains(level))
            return fail(QStringLiteral("--level: fastest, none, default o max"));
        engine.setCompressionLevel(levels[level]);
    }
    // Without --title the title is an empty string.
    engine.setBackupTitle(o.values.value("--title"));
    engine.setSaveFileID(o.flags.contains("--file-ids"));
    // A folder left half restored by a crash must not be saved as it is.
    static const QRegularExpression subfolders(QStringLiteral("\\s+/s\\s*$"), QRegularExpression::CaseInsensitiveOption);
    // Every mask's folder is settled before anything is saved; the first one that cannot be
    // settled ends the command with 1.
    for (const QString& mask : o.positional.mid(1))
        if (!settleInterruptedRestore(QFileInfo(fromWindowsPath(QString(mask).remove(subfolders))).absolutePath()))
            return 1;
    // Lives until the function returns, so it answers the questions backupReplacing asks, such as
    // asking for another volume.
    TerminalDialogs terminal(o.flags.contains("--yes"));
    const QString archive = o.positional.first();
    if (maintenance::backupReplacing(engine, o.positional.mid(1), archive))
        return 0;
    // A false result with no recorded error means nothing was printed yet, for instance after a
    // Cancel, so a generic line says the backup stopped.
    if (engine.lastError() == 0)
        std::fprintf(stderr, "Salvataggio interrotto.\n");
    return 1;
}

int runRestore(const QStringList& args)
{
    const Options o = parse(args, {"--mode"}, {"--full-path", "--tables", "--yes"});
    if (!o.error.isEmpty())
        return fail(o.error);
    // Exactly the archive and the destination folder.
    if (o.positional.size() != 2)
        return fail(QStringLiteral("Uso: orvanta-admin restore ARCHIVIO CARTELLA [opzioni]"));
    TBackupFile engine;
    attachErrorOutput(engine);
    if (o.values.contains("--mode")) {
        static const QHash<QString, TRestoreMode> modes = {{"all", rmAll},
                                                            {"no-overwrite", rmNoOverwrite},
                                                            {"newer", rmNewer},
                                                            {"existing", rmExisting},
                                                            {"existing-newer", rmExistingNewer}};
        const QString mode = o.values["--mode"];
        if (!modes.contains(mode))
            return fail(QStringLiteral("--mode: all, no-overwrite, newer, existing o existing-newer"));
        engine.setRestoreMode(modes[mode]);
    }
    engine.setRestoreFullPath(o.flags.contains("--full-path"));
    const QString archive = o.positional[0];
    // Existence is tested on the converted path, while the message shows the name as typed.
    if (!QFileInfo::exists(fromWindowsPath(archive)))
        return fail(QStringLiteral("Il file di ripristino %1 non esiste.").arg(archive));
    // An unset variable in a script gives "": never the working folder or the stored paths.
    if (o.positional[1].trimmed().isEmpty() || !QDir::isAbsolutePath(fromWindowsPath(o.positional[1])))
        return fail(QStringLiteral("La cartella in cui ripristinare (\"%1\") deve essere indicata per intero, "
                                   "a partire dalla radice.")
                        .arg(o.positional[1]));
    // The destination is settled only after it passed the checks above.
    if (!settleInterruptedRestore(o.positional[1]))
        return 1;
    TerminalDialogs terminal(o.flags.contains("--yes"));
    maintenance::RestoreOptions options;
    options.tablesOnly = o.flags.contains("--tables");
    const maintenance::RestoreOutcome outcome = maintenance::restoreStaged(engine, archive, o.positional[1], options);
    // Names listed in outcome.skipped are printed one per line before the result is judged.
    for (const QString& name : outcome.skipped)
        std::fprintf(stderr, "Non ripristinato (non è una tabella): %s\n", qPrintable(name));
    if (outcome.ok)
        return 0;
    // The outcome's own failure text comes first; otherwise a recorded engine error was already
    // printed by the callback, and only when none was recorded is the generic line added.
    if (!outcome.failure.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(QString(outcome.failure).replace(QLatin1Char('\r'), QLatin1Char('\n'))));
    else if (engine.lastError() == 0)
        std::fprintf(stderr, "Ripristino interrotto.\n");
    // Every failure that reaches this point ends with this line and exit code 1.
    std::fprintf(stderr, "La cartella non è stata modificata.\n");
    return 1;
}

int runList(const QStringList& args)
{
    // No option takes a value; --yes matters only for the volume prompts.
    const Options o = parse(args, {}, {"--yes"});
    if (!o.error.isEmpty())
        return fail(o.error);
    if (o.positional.size() != 1)
        return fail(QStringLiteral("Uso: orvanta-admin list ARCHIVIO"));
    const QString archive = fromWindowsPath(o.positional[0]);
    if (!QFileInfo::exists(archive))
        return fail(QStringLiteral("Il file %1 non esiste.").arg(o.positional[0]));
    TerminalDialogs terminal(o.flags.contains("--yes"));
    // Called when the listing needs another volume: true means go on. With --yes a request
    // repeated for the same disk is answered Cancel by TerminalDialogs, which ends the listing.
    const backup::ArchiveListing listing = backup::listArchive(archive, [](int volume, const QString&) {
        return messageBox(applicationTitle(),
                          QStringLiteral("Inserire il disco %1 e premere OK per continuare.").arg(volume),
                          MessageIcon::Information, mbOK | mbCancel, mbOK) == mbOK;
    });
    for (const backup::ListedEntry& e : listing.entries) {
        // A stored value that is not a valid DOS date and time prints as its raw number instead.
        const QDateTime t = fromDosDateTime(quint32(e.dosDate));
        const QString date = t.isValid() ? t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QString::number(e.dosDate);
        // One tab-separated line per entry on stdout, with the name escaped by printable() and the
        // size widened for %lld.
        std::printf("%s\t%s\t%lld\n", qPrintable(printable(e.name)), qPrintable(date), static_cast<long long>(e.size));
    }
    return 0;
}

// Each static object registers its command through the AdminCommand constructor, described in
// Commands.h.
const AdminCommand backupCommand{
    "backup", "ARCHIVIO MASCHERA... [--max-size BYTE] [--level fastest|none|default|max] [--title TESTO] [--file-ids] [--yes]",
    "salva i file delle maschere (\" /s\": anche le sottocartelle) in un archivio di backup", &runBackup};
const AdminCommand restoreCommand{
    "restore", "ARCHIVIO CARTELLA [--full-path] [--mode all|no-overwrite|newer|existing|existing-newer] [--tables] [--yes]",
    "ripristina i file di un archivio di backup nella cartella, tutti o nessuno (--tables: solo le tabelle, "
    "come fa il programma)", &runRestore};
const AdminCommand listCommand{"list", "ARCHIVIO", "elenca i file di un archivio di backup: nome, data, dimensione",
                               &runList};

} // namespace
