#include "platform/IniFile.h"

#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <vector>

namespace orv {
namespace {

QString trimmed(QStringView s) { return s.trimmed().toString(); }

// "[name]" -> name, or a null string when the line is no section header.
QString sectionName(const QString& line)
{
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return trimmed(QStringView(t).mid(1, t.size() - 2));
    return {};
}

bool isComment(const QString& line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
}

// Splits "key=value"; returns false for lines that are no assignment.
bool splitAssignment(const QString& line, QString* key, QString* value)
{
    if (isComment(line))
        return false;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    *key = trimmed(QStringView(line).left(eq));
    QString v = trimmed(QStringView(line).mid(eq + 1));
    // The profile functions drop one pair of surrounding quotes.
    if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                          || (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    *value = v;
    return !key->isEmpty();
}

struct Location {
    int sectionLine = -1; // index of the section header, -1 when absent
    int sectionEnd = -1;  // one past the last line of the section
    int keyLine = -1;     // index of the key's line, -1 when absent
};

Location locate(const QStringList& lines, const QString& section, const QString& key)
{
    Location loc;
    for (int i = 0; i < lines.size(); ++i) {
        const QString name = sectionName(lines[i]);
        if (name.isNull())
            continue;
        if (loc.sectionLine >= 0) {
            loc.sectionEnd = i;
            return loc;
        }
        if (name.compare(section, Qt::CaseInsensitive) == 0)
            loc.sectionLine = i;
        else
            continue;
        for (int j = i + 1; j < lines.size() && sectionName(lines[j]).isNull(); ++j) {
            QString k, v;
            if (loc.keyLine < 0 && splitAssignment(lines[j], &k, &v)
                && k.compare(key, Qt::CaseInsensitive) == 0)
                loc.keyLine = j;
        }
    }
    if (loc.sectionLine >= 0)
        loc.sectionEnd = lines.size();
    return loc;
}

constexpr qint64 kMaxFileSize = 1024 * 1024;

// One line as it stands in the file. Lines we do not change are written back
// byte for byte, so sections and keys of other programs keep their encoding
// and their line ends.
struct RawLine {
    QByteArray bytes;
    QByteArray end; // "\r\n", "\n" or empty for a last line without one
    QString text;
};

QStringList textsOf(const std::vector<RawLine>& lines)
{
    QStringList out;
    out.reserve(qsizetype(lines.size()));
    for (const RawLine& l : lines)
        out << l.text;
    return out;
}

std::vector<RawLine> splitLines(const QByteArray& bytes)
{
    // A file that is not UTF-8 as a whole is Windows-1252, except for lines we
    // had to write in UTF-8 because the code page lacks a character.
    const bool wholeUtf8 = isValidUtf8(bytes);
    std::vector<RawLine> lines;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', from);
        RawLine l;
        qsizetype stop = nl < 0 ? bytes.size() : nl;
        if (nl >= 0) {
            const bool crlf = nl > from && bytes[nl - 1] == '\r';
            if (crlf)
                --stop;
            l.end = crlf ? QByteArray("\r\n") : QByteArray("\n");
        }
        l.bytes = bytes.mid(from, stop - from);
        l.text = wholeUtf8 ? QString::fromUtf8(l.bytes) : decodeUtf8OrWindows1252(l.bytes);
        lines.push_back(std::move(l));
        from = nl < 0 ? bytes.size() : nl + 1;
    }
    return lines;
}

bool hasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')) || s.contains(QChar(0));
}

} // namespace

struct IniFile::Contents {
    std::vector<RawLine> lines;
    bool bom = false;
    bool windows1252 = false; // the file holds bytes that are not UTF-8
};

IniFile::IniFile(QString path) : m_path(std::move(path)) {}
IniFile::~IniFile() = default;

IniFile::State IniFile::load(Contents* contents) const
{
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink())
        return State::Missing;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) {
        m_lastError = f.errorString();
        return State::Unreadable;
    }
    if (f.size() > kMaxFileSize) {
        m_lastError = QStringLiteral("il file è troppo grande per essere un file di impostazioni");
        return State::Unreadable;
    }
    QByteArray bytes = f.read(kMaxFileSize + 1);
    if (f.error() != QFileDevice::NoError || bytes.size() > kMaxFileSize) {
        m_lastError = f.errorString();
        return State::Unreadable;
    }
    if (contents) {
        contents->bom = bytes.startsWith("\xEF\xBB\xBF");
        if (contents->bom)
            bytes.remove(0, 3);
        contents->windows1252 = !isValidUtf8(bytes);
        contents->lines = splitLines(bytes);
    }
    return State::Readable;
}

IniFile::State IniFile::state() const { return load(nullptr); }

QStringList IniFile::readLines() const
{
    Contents c;
    if (load(&c) != State::Readable)
        return {};
    return textsOf(c.lines);
}

bool IniFile::save(const Contents& c)
{
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        m_lastError = f.errorString();
        return false;
    }
    QByteArray out;
    if (c.bom)
        out += "\xEF\xBB\xBF";
    for (const RawLine& line : c.lines)
        out += line.bytes + line.end;
    if (f.write(out) != out.size() || !f.commit()) {
        m_lastError = f.errorString();
        return false;
    }
    return true;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const QStringList lines = readLines();
    const Location loc = locate(lines, section, key);
    if (loc.keyLine < 0)
        return defaultValue;
    QString k, v;
    splitAssignment(lines[loc.keyLine], &k, &v);
    return v;
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    bool ok = false;
    const int v = readString(section, key).toInt(&ok);
    return ok ? v : defaultValue;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    return locate(readLines(), section, key).keyLine >= 0;
}

QStringList IniFile::sectionKeys(const QString& section) const
{
    const QStringList lines = readLines();
    const Location loc = locate(lines, section, QString());
    QStringList keys;
    if (loc.sectionLine < 0)
        return keys;
    for (int i = loc.sectionLine + 1; i < loc.sectionEnd; ++i) {
        QString k, v;
        if (splitAssignment(lines[i], &k, &v))
            keys << k;
    }
    return keys;
}

bool IniFile::checkEntry(const QString& section, const QString& key, const QString& value)
{
    // Anything that would end the line early, or read back as another
    // section or key, is refused rather than written.
    if (section.trimmed().isEmpty() || hasLineBreak(section) || section.contains(QLatin1Char(']'))) {
        m_lastError = QStringLiteral("nome di sezione non valido: \"%1\"").arg(section);
        return false;
    }
    if (key.trimmed().isEmpty() || hasLineBreak(key) || key.contains(QLatin1Char('='))
        || isComment(key) || key.trimmed().startsWith(QLatin1Char('['))) {
        m_lastError = QStringLiteral("nome di chiave non valido: \"%1\"").arg(key);
        return false;
    }
    if (hasLineBreak(value)) {
        m_lastError = QStringLiteral("il valore di \"%1\" contiene un a capo e non può essere scritto").arg(key);
        return false;
    }
    return true;
}

bool IniFile::open(Contents* c)
{
    // An existing file we cannot read is never replaced: we would lose
    // every section we did not see.
    if (load(c) == State::Unreadable)
        return false;
    return true;
}

void IniFile::put(Contents& c, const QString& section, const QString& key, const QString& value) const
{
    RawLine line;
    line.text = key + QLatin1Char('=') + value;
    // A Windows-1252 file stays Windows-1252 where the code page has every
    // character; otherwise the line goes in UTF-8, which reads back as such.
    const QByteArray narrow = encodeWindows1252(line.text);
    line.bytes = c.windows1252 && decodeWindows1252(narrow) == line.text ? narrow : line.text.toUtf8();
    QByteArray end = "\r\n";
    for (const RawLine& l : c.lines)
        if (!l.end.isEmpty()) {
            end = l.end;
            break;
        }
    line.end = end;

    auto insertAt = [&](size_t at, RawLine l) {
        if (at > 0 && c.lines[at - 1].end.isEmpty())
            c.lines[at - 1].end = end;
        c.lines.insert(c.lines.begin() + qsizetype(at), std::move(l));
    };
    const Location loc = locate(textsOf(c.lines), section, key);
    if (loc.keyLine >= 0) {
        line.end = c.lines[size_t(loc.keyLine)].end.isEmpty() ? QByteArray() : c.lines[size_t(loc.keyLine)].end;
        c.lines[size_t(loc.keyLine)] = std::move(line);
    } else if (loc.sectionLine >= 0) {
        // After the section's last non-blank line, so blank separators stay put.
        int at = loc.sectionEnd;
        while (at > loc.sectionLine + 1 && c.lines[size_t(at - 1)].text.trimmed().isEmpty())
            --at;
        insertAt(size_t(at), std::move(line));
    } else {
        RawLine header;
        header.text = QLatin1Char('[') + section + QLatin1Char(']');
        header.bytes = header.text.toUtf8();
        header.end = end;
        insertAt(c.lines.size(), std::move(header));
        insertAt(c.lines.size(), std::move(line));
    }
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    return writeStrings(section, {{key, value}});
}

bool IniFile::writeStrings(const QString& section, const QList<std::pair<QString, QString>>& entries)
{
    for (const auto& [key, value] : entries)
        if (!checkEntry(section, key, value))
            return false;
    Contents c;
    if (!open(&c))
        return false;
    for (const auto& [key, value] : entries)
        put(c, section, key, value);
    return save(c);
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::deleteKey(const QString& section, const QString& key)
{
    Contents c;
    if (!open(&c))
        return false;
    const Location loc = locate(textsOf(c.lines), section, key);
    if (loc.keyLine < 0)
        return true;
    c.lines.erase(c.lines.begin() + loc.keyLine);
    return save(c);
}

} // namespace orv
