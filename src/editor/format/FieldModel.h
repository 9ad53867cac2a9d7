#pragma once
// The merge fields of one text document and the editing rules that keep
// them whole. No widgets: the word-processing control asks before it edits.
//
// The rules: a field is removed as a whole only when deletable and changed
// in part only when changeable; text typed next to a field never joins it
// (only text typed between two of its characters does); a field never spans
// paragraphs.

#include "editor/format/TxDocument.h"

#include <QTextCharFormat>
#include <vector>

namespace orv::doc {

class FieldModel {
public:
    explicit FieldModel(const QTextDocument* doc = nullptr) : m_doc(doc) {}

    // The document the fields are read from (the body, or the footer while
    // it is edited).
    void setDocument(const QTextDocument* doc);
    const QTextDocument* document() const { return m_doc; }
    // To be called on every change of the document's text or formats.
    void invalidate() { m_dirty = true; }

    // The fields in document order, read again after invalidate().
    const std::vector<FieldInfo>& fields() const;
    // The field with this id, or nullptr.
    const FieldInfo* find(int id) const;
    // The field of the character at pos (0 when none: also for paragraph
    // ends, line breaks and table cell marks, which no field holds).
    int idAt(int pos) const;
    // The field whose characters stand on both sides of [from, to), or 0:
    // text put there goes into that field.
    int enclosing(int from, int to) const;

    // Whether the text [from, to) may be removed.
    bool canRemove(int from, int to) const;
    // The fields lying wholly inside [from, to): removing the text removes them.
    std::vector<int> fieldsWithin(int from, int to) const;
    // The format for text inserted at pos: inside a field its own, which
    // needs a changeable field (false otherwise); elsewhere the format of the
    // text before, without any field property. *insideField says which.
    bool insertionFormat(int pos, QTextCharFormat* format, bool* insideField) const;

private:
    const QTextDocument* m_doc;
    mutable std::vector<FieldInfo> m_fields;
    mutable bool m_dirty = true;
};

// The next unused field id over body and footer.
int nextFreeFieldId(const TxDocument& d);

// A file may give two separate runs the same field id; every run gets an id
// of its own, so that walking the fields by id always ends. The undo stacks
// are cleared.
void makeFieldIdsUnique(TxDocument& d);

} // namespace orv::doc
