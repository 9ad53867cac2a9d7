/*
 * Converts field attributes to and from the bookmark names used in RTF and .docx, and to and from
 * the field instructions other writers read. fieldBookmarkName writes data made of plain ASCII
 * letters and digits as it is, and hex-encodes any other data behind an "x".
 * parseFieldBookmarkName uses that leading "x" to tell the two forms apart. fieldInstruction
 * writes a page field's data as its instruction and any other field as MERGEFIELD.
 * fieldFromInstruction recognises only MERGEFIELD and the two page keywords.
 */
#include "editor/format/FieldNames.h"

#include "editor/format/TxDocument.h"

#include <QRegularExpression>

namespace orv::doc::detail {

namespace {
bool plain(const QString& s)
{
    for (QChar c : s)
        if (!(c.unicode() < 128 && c.isLetterOrNumber()))
            return false;
    // Empty data and data starting with 'x' take the hex form, because a leading 'x' means hex
    // when the name is read. "xyz" becomes "x78797a", and empty data becomes "x", which reads back
    // as empty.
    return !s.isEmpty() && !s.startsWith(QLatin1Char('x'));
}
} // namespace

QString fieldBookmarkName(const FieldAttrs& f)
{
    // toHex writes lowercase digits, which the reader's [A-Za-z0-9] pattern accepts.
    const QString data = plain(f.data) ? f.data : QStringLiteral("x") + QString::fromLatin1(f.data.toUtf8().toHex());
    return QStringLiteral("ORV%1_%2_%3%4_%5")
        .arg(f.id)
        .arg(f.kind)
        .arg(f.changeable ? 1 : 0)
        .arg(f.deletable ? 1 : 0)
        .arg(data);
}

std::optional<FieldAttrs> parseFieldBookmarkName(const QString& name)
{
    // At most nine digits keeps toInt within int range. The kind may be negative.
    static const QRegularExpression re(QStringLiteral("^ORV(\\d{1,9})_(-?\\d{1,9})_([01])([01])_([A-Za-z0-9]*)$"));
    const QRegularExpressionMatch m = re.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    FieldAttrs f;
    f.id = m.captured(1).toInt();
    f.kind = m.captured(2).toInt();
    f.changeable = m.captured(3) == QLatin1String("1");
    f.deletable = m.captured(4) == QLatin1String("1");
    const QString data = m.captured(5);
    if (data.startsWith(QLatin1Char('x'))) {
        const QByteArray hex = data.mid(1).toLatin1();
        // An odd count of hex digits cannot form whole bytes.
        if (hex.size() % 2)
            return std::nullopt;
        f.data = QString::fromUtf8(QByteArray::fromHex(hex));
    } else {
        f.data = data;
    }
    // Ids must be positive: FieldModel treats an id of 0 or less as no field.
    if (f.id <= 0)
        return std::nullopt;
    return f;
}

// A field counts as a page field when pageFieldText, asked for page 1 of 1, returns a non-null
// string.
bool isPageField(const FieldAttrs& f) { return !pageFieldText(f.kind, f.data, 1, 1).isNull(); }

QString fieldInstruction(const FieldAttrs& f)
{
    if (isPageField(f))
        return f.data;
    // Empty data gets a placeholder name, so the instruction always names a field.
    return QStringLiteral("MERGEFIELD ") + (f.data.isEmpty() ? QStringLiteral("CAMPO") : f.data);
}

std::optional<FieldAttrs> fieldFromInstruction(const QString& instruction)
{
    // Switches such as \* MERGEFORMAT follow the name and change nothing here.
    const QStringList words = instruction.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::nullopt;
    FieldAttrs f;
    // Only the keyword is uppercased; the merge field's name keeps its case. MERGEFIELD with no
    // name falls through to nothing.
    const QString name = words[0].toUpper();
    if (name == QLatin1String("MERGEFIELD") && words.size() >= 2) {
        f.data = words[1];
        f.kind = 16;
        return f;
    }
    if (name == kPageNumberData || name == kPageCountData) {
        f.data = name;
        f.kind = kPageFieldKind;
        f.deletable = true;
        return f;
    }
    return std::nullopt;
}

} // namespace orv::doc::detail
