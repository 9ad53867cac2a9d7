#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace orv {

// Settings file access by section and key, in the manner of the Windows
// profile functions: each read opens the file, each write changes one key
// and leaves every other line (unknown sections and keys, comments, blank
// lines, order) exactly as it was. Section and key names match without
// regard to case. Files are read as UTF-8, falling back to Windows-1252;
// lines we do not change keep their bytes. An existing file that cannot be
// read is never written over, and no value can span more than one line.
class IniFile {
public:
    enum class State { Missing, Readable, Unreadable };

    explicit IniFile(QString path);
    ~IniFile();

    const QString& path() const { return m_path; }
    // Missing and Unreadable are not the same: a missing file reads as
    // empty and is created by a write; an unreadable one (lastError() says
    // why) reads as empty too but refuses every write.
    State state() const;

    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    bool hasKey(const QString& section, const QString& key) const;
    QStringList sectionKeys(const QString& section) const;

    // Writes one key, creating the section or the file when missing. The
    // file is replaced atomically. Returns false, with lastError(), when it
    // cannot be written, when it exists but cannot be read, or when a name
    // or the value holds a line break.
    bool writeString(const QString& section, const QString& key, const QString& value);
    // Writes several keys of one section in one replacement of the file:
    // all of them or, on any failure, none.
    bool writeStrings(const QString& section, const QList<std::pair<QString, QString>>& entries);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool deleteKey(const QString& section, const QString& key);

    QString lastError() const { return m_lastError; }

private:
    struct Contents;
    State load(Contents* contents) const;
    QStringList readLines() const;
    bool open(Contents* contents);
    bool checkEntry(const QString& section, const QString& key, const QString& value);
    void put(Contents& contents, const QString& section, const QString& key, const QString& value) const;
    bool save(const Contents& contents);

    QString m_path;
    mutable QString m_lastError;
};

} // namespace orv
