// Old binary Word documents (Word 97-2003): read through the antiword
// program's DocBook output. Best effort: paragraphs, bold and italic text,
// tables.
#include "editor/format/Formats.h"

#include "platform/Error.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <algorithm>
#include <functional>
#include <sys/resource.h>

namespace orv::doc::detail {

namespace {

// Turns antiword's DocBook XML into a Flow in one forward pass of the stream reader. container
// walks block elements, text gathers inline runs into paragraphs, and table collects rows of cells
// that are flows of their own. Recursion is cut at depth 64, and anything deeper is skipped.
class DocBookReader {
public:
    explicit DocBookReader(const QByteArray& xml) : m_x(xml) {}

    // Reads every top-level element, then makes sure the flow ends with a paragraph; an empty
    // result or one ending in a table would otherwise lack it.
    Flow run()
    {
        Flow flow;
        while (m_x.readNextStartElement())
            container(flow, 0); // the root element
        if (flow.items.empty() || flow.items.back().table)
            flow.addPara();
        return flow;
    }

private:
    QXmlStreamReader m_x;

    void container(Flow& flow, int depth)
    {
        // Elements nested deeper than 64 levels are skipped whole, which bounds the recursion on
        // deeply nested input.
        if (depth > 64) {
            m_x.skipCurrentElement();
            return;
        }
        const QStringView n = m_x.name();
        // para and title each start a new paragraph, and title text begins bold. Any other element
        // is only descended into, so paragraphs are found at any depth.
        if (n == QLatin1String("para") || n == QLatin1String("title")) {
            QTextCharFormat f;
            if (n == QLatin1String("title"))
                f.setFontWeight(QFont::Bold);
            Para* p = &flow.addPara();
            text(flow, p, f, depth);
            trim(*p);
        } else if (n == QLatin1String("informaltable") || n == QLatin1String("table")) {
            table(flow, depth);
        } else {
            while (m_x.readNextStartElement())
                container(flow, depth + 1);
        }
    }

    // DocBook text is laid out with line breaks and indentation: blanks
    // collapse as in HTML.
    static void trim(Para& p)
    {
        // Whole blank runs go from both ends first, then leading spaces of the first run and
        // trailing spaces of the last. For example, runs " ", "  Ciao", "mondo " become "Ciao",
        // "mondo".
        while (!p.runs.empty() && p.runs.front().text.trimmed().isEmpty())
            p.runs.erase(p.runs.begin());
        while (!p.runs.empty() && p.runs.back().text.trimmed().isEmpty())
            p.runs.pop_back();
        if (!p.runs.empty()) {
            QString& first = p.runs.front().text;
            while (first.startsWith(QLatin1Char(' ')))
                first.remove(0, 1);
            QString& last = p.runs.back().text;
            while (last.endsWith(QLatin1Char(' ')))
                last.chop(1);
        }
    }

    // Inline content of a paragraph; a table inside it (antiword nests
    // tables in paragraphs) ends the paragraph, and the text after it goes
    // into a new one (*p is updated).
    void text(Flow& flow, Para*& p, const QTextCharFormat& f, int depth)
    {
        // Returns at the end element of the current element. A nested inline element recurses and
        // consumes its own end element, so each level returns at its own close.
        while (!m_x.atEnd()) {
            m_x.readNext();
            if (m_x.isCharacters()) {
                QString t = m_x.text().toString();
                // Every whitespace character, tabs and newlines included, becomes a space, and
                // then runs of spaces shrink to one.
                for (QChar& c : t)
                    if (c.isSpace())
                        c = QLatin1Char(' ');
                t = collapse(t);
                if (!t.isEmpty()) {
                    // Text in the last run's format joins that run and is collapsed again, because
                    // the run may end in a space and the new text begin with one: "a " + " b"
                    // gives "a b".
                    if (!p->runs.empty() && p->runs.back().format == f)
                        p->runs.back().text = collapse(p->runs.back().text + t);
                    else
                        p->runs.push_back({f, t});
                }
            } else if (m_x.isStartElement()) {
                const QStringView n = m_x.name();
                // table() consumes the whole table element, so the loop continues without
                // recursing; text after the table goes into the new paragraph that *p now points
                // to.
                if ((n == QLatin1String("informaltable") || n == QLatin1String("table")) && depth < 64) {
                    trim(*p);
                    table(flow, depth + 1);
                    p = &flow.addPara();
                    continue;
                }
                QTextCharFormat inner = f;
                // An emphasis with role "bold" adds bold; any other role, or none, adds italic.
                // Other inline elements keep the format unchanged.
                if (n == QLatin1String("emphasis")) {
                    const QStringView role = m_x.attributes().value(QLatin1String("role"));
                    if (role == QLatin1String("bold"))
                        inner.setFontWeight(QFont::Bold);
                    else
                        inner.setFontItalic(true);
                }
                if (depth < 64)
                    text(flow, p, inner, depth + 1);
                else
                    m_x.skipCurrentElement();
            } else if (m_x.isEndElement()) {
                return;
            }
        }
    }

    // Drops each space that follows another space, so "a   b" becomes "a b"; one leading or
    // trailing space stays.
    static QString collapse(const QString& t)
    {
        QString out;
        out.reserve(t.size());
        for (QChar c : t) {
            if (c == QLatin1Char(' ') && out.endsWith(QLatin1Char(' ')))
                continue;
            out += c;
        }
        return out;
    }

    // Finds row elements wherever they sit under the table, through up to 8 levels of wrapper
    // elements. Each entry in a row is read as a flow of its own, starting with one paragraph in
    // the default format.
    void table(Flow& flow, int depth)
    {
        std::vector<std::vector<std::unique_ptr<Flow>>> rows;
        int cols = 0;
        std::function<void(int)> walk = [&](int d) {
            while (m_x.readNextStartElement()) {
                if (m_x.name() == QLatin1String("row")) {
                    std::vector<std::unique_ptr<Flow>> row;
                    while (m_x.readNextStartElement()) {
                        // Cells beyond kMaxTableColumns in a row, and any child of a row that is
                        // not an entry, are skipped.
                        if (m_x.name() == QLatin1String("entry") && row.size() < size_t(kMaxTableColumns)) {
                            auto cell = std::make_unique<Flow>();
                            Para* p = &cell->addPara();
                            text(*cell, p, QTextCharFormat(), depth + 1);
                            trim(*p);
                            row.push_back(std::move(cell));
                        } else {
                            m_x.skipCurrentElement();
                        }
                    }
                    // The table is as wide as its widest row; shorter rows just lack their later
                    // cells.
                    cols = std::max(cols, int(row.size()));
                    // Rows beyond 32767 are still read, which keeps the stream in step, but they
                    // are dropped.
                    if (rows.size() < 32767)
                        rows.push_back(std::move(row));
                } else if (d < 8) {
                    walk(d + 1);
                } else {
                    m_x.skipCurrentElement();
                }
            }
        };
        walk(0);
        if (rows.empty() || cols == 0)
            return;
        Table t;
        t.cols = cols;
        // Rows are also capped so that rows times columns stays within kMaxTableCells. For
        // example, with 10 columns and a cap of 1000 cells, only the first 100 rows are kept.
        t.rows = int(std::min<qint64>(qint64(rows.size()), kMaxTableCells / cols));
        // Every imported table gets the same look: a one-unit solid black border, collapsed
        // borders and no cell spacing.
        t.format.setBorder(1);
        t.format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        t.format.setBorderBrush(Qt::black);
        t.format.setCellSpacing(0);
        t.format.setBorderCollapse(true);
        for (int r = 0; r < t.rows; ++r)
            for (size_t c = 0; c < rows[size_t(r)].size(); ++c) {
                Cell cell;
                cell.row = r;
                cell.col = int(c);
                cell.format = QTextTableCellFormat();
                cell.content = std::move(rows[size_t(r)][c]);
                t.cells.push_back(std::move(cell));
            }
        // A paragraph goes before the table when the flow is empty or already ends in a table, so
        // this table neither opens the flow nor touches the one before it.
        if (flow.items.empty() || flow.items.back().table)
            flow.addPara();
        Item it;
        it.table = std::make_unique<Table>(std::move(t));
        flow.items.push_back(std::move(it));
    }
};

} // namespace

namespace {

QString notImported(const QString& why)
{
    return QStringLiteral("Il documento Word non può essere importato: %1").arg(why);
}

// The bubblewrap arguments: the system's programs and libraries read-only,
// the input as /input.doc read-only, a private /tmp, every namespace new
// (no network), no environment but a harmless home.
QStringList sandboxArguments(const QString& input, const QString& program)
{
    // --die-with-parent ends the sandbox when this process dies, and --new-session detaches it
    // from the terminal session; /usr is bound read-only at its own path.
    QStringList a = {QStringLiteral("--unshare-all"), QStringLiteral("--die-with-parent"),
                     QStringLiteral("--new-session"), QStringLiteral("--clearenv"),
                     QStringLiteral("--setenv"), QStringLiteral("HOME"), QStringLiteral("/tmp"),
                     QStringLiteral("--setenv"), QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"),
                     QStringLiteral("--ro-bind"), QStringLiteral("/usr"), QStringLiteral("/usr")};
    // Debian's /bin, /lib and /lib64 are links into /usr; keep them so.
    for (const char* dir : {"bin", "lib", "lib64", "sbin"}) {
        const QString path = QStringLiteral("/") + QLatin1String(dir);
        const QFileInfo info(path);
        if (info.isSymLink())
            a << QStringLiteral("--symlink") << info.symLinkTarget() << path;
        else if (info.isDir())
            a << QStringLiteral("--ro-bind") << path << path;
    }
    // /dev is a minimal new device tree and /tmp a new empty tmpfs, so the program sees nothing of
    // the host's /tmp.
    a << QStringLiteral("--dev") << QStringLiteral("/dev") << QStringLiteral("--tmpfs") << QStringLiteral("/tmp");
    // A program outside /usr would not be reachable through the /usr binding, so it is bound
    // read-only at its own path.
    if (!program.startsWith(QLatin1String("/usr/")))
        a << QStringLiteral("--ro-bind") << program << program;
    // Inside the sandbox the input always appears as /input.doc, and the sandboxed call passes
    // that path rather than the temporary file's name.
    a << QStringLiteral("--ro-bind") << input << QStringLiteral("/input.doc");
    a << QStringLiteral("--") << program;
    return a;
}

// Whether bubblewrap can set up its sandbox on this machine; asked once.
bool bubblewrapWorks(const AntiwordSetup& s)
{
    // Results are kept per bubblewrap path for the life of the process, and failures are kept too,
    // so a failed probe is not retried.
    static QHash<QString, bool> known;
    auto found = known.find(s.bwrap);
    if (found != known.end())
        return *found;
    bool works = false;
    if (QFileInfo(s.bwrap).isExecutable()) {
        // The probe runs /usr/bin/true with the same arguments antiword gets, bound to an empty
        // temporary file, so it tests the very sandbox set-up.
        QTemporaryFile probe;
        if (probe.open()) {
            QProcess p;
            p.setStandardInputFile(QProcess::nullDevice());
            p.setStandardOutputFile(QProcess::nullDevice());
            p.setStandardErrorFile(QProcess::nullDevice());
            p.start(s.bwrap, sandboxArguments(probe.fileName(), QStringLiteral("/usr/bin/true")));
            // It counts as working only if it ends normally with exit code 0 within 10 seconds; a
            // probe still running after that is killed and waited for.
            works = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    }
    known.insert(s.bwrap, works);
    return works;
}

// How a confined run ended. killed is set only when neither the timeout nor the output limit
// already accounts for the end.
struct Outcome {
    QByteArray out;
    bool started = false, timedOut = false, tooMuchOutput = false, killed = false;
    int exitCode = 0;
};

Outcome runConfined(const AntiwordSetup& s, const QString& program, const QStringList& args)
{
    Outcome r;
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // Memory is at least 16 MiB and CPU time at least one second whatever the setup says, so a
    // zero or negative setting cannot keep the program from starting.
    const rlim_t memory = rlim_t(std::max<qint64>(s.memoryBytes, 16 * 1024 * 1024));
    const rlim_t cpu = rlim_t(std::max(s.cpuSeconds, 1));
    // Runs in the child between fork and exec: system calls only.
    p.setChildProcessModifier([memory, cpu] {
        const auto set = [](int what, rlim_t soft, rlim_t hard) {
            const rlimit l{soft, hard};
            setrlimit(what, &l);
        };
        set(RLIMIT_AS, memory, memory);
        set(RLIMIT_CPU, cpu, cpu + 1); // SIGXCPU, then SIGKILL a second later
        set(RLIMIT_FSIZE, 1 << 20, 1 << 20); // it writes no file of its own
        set(RLIMIT_CORE, 0, 0);
    });
    p.start(program, args);
    // A program that has not started within 10 seconds returns an Outcome with started false.
    if (!p.waitForStarted(10000))
        return r;
    r.started = true;
    QElapsedTimer clock;
    clock.start();
    const qint64 wallMs = qint64(std::max(s.wallSeconds, 1)) * 1000;
    // Output is drained in waits of at most 500 ms, which also keeps the pipe from filling up. The
    // wall clock and output size are checked after each wait; with wallSeconds 30, the loop gives
    // up once 30000 ms have passed.
    while (p.state() != QProcess::NotRunning) {
        const qint64 left = wallMs - clock.elapsed();
        if (left <= 0) {
            r.timedOut = true;
            break;
        }
        p.waitForReadyRead(int(std::min<qint64>(left, 500)));
        r.out += p.readAllStandardOutput();
        if (r.out.size() > s.outputBytes) {
            r.tooMuchOutput = true;
            break;
        }
    }
    // After a break the child is still running and is killed. Otherwise the output left in the
    // pipe after exit is read, and the size limit is checked once more.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    } else {
        r.out += p.readAllStandardOutput();
        r.tooMuchOutput = r.out.size() > s.outputBytes;
    }
    r.exitCode = p.exitCode();
    // bubblewrap reports its child's death by signal as 128 + the signal.
    r.killed = !r.timedOut && !r.tooMuchOutput
               && (p.exitStatus() == QProcess::CrashExit || r.exitCode > 128);
    return r;
}

} // namespace

// One setup for the whole process, made on first use. readBinaryWord reads it at each call, so
// changes made before an import apply to it.
AntiwordSetup& antiwordSetup()
{
    static AntiwordSetup setup;
    return setup;
}

ReadResult readBinaryWord(const QByteArray& data)
{
    const AntiwordSetup& s = antiwordSetup();
    // With no antiword found, the error asks the user to save the document as RTF or .docx
    // instead.
    if (!QFileInfo(s.antiword).isExecutable())
        throw Error(QStringLiteral("Per importare i documenti Word nel vecchio formato (.doc) occorre il programma "
                                   "antiword, che non è installato. Salvare il documento in formato RTF o .docx "
                                   "e riprovare."));
    // The document bytes go to a temporary file, which is removed when `file` goes out of scope
    // after antiword has run. A short write or a failed flush stops the import.
    QTemporaryFile file;
    if (!file.open() || file.write(data) != data.size() || !file.flush())
        throw Error(QStringLiteral("Impossibile preparare il documento Word per l'importazione"));
    // Bubblewrap forces the sandbox, Auto probes for it, and any other mode runs antiword with
    // only the resource limits.
    bool sandboxed = s.sandbox == AntiwordSetup::Sandbox::Bubblewrap;
    if (s.sandbox == AntiwordSetup::Sandbox::Auto) {
        sandboxed = bubblewrapWorks(s);
        if (!sandboxed)
            qWarning("antiword senza sandbox: bubblewrap (%s) non può essere eseguito qui (namespace utente "
                     "non disponibili?); restano solo i limiti di memoria, tempo e output",
                     qPrintable(s.bwrap));
    }
    // "-x db" asks antiword for DocBook output. Inside the sandbox the input is /input.doc;
    // outside it is the temporary file itself.
    const Outcome r = sandboxed ? runConfined(s, s.bwrap, sandboxArguments(file.fileName(), s.antiword)
                                                                 << QStringLiteral("-x") << QStringLiteral("db")
                                                                 << QStringLiteral("/input.doc"))
                                : runConfined(s, s.antiword,
                                              {QStringLiteral("-x"), QStringLiteral("db"), file.fileName()});
    // The checks run in this order: not started, timed out, too much output, killed, then non-zero
    // exit or empty output. The first that holds decides the message.
    if (!r.started)
        throw Error(notImported(QStringLiteral("il programma antiword non si avvia.")));
    if (r.timedOut)
        throw Error(notImported(QStringLiteral("il programma antiword non ha finito entro %1 secondi ed è stato "
                                               "interrotto.")
                                    .arg(s.wallSeconds)));
    if (r.tooMuchOutput)
        throw Error(notImported(QStringLiteral("il testo prodotto dal programma antiword supera %1 MB.")
                                    .arg(s.outputBytes / (1024 * 1024))));
    if (r.killed)
        throw Error(notImported(QStringLiteral("il programma antiword ha superato i limiti di tempo o di memoria "
                                               "ed è stato interrotto.")));
    if (r.exitCode != 0 || r.out.isEmpty())
        throw Error(notImported(QStringLiteral("il programma antiword non è riuscito a leggerlo.")));
    ReadResult result;
    result.content.body.flow = DocBookReader(r.out).run();
    // The footer gets a single empty paragraph, and only the body flow goes through validate.
    result.content.footer.flow.addPara();
    validate(result.content.body.flow);
    return result;
}

} // namespace orv::doc::detail
