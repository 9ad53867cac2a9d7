#pragma once
// The word-processing control: a page view over the document model
// (editor/format/TxDocument.h) with editing, merge fields, tables, pictures,
// a page footer and printing. Its properties and operations keep the names
// the editor window uses; positions are QTextDocument positions of the part
// being edited (the body, or the footer while it is activated).

#include "editor/format/ClipboardCodec.h"
#include "editor/format/FieldModel.h"
#include "editor/format/TableEdit.h"
#include "editor/format/PagePainter.h"
#include "editor/format/TxDocument.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QInputMethodEvent>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QMimeData;
class QPainter;
class QTextTable;

namespace orv {

class SpellChecker;
class TButtonBar;
class TRuler;

// Table format property holding the table's id (given by OnTableCreated).
constexpr int TableIdProperty = QTextFormat::UserProperty + 200;

using doc::kFragmentMimeType;

class TTextControl : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TTextControl(QWidget* parent = nullptr);
    ~TTextControl() override;

    doc::TxDocument& document() { return *m_doc; }
    QTextDocument* activeDocument() const;
    QTextCursor textCursor() const { return m_cursor; }

    // --- Properties -------------------------------------------------------
    void setButtonBarHandle(TButtonBar* bar);
    TButtonBar* ButtonBarHandle() const;
    void setRulerHandle(TRuler* ruler);
    TRuler* RulerHandle() const;

    int ZoomFactor() const { return m_zoom; }
    void setZoomFactor(int percent);
    int PrintZoom() const { return m_printZoom; }
    void setPrintZoom(int percent);
    int EditMode() const { return m_editMode; } // 0 edit, 1 read only
    void setEditMode(int mode);
    int ViewMode() const { return m_viewMode; }
    void setViewMode(int mode) { m_viewMode = mode; }
    bool TableGridLines() const { return m_gridLines; }
    void setTableGridLines(bool on);

    // Page size and margins in twips.
    int PageWidth() const { return m_doc->page.width; }
    int PageHeight() const { return m_doc->page.height; }
    int PageMarginL() const { return m_doc->page.marginLeft; }
    int PageMarginT() const { return m_doc->page.marginTop; }
    int PageMarginR() const { return m_doc->page.marginRight; }
    int PageMarginB() const { return m_doc->page.marginBottom; }
    void setPageWidth(int twips);
    void setPageHeight(int twips);
    void setPageMarginL(int twips);
    void setPageMarginT(int twips);
    void setPageMarginR(int twips);
    void setPageMarginB(int twips);

    int SelStart() const;
    void setSelStart(int pos);
    int SelLength() const;
    void setSelLength(int length); // -1 selects to the end
    QString SelText() const;
    void setSelText(const QString& text); // replaces the selection, like typing

    int CurrentPages();
    // The page (from 1) that holds the caret, of the same pages CurrentPages counts.
    int CaretPage();
    QPainter* PrintDevice() const { return m_printDevice; }
    void setPrintDevice(QPainter* painter) { m_printDevice = painter; }

    int FieldCurrent() const { return m_fieldCurrent; }
    void setFieldCurrent(int id);
    bool FieldChangeable();
    void setFieldChangeable(bool on);
    bool FieldDeleteable();
    void setFieldDeleteable(bool on);
    QString FieldText();
    void setFieldText(const QString& text);
    int FieldStart(); // 1-based position of the first character
    int FieldEnd();   // 1-based position of the last character
    int FieldAtInputPos();

    QString ImageFilters() const;
    int HeaderFooter() const { return m_headerFooter; }
    void setHeaderFooter(int parts) { m_headerFooter = parts; }

    // --- Operations -------------------------------------------------------
    void LoadDocument(const QString& fileName, qint64 offset, int format, bool selectionOnly = false);
    void SaveDocument(const QString& fileName, qint64 offset, int format, bool selectionOnly = false);
    // Word 2007 (.docx), with the page of the attributes as SaveDocument.
    void SaveDocx(const QString& fileName);
    int DocumentAttribute(int index) const;
    void setDocumentAttribute(int index, int value);

    int NextFieldId(int id, int group = 0);
    QString FieldTag(int id);
    void setFieldTag(int id, const QString& data);
    int FieldKindCode(int id);
    void setFieldKindCode(int id, int kind);
    void InsertFieldWithText(const QString& text);
    void DeleteCurrentField(bool withText = true);

    void PrintOnePage(int page);
    void ClipboardAction(int action); // 1 cut, 2 copy, 3 paste
    // Undo and redo in the part being edited; nothing in view-only mode.
    bool CanUndo() const;
    bool CanRedo() const;
    void Undo();
    void Redo();
    // Search options, or-ed.
    static constexpr int kFindMatchCase = 1;
    static constexpr int kFindWholeWord = 2;
    bool FindText(const QString& text, int start = -1, int options = 0);
    // Replaces the selection when it is a match of text outside any field.
    bool ReplaceSelection(const QString& text, const QString& with, int options = 0);
    // Replaces every match outside the fields in one undo step; the count.
    int ReplaceAll(const QString& text, const QString& with, int options = 0);
    void InsertImageFile(int, const QString& fileName, int pos, int scaleX, int scaleY, int, int, int);
    void InsertTableAt(int rows, int columns, int pos, int id);
    void ShowParagraphDialog();
    void ShowTableFormatDialog();
    // Rows, columns, merged cells and the table at the caret
    // (TTextControlTables.cpp); EditTable throws when the edit is refused.
    bool CanEditTable(doc::TableEdit edit) const;
    void EditTable(doc::TableEdit edit);
    void ActivateHeaderFooterPart(int part); // 4 footer, 0 back to the body
    bool footerActive() const { return m_footerActive; }

    // Lists (button bar, menu): kind 1 bulleted, 2 numbered. Each call is
    // one undo step; nothing in view-only mode.
    void ToggleList(int kind);
    void ChangeListLevel(int delta); // +1 deeper, -1 shallower
    int ListKind() const;            // of the caret's paragraph, 0 none

    // Character and paragraph formatting (button bar, ruler).
    void mergeCharFormat(const QTextCharFormat& format);
    void mergeBlockFormat(const QTextBlockFormat& format);

    // The clipboard contents for a selection, and its insertion.
    QMimeData* createMimeData() const;
    void insertFromMimeData(const QMimeData* data);

    // Spelling (TTextControlSpell.cpp): misspelt words are underlined while
    // editing; off when switched off or when the system has no dictionary.
    void setSpellCheckEnabled(bool on);
    bool spellCheckEnabled() const { return m_spellOn; }
    bool spellCheckAvailable() const;
    // The misspelt words of the part being edited, as (start, length) in
    // document positions; empty when spelling is off.
    QList<QPair<int, int>> misspelledWords();
    // The context menu for a document position: suggestions for a misspelt
    // word there, then the clipboard. The caller owns it.
    QMenu* createContextMenu(int position);
    // What an input method asks about the caret and the text around it.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Geometry of the page view in layout pixels (1 px = 15 twips).
    static constexpr double kTwipsPerPixel = 15.0;

signals:
    void OnChange();
    void OnFieldCreated(int id);
    void OnFieldDeleted(int id);
    void OnObjectDeleted();
    void OnTableCreated(int tableId, int& newTableId);
    // The character of a key (8 Backspace, 13 Enter); a handler may set it to
    // 0 to swallow the key.
    void OnKeyPress(int& key);
    void cursorMoved();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool caretToDropPoint(QDropEvent* e);
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

private:
    using PageGeometry = doc::PageBox;

    // The current field, or an error when there is none.
    const doc::FieldInfo* currentField();
    void setFieldProperty(int id, int property, const QVariant& value);

    // Enter on an empty list item and Backspace at the start of one act on
    // the list, as in word processors; true when the key was used so.
    bool listKey(int key);
    bool listTabKey(bool back);

    // Editing under the field rules (doc::FieldModel).
    void removeRange(QTextCursor& c);
    bool deleteSelectionChecked();
    void insertTyped(const QString& text);
    void deleteChar(bool backwards);
    void insertBlockChecked();
    // Tab in a table: to the next cell, or a new row after the last one.
    void tableTab(bool backwards);

    PageGeometry geometry() const;
    void relayout();
    void updateScrollBars();
    double viewGap() const { return 16.0; }
    double pageTopInView(int page) const;
    QPointF viewOrigin() const;
    QPointF widgetToView(const QPointF& p) const;
    int hitTest(const QPointF& widgetPos, bool* inFooter = nullptr) const;
    QRectF caretRectInView() const;
    void ensureCursorVisible();
    void drawPage(QPainter* p, int page, bool forPrint, const QRectF& exposedInPage);
    void drawTableGrid(QPainter* p, QTextDocument* doc, const QRectF& clip);
    void drawMisspellings(QPainter* p, QTextDocument* doc, const QRectF& clip);
    void keepPaintedLayouts(QTextDocument* doc, const QRectF& clip);
    SpellChecker* spellCheckerFor(QTextDocument* doc);
    void replaceWord(int start, int length, const QString& with);
    // Input methods (TTextControlInputMethod.cpp).
    void setPreedit(const QString& text, int cursor, const QList<QInputMethodEvent::Attribute>& attributes);
    void clearPreedit();
    void commitPreedit();
    double footerTop(const PageGeometry& g) const;

    // Moves the caret or selection; named apart from QWidget::setCursor (the mouse pointer).
    void setTextCursor(const QTextCursor& c);
    bool replaceable(const QTextCursor& c);
    void withAttributePage(bool useAttributes, const std::function<void()>& write);
    void cursorChanged();
    void syncBarAndRuler();
    bool readOnly() const { return m_editMode != 0; }
    void raiseChange();
    void connectDocument(QTextDocument* d);
    // Runs f without raising OnChange: the control changes the text on the caller's behalf.
    template <typename F> void silently(F&& f)
    {
        ++m_silent;
        try {
            f();
        } catch (...) {
            --m_silent;
            throw;
        }
        --m_silent;
    }

    std::unique_ptr<doc::TxDocument> m_doc;
    QTextCursor m_cursor;
    QTextCursor m_bodyCursor; // kept while the footer is being edited
    bool m_footerActive = false;
    int m_footerPage = 0; // the page whose footer shows the caret
    QImage m_layoutDevice; // fixed 96 dpi: the layout never depends on the screen

    QPointer<TButtonBar> m_bar;
    QPointer<TRuler> m_ruler;
    int m_zoom = 100;
    int m_printZoom = 100;
    int m_editMode = 0;
    int m_viewMode = 2;
    bool m_gridLines = false;
    int m_headerFooter = 0;
    QPainter* m_printDevice = nullptr;
    int m_fieldCurrent = 0;
    doc::PageSetup m_attributes; // DocumentAttribute 0-5

    doc::FieldModel m_fields; // of the active part
    int m_silent = 0; // > 0 while the control changes the text on the caller's behalf

    std::unique_ptr<SpellChecker> m_bodySpell;
    std::unique_ptr<SpellChecker> m_footerSpell;
    bool m_spellOn = true;
    // The text an input method is composing: shown in the paragraph's
    // layout, never in the document, until it is committed.
    QTextDocument* m_preeditDoc = nullptr;
    int m_preeditBlockPos = -1;
    QString m_preedit;
    int m_preeditCursor = 0;

    QTimer m_blink;
    bool m_caretOn = true;
    bool m_selecting = false;
};

} // namespace orv
