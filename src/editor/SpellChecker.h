#pragma once
// Spelling for the word-processing control, on Hunspell and the Italian
// dictionary the system provides. No widgets.
//
//   SpellDictionary  one per process, loaded on first use: the word lists,
//                    the words ignored for the session and the user's own
//                    words (kept in the user data folder).
//   spellingWords()  which words of a text are checked at all.
//   SpellChecker     the misspelt words of one text document, kept per
//                    paragraph and checked again only when that paragraph
//                    changed: typing never checks the whole document.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTextDocument;
class Hunspell;

namespace orv {

// A word as [start, start + length) in the text it was found in.
struct WordSpan {
    int start = 0;
    int length = 0;
    bool operator==(const WordSpan&) const = default;
};

// The words of a paragraph's text that are worth checking: runs of letters,
// with apostrophes and hyphens inside them ("dell'ente", "socio-economico").
// Skipped: words holding a digit, words of one letter, words written all in
// capitals (abbreviations, headings), and addresses (e-mail, web).
std::vector<WordSpan> spellingWords(const QString& text);

class SpellDictionary {
public:
    // The process's dictionary, or nullptr when the system has none (the
    // feature is then simply off).
    static SpellDictionary* shared();
    // Where the dictionary's two files are, or nothing: the first
    // "it_IT" (else any "it_*") pair of .aff and .dic found in folders.
    static std::optional<QString> findDictionary(const QStringList& folders);
    static QStringList standardFolders();

    // affPath names the .aff file; the .dic beside it goes with it.
    // userWordsFile: one word a line, UTF-8; may be missing.
    static std::unique_ptr<SpellDictionary> open(const QString& affPath, const QString& userWordsFile);
    ~SpellDictionary();

    bool isCorrect(const QString& word);
    QStringList suggestions(const QString& word, int max = 8);
    // For the rest of the run.
    void ignore(const QString& word);
    // Remembered in the user's word file; false when it cannot be written.
    bool addToUserWords(const QString& word);
    // Changes whenever the set of accepted words grows: results cached
    // before are stale.
    quint64 generation() const { return m_generation; }

private:
    SpellDictionary();
    std::optional<std::string> toDictionary(const QString& text) const;
    QString fromDictionary(const std::string& bytes) const;

    std::unique_ptr<Hunspell> m_hunspell;
    bool m_utf8 = true;
    QByteArray m_encoding; // the dictionary's SET, for iconv when not UTF-8
    QString m_userWordsFile;
    QSet<QString> m_ignored;
    QHash<QString, bool> m_cache; // word -> correct
    quint64 m_generation = 1;
};

// The misspelt words of one document, paragraph by paragraph. Results live
// in the paragraphs' user data; a change to the text marks the paragraphs
// it touched, and a paragraph is checked again when it is next asked for.
// Characters of merge fields are never checked.
class SpellChecker : public QObject {
public:
    SpellChecker(QTextDocument* document, SpellDictionary* dictionary);

    // The misspelt words of the block, positions relative to the block.
    const std::vector<WordSpan>& misspellings(const QTextBlock& block);
    // The misspelt word at the document position (start and end inside
    // or at the word's edges), in document positions.
    std::optional<WordSpan> misspeltWordAt(int position);
    SpellDictionary* dictionary() const { return m_dictionary; }
    // How many paragraphs were checked since construction (for the
    // benchmark: typing must check one, not the whole document).
    qint64 paragraphsChecked() const { return m_checked; }

private:
    void contentsChanged(int position, int added);
    WordSpan narrowedToElidedWord(const WordSpan& span, const QString& word) const;
    QTextDocument* m_document;
    SpellDictionary* m_dictionary;
    qint64 m_checked = 0;
};

} // namespace orv
