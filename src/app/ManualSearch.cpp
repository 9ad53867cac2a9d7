/*
 * Searches the HTML pages of one folder for a text. Each page, in file-name order, is turned into
 * plain text through QTextDocument. A page counts only if every word occurs in it at least once,
 * and its score is the total of all occurrences. The sort is stable, so pages with equal scores
 * stay in file-name order. Each hit carries an excerpt around the first occurrence of the first
 * word.
 */
#include "app/ManualSearch.h"

#include <QDir>
#include <QFile>
#include <QTextDocument>

#include <algorithm>

namespace orv::app {
namespace {

QString excerptAround(const QString& text, qsizetype at, qsizetype length)
{
    // About sixty characters either side, cut between words.
    qsizetype from = std::max<qsizetype>(0, at - 60);
    // For example, at = 100 gives from = 40. It then moves just past the next space, so the
    // excerpt starts on a whole word, but never beyond the match. With no space after 40, indexOf
    // gives -1 and from becomes 0.
    if (from > 0)
        from = std::min(at, text.indexOf(QLatin1Char(' '), from) + 1);
    qsizetype to = std::min<qsizetype>(text.size(), at + length + 60);
    // The end is pulled back to the last space but never cut into the match; when there is no
    // space, it falls back to the match's end.
    if (to < text.size())
        to = std::max(at + length, text.lastIndexOf(QLatin1Char(' '), to));
    QString part = text.mid(from, to - from).simplified();
    if (from > 0)
        part.prepend(QStringLiteral("… "));
    if (to < text.size())
        part.append(QStringLiteral(" …"));
    return part;
}

} // namespace

std::vector<ManualHit> searchManual(const QString& folder, const QString& text)
{
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<ManualHit> hits;
    if (words.isEmpty())
        return hits;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QTextDocument doc;
        doc.setHtml(QString::fromUtf8(file.readAll()));
        const QString plain = doc.toPlainText();
        ManualHit hit{name, doc.metaInformation(QTextDocument::DocumentTitle), {}, 0};
        for (const QString& word : words) {
            // This counts substrings, not whole words, so "art" is also counted inside "parte".
            const int n = int(plain.count(word, Qt::CaseInsensitive));
            if (n == 0) {
                hit.count = 0;
                break;
            }
            hit.count += n;
        }
        if (hit.count == 0)
            continue;
        // The first word is surely present here, since any word with no occurrence set the count
        // to zero.
        hit.excerpt = excerptAround(plain, plain.indexOf(words.first(), 0, Qt::CaseInsensitive), words.first().size());
        if (hit.title.isEmpty())
            hit.title = name;
        hits.push_back(hit);
    }
    std::stable_sort(hits.begin(), hits.end(), [](const ManualHit& a, const ManualHit& b) { return a.count > b.count; });
    return hits;
}

} // namespace orv::app
