/*
 * Holds the fixed table of merge keys for the authority's data and the helpers that find a key
 * from a data tag, choose the text a field shows and build or recognise the case-number footer
 * line; the table is built once and returned by reference.
 */
#include "editor/MergeFields.h"

namespace orv {

const std::array<MergeKey, 9>& mergeKeys()
{
    static const std::array<MergeKey, 9> keys{{
        {"COMUNE", 30, false},
        {"PROVINCIA", 20, true},
        {"VIA", 20, true},
        {"CITTA", 20, true},
        {"NUMERO", 5, true},
        {"TELEFONO", 14, true},
        {"FAX", 14, true},
        {"SERVIZIO", 24, false},
        {"MAIL", 25, true},
    }};
    return keys;
}

const MergeKey* findMergeKey(const QString& tag)
{
    // Only a-z are folded: a tag with any other letter is not a key.
    QString upper = tag;
    // Subtracting 32 maps a-z to A-Z; accented and other letters are left as they are.
    for (QChar& c : upper)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    for (const MergeKey& k : mergeKeys())
        if (upper == QLatin1String(k.key))
            return &k;
    return nullptr;
}

bool isBlankValue(const QString& value)
{
    // Any character above code 32 makes the value not blank, so an empty string counts as blank.
    for (QChar c : value)
        if (c.unicode() > 32)
            return false;
    return true;
}

QString mergeFieldText(const MergeKey& key, const QString& value)
{
    // Example: a blank value for PROVINCIA gives 20 underscores.
    return isBlankValue(value) ? QString(key.placeholder, QLatin1Char('_')) : value;
}

namespace {
const QString kCaseNumberPrefix = QStringLiteral("vindral  Prat.  ");
}

QString caseNumberText(const QString& number) { return kCaseNumberPrefix + number; }

// The prefix is compared without its trailing blanks, so the line is still recognised after those
// blanks have been trimmed.
bool isCaseNumberText(const QString& paragraph) { return paragraph.startsWith(kCaseNumberPrefix.trimmed()); }

} // namespace orv
