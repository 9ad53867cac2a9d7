/*
 * Turns a library folder into procedures and documents whose markup has every directive and
 * variable expanded. readLibrary reads optional globals from variabili.txt, then each two-digit
 * procedure folder's procedura.txt, then every other .txt there through readDocument. readDocument
 * splits off the front matter and hands the body to expandTemplate, which handles the @ directives
 * line by line, fills in {{...}} through substitute and recurses into included files. Variables
 * layer from globals to procedure values to document front matter to @set lines and include
 * defaults. Every problem goes through fail, so it throws Error naming the file and line and no
 * partial result is returned.
 */
#include "LibrarySource.h"

#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace orv::library {
namespace {

// expandTemplate passes depth+1 into each include, so a chain of includes that loops on itself
// stops with an error at this depth instead of recursing without end.
constexpr int kMaxIncludeDepth = 12;

// Decoding and re-encoding catches bytes that are not UTF-8, because they decode to replacement
// characters and the round trip then differs. CRLF becomes LF so the later splits on '\n' leave no
// stray '\r', and a leading BOM is dropped so "---\n" can be found at offset 0.
QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: impossibile leggere il file (%2)").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        throw Error(QStringLiteral("%1: il file non è in UTF-8").arg(path));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

[[noreturn]] void fail(const QString& file, int line, const QString& what)
{
    throw Error(QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(what));
}

// "di", "da", "a" or "in" joined to the article the value's first word
// takes: "art. 9" -> "dell'art. 9", "artt. 142" -> "degli artt. 142",
// "legge 109" -> "della legge 109", "lettera d'invito" -> "nella lettera
// d'invito", anything else (D.Lgs., R.D., bando, regolamento) -> "del ...".
QString withPreposition(const QString& prep, const QString& value)
{
    // Only the first word, lower-cased, picks the article, and "artt." wins over the vowel test,
    // which wins over the feminine list. Example: "a" with "art. 9" has a vowel first word, so the
    // stem "a" plus "ll'" gives "all'art. 9".
    const QString first = value.section(QLatin1Char(' '), 0, 0).toLower();
    const bool plural = first == QLatin1String("artt.");
    const bool vowel = !first.isEmpty() && QStringLiteral("aeiou").contains(first.front());
    static const QStringList feminineWords{QStringLiteral("legge"), QStringLiteral("lettera"),
                                           QStringLiteral("determinazione"), QStringLiteral("direttiva"),
                                           QStringLiteral("convenzione"), QStringLiteral("deliberazione"),
                                           QStringLiteral("licitazione"), QStringLiteral("trattativa"),
                                           QStringLiteral("fornitura"), QStringLiteral("gara")};
    const bool feminine = feminineWords.contains(first);
    // "da" and "a" are used as they are, so "da" with "bando" gives "dal bando".
    const QString stem = prep == QLatin1String("di")   ? QStringLiteral("de")
                         : prep == QLatin1String("in") ? QStringLiteral("ne")
                                                       : prep;
    QString art;
    if (plural)
        art = stem + QStringLiteral("gli ");
    else if (vowel)
        art = stem + QStringLiteral("ll'");
    else if (feminine)
        art = stem + QStringLiteral("lla ");
    else
        art = stem + QStringLiteral("l ");
    return art + value;
}

// Builds the result by copying the text between matches and replacing each match. A name that is
// not defined fails even when it has a prefix. Text left containing "{{" gets another pass, so a
// value may name further variables. Example: a="{{b}}" and b="{{a}}" keep swapping until depth 4,
// and that fails. Braces the pattern cannot match, such as "{{Nome}}", leave the text unchanged,
// so the out != line test fails at once.
QString substitute(const QString& line, const QString& file, int lineNo, const Variables& vars, int depth = 0)
{
    // {{name}}, {{di:name}} / {{da:name}} / {{a:name}} with the articulated
    // preposition, {{cap:name}} with the first letter in upper case.
    static const QRegularExpression re(QStringLiteral("\\{\\{\\s*(?:(di|da|a|in|cap):)?([a-z0-9_]+)\\s*\\}\\}"));
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(line);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString name = m.captured(2);
        if (!vars.contains(name))
            fail(file, lineNo, QStringLiteral("variabile non definita: %1").arg(name));
        // Copies the literal text between the previous match and this one.
        out += line.mid(last, m.capturedStart() - last);
        const QString value = vars.value(name);
        if (m.captured(1).isEmpty())
            out += value;
        else if (m.captured(1) == QLatin1String("cap"))
            out += value.left(1).toUpper() + value.mid(1);
        else
            out += withPreposition(m.captured(1), value);
        last = m.capturedEnd();
    }
    out += line.mid(last);
    // A value may name other variables; a bounded depth stops a cycle.
    if (out.contains(QStringLiteral("{{"))) {
        if (depth < 4 && out != line)
            return substitute(out, file, lineNo, vars, depth + 1);
        fail(file, lineNo, QStringLiteral("variabile scritta male o circolare"));
    }
    return out;
}

// "name", "!name", "name = a|b", "name != a|b"
bool evalCondition(const QString& cond, const QString& file, int lineNo, const Variables& vars)
{
    // Groups: 1 is the leading "!", 2 the name, 3 the operator, 4 the "|" list. "!=" comes first
    // in the alternation so that "x != a" is not read as "=" followed by "a".
    static const QRegularExpression re(
        QStringLiteral("^(!?)\\s*([a-z0-9_]+)\\s*(?:(!=|=)\\s*(.*))?$"));
    const auto m = re.match(cond.trimmed());
    if (!m.hasMatch())
        fail(file, lineNo, QStringLiteral("condizione non valida: %1").arg(cond));
    const QString name = m.captured(2);
    // A bare name is true when its trimmed value is not blank. An undefined name counts as unset
    // and does not fail, unlike the comparisons below.
    if (m.captured(3).isEmpty()) {
        const bool set = !vars.value(name).trimmed().isEmpty();
        return m.captured(1).isEmpty() ? set : !set;
    }
    if (!m.captured(1).isEmpty())
        fail(file, lineNo, QStringLiteral("condizione non valida: %1").arg(cond));
    if (!vars.contains(name))
        fail(file, lineNo, QStringLiteral("variabile non definita: %1").arg(name));
    // Options and value are compared trimmed, so "tipo = L | F" holds for "L" or "F". "name ="
    // with nothing after it yields one empty option, so it matches a blank value.
    const QStringList options = m.captured(4).split(QLatin1Char('|'));
    bool any = false;
    for (const QString& o : options)
        any = any || o.trimmed() == vars.value(name).trimmed();
    return m.captured(3) == QLatin1String("=") ? any : !any;
}

// Every line that is not blank and not a %% comment must be "key: value" with a non-empty
// lowercase key. The value is everything after the first colon, so it may hold colons. A repeated
// key keeps its last value. firstLine shifts i so that messages carry the line number in the file.
Variables parseAssignments(const QString& text, const QString& file, int firstLine)
{
    Variables out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("%%")))
            continue;
        const int colon = line.indexOf(QLatin1Char(':'));
        const QString key = colon > 0 ? line.left(colon).trimmed() : QString();
        static const QRegularExpression keyRe(QStringLiteral("^[a-z0-9_]+$"));
        if (!keyRe.match(key).hasMatch())
            fail(file, firstLine + i, QStringLiteral("atteso \"chiave: valore\""));
        QString value = line.mid(colon + 1).trimmed();
        // Quotes keep the blanks at the ends: "value: \" e la\"".
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        out.insert(key, value);
    }
    return out;
}

} // namespace

// Front matter exists only when the text starts with exactly "---\n". The closing "---" must be
// followed by a newline.
FrontMatter splitFrontMatter(const QString& text, const QString& file)
{
    FrontMatter fm;
    if (!text.startsWith(QLatin1String("---\n"))) {
        fm.body = text;
        return fm;
    }
    // Searching from index 3 lets the opening line's own newline start the closing marker, so
    // "---\n---\n" finds end=3 and an empty block.
    const qsizetype end = text.indexOf(QLatin1String("\n---\n"), 3);
    if (end < 0)
        fail(file, 1, QStringLiteral("intestazione \"---\" non chiusa"));
    fm.values = parseAssignments(text.mid(4, end - 4 + 1), file, 2);
    fm.body = text.mid(end + 5);
    fm.bodyFirstLine = int(text.left(end + 5).count(QLatin1Char('\n'))) + 1;
    return fm;
}

// Directive lines are matched on trimmed text and never reach the output. Lines in inactive
// branches are skipped, but @if/@else/@endif are still counted there so the nesting stays
// balanced. Because of the parent && ... short-circuit, a condition inside a skipped branch is
// never evaluated, so it cannot fail on an undefined variable.
QString expandTemplate(const QString& text, const QString& file, Variables& vars,
                       const QString& libraryDir, int depth)
{
    if (depth > kMaxIncludeDepth)
        fail(file, 1, QStringLiteral("inclusioni troppo profonde (ciclo?)"));
    // One entry per open @if: whether its branch is active, whether the
    // enclosing branch is, and whether @else was seen.
    struct Cond { bool active; bool parentActive; bool sawElse; int line; };
    QList<Cond> stack;
    auto active = [&] { return stack.isEmpty() || stack.last().active; };

    QString out;
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();  // the text's final newline ends a line, it does not start one
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        const QString& raw = lines[i];
        const QString t = raw.trimmed();
        if (t.startsWith(QLatin1String("%%")))
            continue;
        if (t.startsWith(QLatin1String("@if "))) {
            const bool parent = active();
            const bool value = parent && evalCondition(t.mid(4), file, lineNo, vars);
            stack.append({value, parent, false, lineNo});
            continue;
        }
        if (t == QLatin1String("@else")) {
            // A second @else in the same @if also fails.
            if (stack.isEmpty() || stack.last().sawElse)
                fail(file, lineNo, QStringLiteral("@else fuori posto"));
            Cond& c = stack.last();
            c.sawElse = true;
            // Active only if the parent is and the @if branch was not taken.
            c.active = c.parentActive && !c.active;
            continue;
        }
        if (t == QLatin1String("@endif")) {
            if (stack.isEmpty())
                fail(file, lineNo, QStringLiteral("@endif senza @if"));
            stack.removeLast();
            continue;
        }
        // This test comes after the three branch directives so they are seen even inside inactive
        // branches. @set, @include and text lines run only in active ones.
        if (!active())
            continue;
        if (t.startsWith(QLatin1String("@set "))) {
            // The rest of the line is one assignment. Its value is substituted now, so later
            // changes to the names it uses do not reach it.
            const Variables a = parseAssignments(t.mid(5), file, lineNo);
            for (auto it = a.begin(); it != a.end(); ++it)
                vars.insert(it.key(), substitute(it.value(), file, lineNo, vars));
            continue;
        }
        if (t.startsWith(QLatin1String("@include "))) {
            const QString name = t.mid(9).trimmed();
            static const QRegularExpression nameRe(QStringLiteral("^[A-Za-z0-9_\\-/]+$"));
            // The name may use only letters, digits, '_', '-' and '/', and any ".." is rejected.
            if (!nameRe.match(name).hasMatch() || name.contains(QLatin1String("..")))
                fail(file, lineNo, QStringLiteral("nome di inclusione non valido: %1").arg(name));
            // The name is resolved against libraryDir with ".txt" appended, not against the folder
            // of the including file.
            const QString path = QDir(libraryDir).filePath(name + QStringLiteral(".txt"));
            if (!QFile::exists(path))
                fail(file, lineNo, QStringLiteral("file incluso inesistente: %1").arg(name));
            FrontMatter fm = splitFrontMatter(readText(path), path);
            // An include's own front matter gives defaults its includer may override.
            for (auto it = fm.values.begin(); it != fm.values.end(); ++it)
                if (!vars.contains(it.key()))
                    vars.insert(it.key(), it.value());
            // vars is shared by reference, so @set lines inside the include stay visible to the
            // includer's later lines.
            out += expandTemplate(fm.body, path, vars, libraryDir, depth + 1);
            continue;
        }
        if (t.startsWith(QLatin1Char('@')))
            fail(file, lineNo, QStringLiteral("direttiva sconosciuta: %1").arg(t));
        // The untrimmed line is substituted, so indentation is kept, and each output line gets its
        // own newline.
        out += substitute(raw, file, lineNo, vars);
        out += QLatin1Char('\n');
    }
    // Reports the innermost @if that was never closed.
    if (!stack.isEmpty())
        fail(file, stack.last().line, QStringLiteral("@if senza @endif"));
    return out;
}

namespace {

// A missing key and an empty value both fail, because value() returns an empty string for a
// missing key.
void requireKey(const Variables& v, const QString& key, const QString& file)
{
    if (v.value(key).isEmpty())
        fail(file, 1, QStringLiteral("manca la chiave \"%1\"").arg(key));
}

// vars is taken by value, so each document works on its own copy and its front matter and @set
// lines do not reach the other documents.
SourceDocument readDocument(const QString& path, const QString& libraryDir, Variables vars)
{
    const FrontMatter fm = splitFrontMatter(readText(path), path);
    requireKey(fm.values, QStringLiteral("codice"), path);
    requireKey(fm.values, QStringLiteral("titolo"), path);
    SourceDocument d;
    d.path = path;
    bool ok = false;
    // toInt accepts leading zeros, so "07" becomes 7. Zero, negative numbers and text all fail.
    d.codice = fm.values.value(QStringLiteral("codice")).toInt(&ok);
    if (!ok || d.codice <= 0)
        fail(path, 1, QStringLiteral("codice del documento non valido"));
    d.titolo = fm.values.value(QStringLiteral("titolo"));
    if (d.titolo.size() > kMaxTitleLength)
        fail(path, 1, QStringLiteral("titolo più lungo di %1 caratteri").arg(kMaxTitleLength));
    // Front matter overwrites the procedure's variables, which is why readLibrary also stores the
    // procedure code as proc_codice.
    for (auto it = fm.values.begin(); it != fm.values.end(); ++it)
        vars.insert(it.key(), it.value());
    // Leading blank lines keep the line numbers of messages right.
    const QString body = QString(fm.bodyFirstLine - 1, QLatin1Char('\n')) + fm.body;
    d.markup = expandTemplate(body, path, vars, libraryDir);
    // Read from vars after expansion, so an @set or an include default can also mark the document
    // as esterno.
    d.esterno = !vars.value(QStringLiteral("esterno")).trimmed().isEmpty();
    return d;
}

} // namespace

// Only subfolders whose names start with two digits and a dash are read. Each must hold
// procedura.txt, since readText throws when the file cannot be opened. Regolamento.txt is required
// in the library folder itself.
LibrarySource readLibrary(const QString& libraryDir)
{
    QDir dir(libraryDir);
    if (!dir.exists())
        throw Error(QStringLiteral("%1: la cartella della libreria non esiste").arg(libraryDir));

    Variables globals;
    const QString globalsPath = dir.filePath(QStringLiteral("variabili.txt"));
    if (QFile::exists(globalsPath))
        globals = parseAssignments(readText(globalsPath), globalsPath, 1);

    LibrarySource lib;
    static const QRegularExpression procDirRe(QStringLiteral("^(\\d\\d)-"));
    QSet<QString> codes;
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!procDirRe.match(sub).hasMatch())
            continue;
        const QString folder = dir.filePath(sub);
        const QString procPath = QDir(folder).filePath(QStringLiteral("procedura.txt"));
        const Variables pv = parseAssignments(readText(procPath), procPath, 1);
        SourceProcedure p;
        p.folder = folder;
        // All four keys must be present and not empty.
        for (const char* k : {"codice", "descr", "tipo_appalto", "soglia"})
            requireKey(pv, QLatin1String(k), procPath);
        p.codice = pv.value(QStringLiteral("codice"));
        p.descr = pv.value(QStringLiteral("descr"));
        p.tipoAppalto = pv.value(QStringLiteral("tipo_appalto"));
        p.soglia = pv.value(QStringLiteral("soglia"));
        if (!QRegularExpression(QStringLiteral("^\\d\\d$")).match(p.codice).hasMatch())
            fail(procPath, 1, QStringLiteral("codice di procedura non valido"));
        if (p.tipoAppalto.size() != 1 || p.soglia.size() != 1)
            fail(procPath, 1, QStringLiteral("tipo_appalto e soglia sono di una lettera"));
        if (codes.contains(p.codice))
            fail(procPath, 1, QStringLiteral("codice di procedura ripetuto: %1").arg(p.codice));
        codes.insert(p.codice);

        // Procedure values override globals of the same name.
        Variables vars = globals;
        for (auto it = pv.begin(); it != pv.end(); ++it)
            vars.insert(it.key(), it.value());
        // A document's own "codice" hides the procedure's, so keep it under a second name.
        vars.insert(QStringLiteral("proc_codice"), p.codice);

        // Document numbers must be unique only within one procedure.
        QSet<int> docCodes;
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
        for (const QString& f : files) {
            if (f == QLatin1String("procedura.txt"))
                continue;
            SourceDocument d = readDocument(QDir(folder).filePath(f), libraryDir, vars);
            if (docCodes.contains(d.codice))
                fail(d.path, 1, QStringLiteral("codice di documento ripetuto: %1").arg(d.codice));
            docCodes.insert(d.codice);
            p.documents.append(std::move(d));
        }
        std::sort(p.documents.begin(), p.documents.end(),
                  [](const SourceDocument& a, const SourceDocument& b) { return a.codice < b.codice; });
        lib.procedures.append(std::move(p));
    }
    // Procedure codes are exactly two digits, so sorting them as strings gives numeric order.
    std::sort(lib.procedures.begin(), lib.procedures.end(),
              [](const SourceProcedure& a, const SourceProcedure& b) { return a.codice < b.codice; });

    const QString regPath = dir.filePath(QStringLiteral("Regolamento.txt"));
    if (!QFile::exists(regPath))
        throw Error(QStringLiteral("%1: manca il regolamento").arg(regPath));
    // The regulation sees only the globals, and its own front matter is discarded because only
    // .body is used.
    Variables vars = globals;
    lib.regolamentoMarkup = expandTemplate(splitFrontMatter(readText(regPath), regPath).body,
                                           regPath, vars, libraryDir);
    return lib;
}

} // namespace orv::library
