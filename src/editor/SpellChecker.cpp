/*
 * Splits paragraph text into the words worth checking, looks them up in a Hunspell dictionary
 * (converting through iconv when the dictionary is not UTF-8) and remembers per paragraph which
 * words are misspelt. SpellDictionary is found and opened once for the run, caches answers per
 * word and keeps a generation number that rises whenever ignored or user words change.
 * SpellChecker stores each paragraph's results in the block's user data tagged with that
 * generation; edits to the document reset the tag, so misspellings() checks a paragraph again only
 * when its text or the dictionary has changed. Merge-field text and case-number footer lines are
 * never marked.
 */
#include "editor/SpellChecker.h"

#include "editor/MergeFields.h"
#include "editor/format/TxDocument.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextDocument>
#include <hunspell.hxx>
#include <iconv.h>

namespace orv {
namespace {

const QString kUserWordsName = QStringLiteral("dizionario-personale.txt");

// Both the ASCII apostrophe and the typographic one (U+2019) count.
bool isApostrophe(QChar c) { return c == QLatin1Char('\'') || c == QChar(0x2019); }
bool isJoiner(QChar c) { return isApostrophe(c) || c == QLatin1Char('-'); }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c.isMark(); }
bool isSpace(QChar c) { return c.isSpace() || c == QChar::ParagraphSeparator || c == QChar::LineSeparator; }

// A stretch between blanks that is an address, whose parts are not words.
bool isAddress(const QString& text, int from, int to)
{
    const QStringView chunk = QStringView(text).mid(from, to - from);
    return chunk.contains(QLatin1Char('@')) || chunk.contains(QLatin1String("://"))
           || chunk.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
}

bool worthChecking(QStringView word)
{
    int letters = 0;
    bool lower = false;
    for (QChar c : word) {
        if (c.isDigit())
            return false;
        if (c.isLetter()) {
            ++letters;
            lower = lower || c.isLower();
        }
    }
    // Words with a digit, single letters and words written all in capitals are skipped.
    return letters > 1 && lower;
}

// Converts between QString and a dictionary's 8-bit encoding.
std::optional<std::string> convert(const QByteArray& from, const QByteArray& to, const QByteArray& in)
{
    iconv_t cd = iconv_open(to.constData(), from.constData());
    if (cd == iconv_t(-1))
        return std::nullopt;
    // Four output bytes per input byte plus a margin leaves room for any expansion in the target
    // encoding.
    std::string out(size_t(in.size()) * 4 + 4, '\0');
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = size_t(in.size());
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // Fails also when a character has no counterpart in the target encoding.
    if (r == size_t(-1))
        return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
}

// Hunspell names some encodings its own way.
QByteArray iconvName(const std::string& set)
{
    QByteArray name = QByteArray::fromStdString(set).trimmed();
    // Example: "microsoft-cp1252" becomes "cp1252".
    if (name.startsWith("microsoft-"))
        name = name.mid(10);
    return name;
}

struct SpellBlockData : QTextBlockUserData {
    // The block's results hold only while this equals the dictionary's generation.
    quint64 generation = 0; // 0: to be checked
    std::vector<WordSpan> misspelt;
};

SpellBlockData* blockData(const QTextBlock& block)
{
    auto* data = static_cast<SpellBlockData*>(block.userData());
    if (!data) {
        data = new SpellBlockData;
        // The block takes ownership of the data; the copy is needed because setUserData is not
        // const.
        QTextBlock(block).setUserData(data);
    }
    return data;
}

// The block's text with the characters of merge fields blanked out.
QString checkableText(const QTextBlock& block)
{
    QString text = block.text();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        // Blanks of the same length keep every position in the text matching the block's own
        // positions.
        if (f.isValid() && f.charFormat().intProperty(doc::FieldId) > 0)
            text.replace(f.position() - block.position(), f.length(), QString(f.length(), QLatin1Char(' ')));
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------- words

std::vector<WordSpan> spellingWords(const QString& text)
{
    std::vector<WordSpan> out;
    const int n = int(text.size());
    // Start of the stretch between blanks that holds the current word, used for the address test.
    int chunkStart = 0;
    int i = 0;
    while (i < n) {
        if (isSpace(text[i]))
            chunkStart = i + 1;
        if (!isWordChar(text[i])) {
            ++i;
            continue;
        }
        const int start = i;
        // A hyphen or apostrophe joins only when a word character follows it: "l'offertta" is one
        // word, while in "po'" the word ends before the apostrophe.
        while (i < n && (isWordChar(text[i]) || (isJoiner(text[i]) && i + 1 < n && isWordChar(text[i + 1]))))
            ++i;
        int chunkEnd = i;
        // The stretch is carried on to the next blank, so the address test sees the whole address
        // around the word.
        while (chunkEnd < n && !isSpace(text[chunkEnd]))
            ++chunkEnd;
        if (worthChecking(QStringView(text).mid(start, i - start)) && !isAddress(text, chunkStart, chunkEnd))
            out.push_back({start, i - start});
    }
    return out;
}

// ---------------------------------------------------------------- dictionary

SpellDictionary::SpellDictionary() = default;
SpellDictionary::~SpellDictionary() = default;

QStringList SpellDictionary::standardFolders()
{
    return {programShareFolder() + QStringLiteral("hunspell"), QStringLiteral("/usr/share/hunspell"),
            QStringLiteral("/usr/share/myspell/dicts"), QStringLiteral("/usr/share/myspell"),
            QStringLiteral("/usr/local/share/hunspell")};
}

std::optional<QString> SpellDictionary::findDictionary(const QStringList& folders)
{
    auto usable = [](const QString& aff) {
        // The .dic file is the .aff path with its last three characters replaced.
        const QString dic = aff.left(aff.size() - 3) + QStringLiteral("dic");
        return QFileInfo(aff).isReadable() && QFileInfo(dic).isReadable();
    };
    for (const QString& folder : folders) {
        const QString preferred = QDir(folder).filePath(QStringLiteral("it_IT.aff"));
        if (usable(preferred))
            return preferred;
    }
    // An it_IT dictionary in any folder wins; only if none is usable is the first other Italian
    // one taken, by folder order then name.
    for (const QString& folder : folders)
        for (const QString& name : QDir(folder).entryList({QStringLiteral("it_*.aff")}, QDir::Files, QDir::Name))
            if (usable(QDir(folder).filePath(name)))
                return QDir(folder).filePath(name);
    return std::nullopt;
}

SpellDictionary* SpellDictionary::shared()
{
    // Built once on first call; when no dictionary is found or opened the null result stays for
    // the whole run.
    static std::unique_ptr<SpellDictionary> dictionary = [] {
        const std::optional<QString> aff = findDictionary(standardFolders());
        return aff ? open(*aff, userDataFolder() + kUserWordsName) : nullptr;
    }();
    return dictionary.get();
}

std::unique_ptr<SpellDictionary> SpellDictionary::open(const QString& affPath, const QString& userWordsFile)
{
    const QString dicPath = affPath.left(affPath.size() - 3) + QStringLiteral("dic");
    std::unique_ptr<SpellDictionary> d(new SpellDictionary);
    d->m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(affPath).constData(), QFile::encodeName(dicPath).constData());
    const std::string set = d->m_hunspell->get_dict_encoding();
    d->m_utf8 = QByteArray::fromStdString(set).compare("UTF-8", Qt::CaseInsensitive) == 0;
    d->m_encoding = iconvName(set);
    // Converting a single letter tests that iconv knows the dictionary's encoding.
    if (!d->m_utf8 && !convert("UTF-8", d->m_encoding, "a"))
        return nullptr; // an encoding we cannot speak: no spelling rather than wrong results
    d->m_userWordsFile = userWordsFile;
    QFile f(userWordsFile);
    // A missing or unreadable word list simply adds no words; one UTF-8 word per line, blank lines
    // skipped.
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QString word = QString::fromUtf8(line).trimmed();
            if (auto bytes = word.isEmpty() ? std::nullopt : d->toDictionary(word))
                d->m_hunspell->add(*bytes);
        }
    }
    return d;
}

std::optional<std::string> SpellDictionary::toDictionary(const QString& text) const
{
    if (m_utf8)
        return text.toStdString();
    return convert("UTF-8", m_encoding, text.toUtf8());
}

QString SpellDictionary::fromDictionary(const std::string& bytes) const
{
    if (m_utf8)
        return QString::fromStdString(bytes);
    const auto utf8 = convert(m_encoding, "UTF-8", QByteArray::fromStdString(bytes));
    return utf8 ? QString::fromStdString(*utf8) : QString();
}

bool SpellDictionary::isCorrect(const QString& word)
{
    QString w = word;
    w.replace(QChar(0x2019), QLatin1Char('\''));
    // Ignored words are looked up before the cache and are kept only in memory.
    if (m_ignored.contains(w))
        return true;
    const auto cached = m_cache.constFind(w);
    if (cached != m_cache.constEnd())
        return *cached;
    const std::optional<std::string> bytes = toDictionary(w);
    // A letter the dictionary's alphabet lacks: not a word it can judge.
    const bool ok = !bytes || m_hunspell->spell(*bytes);
    m_cache.insert(w, ok);
    return ok;
}

QStringList SpellDictionary::suggestions(const QString& word, int max)
{
    QString w = word;
    w.replace(QChar(0x2019), QLatin1Char('\''));
    const std::optional<std::string> bytes = toDictionary(w);
    QStringList out;
    if (!bytes)
        return out;
    // Suggestions that do not convert back come out empty and are dropped, as are duplicates.
    for (const std::string& s : m_hunspell->suggest(*bytes)) {
        const QString t = fromDictionary(s);
        if (!t.isEmpty() && !out.contains(t))
            out << t;
        if (out.size() >= max)
            break;
    }
    return out;
}

void SpellDictionary::ignore(const QString& word)
{
    m_ignored.insert(QString(word).replace(QChar(0x2019), QLatin1Char('\'')));
    // Raising the generation makes every paragraph be checked again on its next request.
    ++m_generation;
}

bool SpellDictionary::addToUserWords(const QString& word)
{
    const QString w = QString(word).replace(QChar(0x2019), QLatin1Char('\'')).trimmed();
    if (w.isEmpty() || w.contains(QLatin1Char('\n')))
        return false;
    QByteArray contents;
    QFile in(m_userWordsFile);
    // An existing list that cannot be read makes the call fail without writing, so its words are
    // not lost.
    if (in.exists() && !in.open(QIODevice::ReadOnly))
        return false;
    if (in.isOpen())
        contents = in.readAll();
    // Ensures the new word starts on its own line when the file lacks a final newline.
    if (!contents.isEmpty() && !contents.endsWith('\n'))
        contents += '\n';
    contents += w.toUtf8() + '\n';
    // Written whole under a temporary name: a cut-short write keeps the old list.
    QSaveFile out(m_userWordsFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(contents) != contents.size() || !out.commit())
        return false;
    if (auto bytes = toDictionary(w))
        m_hunspell->add(*bytes);
    // Cached answers may call the new word wrong, so all are dropped.
    m_cache.clear();
    ++m_generation;
    return true;
}

// ---------------------------------------------------------------- checker

// In "l'offertta" the article is right and the word is wrong: the word
// alone is marked, so that its suggestions replace only the word.
WordSpan SpellChecker::narrowedToElidedWord(const WordSpan& span, const QString& word) const
{
    // Searches back for the last apostrophe after the first character.
    int k = int(word.size()) - 1;
    while (k > 0 && !isApostrophe(word[k]))
        --k;
    if (k <= 0 || m_dictionary->isCorrect(word.mid(k + 1)))
        return span;
    // Example: "l'offertta" with start s and length 10 has k = 1 and becomes start s + 2, length
    // 8.
    return {span.start + k + 1, span.length - k - 1};
}

SpellChecker::SpellChecker(QTextDocument* document, SpellDictionary* dictionary)
    : m_document(document), m_dictionary(dictionary)
{
    // A document reports its changes only once it has a layout.
    document->documentLayout();
    // The checker is the connection's context, so the connection ends when it is destroyed.
    connect(document, &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { contentsChanged(position, added); });
}

void SpellChecker::contentsChanged(int position, int added)
{
    QTextBlock block = m_document->findBlock(position);
    const QTextBlock last = m_document->findBlock(position + added);
    // Only blocks that already hold results need resetting; blocks without data are checked on
    // first request anyway.
    for (; block.isValid(); block = block.next()) {
        if (auto* data = static_cast<SpellBlockData*>(block.userData()))
            data->generation = 0;
        if (block == last)
            break;
    }
}

const std::vector<WordSpan>& SpellChecker::misspellings(const QTextBlock& block)
{
    SpellBlockData* data = blockData(block);
    // Unchanged paragraph: the stored results are returned as they are.
    if (data->generation == m_dictionary->generation())
        return data->misspelt;
    // Counts the paragraphs actually checked.
    ++m_checked;
    data->misspelt.clear();
    data->generation = m_dictionary->generation();
    const QString text = checkableText(block);
    // A case-number footer gets no marks, though its results are still tagged as current.
    if (isCaseNumberText(block.text()))
        return data->misspelt;
    for (const WordSpan& w : spellingWords(text)) {
        const QString word = text.mid(w.start, w.length);
        const int after = w.start + w.length;
        // "po'": an apostrophe that ends a word may belong to it.
        const bool elided = after < text.size() && isApostrophe(text[after]);
        // The word with its following apostrophe is also tried, so "po'" is accepted.
        if (m_dictionary->isCorrect(word) || (elided && m_dictionary->isCorrect(word + QLatin1Char('\''))))
            continue;
        data->misspelt.push_back(narrowedToElidedWord(w, word));
    }
    return data->misspelt;
}

std::optional<WordSpan> SpellChecker::misspeltWordAt(int position)
{
    const QTextBlock block = m_document->findBlock(position);
    if (!block.isValid())
        return std::nullopt;
    const int rel = position - block.position();
    for (const WordSpan& w : misspellings(block))
        if (rel >= w.start && rel <= w.start + w.length)
            return WordSpan{block.position() + w.start, w.length};
    return std::nullopt;
}

} // namespace orv
