#pragma once
// The clipboard side of the editor: a selection as clipboard data, and
// clipboard data as a fragment ready to be inserted into a document. No
// widgets; the control decides where the fragment goes.

#include <QTextDocumentFragment>
#include <vector>

class QMimeData;
class QTextCursor;
class QTextDocument;

namespace orv::doc {

// Clipboard type carrying a fragment in the document's own format, so that
// copy and paste inside the editor keep merge fields.
inline constexpr const char* kFragmentMimeType = "application/x-orvanta-txfragment";

// Plain text, HTML and the own-format fragment (with the pictures it shows)
// of the cursor's selection. The caller owns the result.
QMimeData* encodeSelection(const QTextCursor& selection);

// Whether the data can be pasted as formatted text (own format or HTML);
// anything else goes in as plain text.
bool holdsFormattedText(const QMimeData& data);

struct PastedFragment {
    QTextDocumentFragment fragment;
    std::vector<int> newFieldIds; // ascending
};

// The fragment for a paste into `target`. Fields of an own-format fragment
// get new ids from firstFreeFieldId on; fields coming through HTML become
// plain text. Pictures are added to `target` under new names, so that
// nothing collides with what the document already holds.
PastedFragment decodeForPaste(const QMimeData& data, QTextDocument& target, int firstFreeFieldId);

} // namespace orv::doc
