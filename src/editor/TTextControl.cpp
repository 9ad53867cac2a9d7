// The control's interface: properties, fields, formatting, objects, the
// footer and files. Input is in TTextControlInput.cpp, the page view in
// TTextPageView.cpp.
#include "editor/TTextControl.h"

#include "editor/SpellChecker.h"
#include "editor/TButtonBar.h"
#include "editor/TRuler.h"
#include "editor/TxDialogs.h"
#include "editor/format/Content.h"
#include "editor/format/DocumentIO.h"
#include "platform/Error.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QInputMethod>
#include <QScrollBar>
#include <QTextLayout>
#include <QTextTable>
#include <algorithm>
#include <cmath>

namespace orv {

// Layout runs against a 1×1 image set to 3780 dots per metre (3780 × 0.0254 ≈ 96 dpi), so sizes do
// not depend on the screen. Body and footer are both connected. The caret and the field tracking
// start in the body, and the blink timer toggles m_caretOn every 530 ms.
TTextControl::TTextControl(QWidget* parent)
    : QAbstractScrollArea(parent), m_doc(std::make_unique<doc::TxDocument>()), m_layoutDevice(1, 1, QImage::Format_ARGB32)
{
    setObjectName(QStringLiteral("tx1"));
    m_layoutDevice.setDotsPerMeterX(3780); // 96 dpi
    m_layoutDevice.setDotsPerMeterY(3780);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAttribute(Qt::WA_InputMethodEnabled, true); // dead keys and compose sequences
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    connectDocument(m_doc->body());
    connectDocument(m_doc->footer());
    m_cursor = QTextCursor(m_doc->body());
    m_fields.setDocument(m_doc->body());
    m_blink.setInterval(530);
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        viewport()->update();
    });
    relayout();
}

TTextControl::~TTextControl() = default;

// Editing, search, undo and field tracking go through this, so they follow whichever part is being
// edited.
QTextDocument* TTextControl::activeDocument() const { return m_footerActive ? m_doc->footer() : m_doc->body(); }

void TTextControl::connectDocument(QTextDocument* d)
{
    // The undo stacks are cleared after the layout setup, so the setup itself cannot be undone.
    silently([&] {
        doc::setUpForLayout(*d, &m_layoutDevice);
        d->clearUndoRedoStacks();
    });
    // Any edit makes the field positions stale, so the field list is rebuilt when next asked for.
    connect(d, &QTextDocument::contentsChange, this, [this](int, int, int) {
        m_fields.invalidate();
        viewport()->update();
    });
    // OnChange is only sent while m_silent is zero.
    connect(d, &QTextDocument::contentsChanged, this, [this] {
        if (m_silent == 0)
            emit OnChange();
    });
    connect(d->documentLayout(), &QAbstractTextDocumentLayout::pageCountChanged, this, [this](int) { updateScrollBars(); });
}

// ---------------------------------------------------------------- properties

TButtonBar* TTextControl::ButtonBarHandle() const { return m_bar; }
TRuler* TTextControl::RulerHandle() const { return m_ruler; }

// Only connections from the old bar to this control are dropped, and passing nullptr just detaches
// the bar. The new bar is filled with the caret's format at once.
void TTextControl::setButtonBarHandle(TButtonBar* bar)
{
    if (m_bar == bar)
        return;
    if (m_bar)
        m_bar->disconnect(this);
    m_bar = bar;
    if (!bar)
        return;
    connect(bar, &TButtonBar::charFormatChosen, this, [this](const QTextCharFormat& f) { mergeCharFormat(f); });
    connect(bar, &TButtonBar::alignmentChosen, this, [this](Qt::Alignment a) {
        QTextBlockFormat f;
        f.setAlignment(a);
        mergeBlockFormat(f);
    });
    connect(bar, &TButtonBar::listChosen, this, [this](int kind) { ToggleList(kind); });
    connect(bar, &TButtonBar::listLevelChosen, this, [this](int delta) { ChangeListLevel(delta); });
    syncBarAndRuler();
}

void TTextControl::setRulerHandle(TRuler* ruler)
{
    if (m_ruler == ruler)
        return;
    if (m_ruler)
        m_ruler->disconnect(this);
    m_ruler = ruler;
    if (!ruler)
        return;
    // The three indents arrive together and are merged as one block format change.
    connect(ruler, &TRuler::indentsChanged, this, [this](double left, double first, double right) {
        QTextBlockFormat f;
        f.setLeftMargin(left);
        f.setTextIndent(first);
        f.setRightMargin(right);
        mergeBlockFormat(f);
    });
    syncBarAndRuler();
}

void TTextControl::syncBarAndRuler()
{
    if (m_bar) {
        m_bar->showFormat(m_cursor.charFormat(), m_cursor.blockFormat(), !readOnly());
        m_bar->showList(ListKind());
    }
    if (m_ruler) {
        // The ruler gets the page's left edge in its own coordinates (viewport origin plus the
        // scaled gap, mapped through global coordinates). The right margin is what is left of the
        // page, for example 794 − 96 − 602 = 96.
        const PageGeometry g = geometry();
        const double z = m_zoom / 100.0;
        const QPointF origin = viewOrigin() + QPointF(viewGap() * z, 0);
        const QPoint atRuler = m_ruler->mapFromGlobal(viewport()->mapToGlobal(origin.toPoint()));
        const QTextBlockFormat bf = m_cursor.blockFormat();
        m_ruler->setState({double(atRuler.x()), z, g.pageW, g.left, g.pageW - g.left - g.contentW, bf.leftMargin(),
                           bf.textIndent(), bf.rightMargin(), !readOnly()});
    }
}

void TTextControl::setZoomFactor(int percent)
{
    // For example 500 becomes 400 and 5 becomes 10; an unchanged zoom does nothing.
    percent = std::clamp(percent, 10, 400);
    if (percent == m_zoom)
        return;
    m_zoom = percent;
    updateScrollBars();
    viewport()->update();
    syncBarAndRuler();
}

void TTextControl::setPrintZoom(int percent) { m_printZoom = std::clamp(percent, 10, 400); }

void TTextControl::setEditMode(int mode)
{
    m_editMode = mode;
    // Input methods are only on in mode 0. A focused widget tells the input method at once, and
    // the bar and ruler are refreshed so their enabled state follows readOnly().
    setAttribute(Qt::WA_InputMethodEnabled, mode == 0);
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImEnabled);
    viewport()->setCursor(mode == 0 ? Qt::IBeamCursor : Qt::ArrowCursor);
    syncBarAndRuler();
}

void TTextControl::setTableGridLines(bool on)
{
    m_gridLines = on;
    viewport()->update();
}

void TTextControl::setPageWidth(int v) { m_doc->page.width = v; relayout(); }
void TTextControl::setPageHeight(int v) { m_doc->page.height = v; relayout(); }
void TTextControl::setPageMarginL(int v) { m_doc->page.marginLeft = v; relayout(); }
void TTextControl::setPageMarginT(int v) { m_doc->page.marginTop = v; relayout(); }
void TTextControl::setPageMarginR(int v) { m_doc->page.marginRight = v; relayout(); }
void TTextControl::setPageMarginB(int v) { m_doc->page.marginBottom = v; relayout(); }

int TTextControl::SelStart() const { return m_cursor.selectionStart(); }
// Always zero or more, whichever way the selection was made.
int TTextControl::SelLength() const { return m_cursor.selectionEnd() - m_cursor.selectionStart(); }
QString TTextControl::SelText() const
{
    QString t = m_cursor.selectedText();
    // selectedText separates paragraphs with U+2029; callers get '\n' instead.
    t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return t;
}

void TTextControl::setSelStart(int pos)
{
    QTextCursor c = m_cursor;
    // characterCount() − 1 is the last position a cursor can take; for a body holding "abc" that
    // is 3. Setting the position also drops any selection.
    c.setPosition(std::clamp(pos, 0, activeDocument()->characterCount() - 1));
    setTextCursor(c);
}

void TTextControl::setSelLength(int length)
{
    const int last = activeDocument()->characterCount() - 1;
    const int start = m_cursor.selectionStart();
    QTextCursor c = m_cursor;
    c.setPosition(start);
    // The anchor goes to the selection's start. A negative length selects to the end; otherwise
    // the end is clamped to [start, last], so start 2, length 10, last 5 gives 5.
    c.setPosition(length < 0 ? last : std::clamp(start + length, start, last), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void TTextControl::setSelText(const QString& text) { insertTyped(text); }

// All caret moves made here end in cursorChanged, which keeps the caret, the view, the bar, the
// ruler and the input method in step.
void TTextControl::setTextCursor(const QTextCursor& c)
{
    m_cursor = c;
    cursorChanged();
}

void TTextControl::cursorChanged()
{
    // The caret is shown and the blink restarted, so it is never invisible right after a move.
    m_caretOn = true;
    if (hasFocus())
        m_blink.start();
    ensureCursorVisible();
    viewport()->update();
    syncBarAndRuler();
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    emit cursorMoved();
}

QString TTextControl::ImageFilters() const
{
    // Pairs of description and pattern, every part separated by '|'.
    return QStringLiteral("Immagini (*.png;*.jpg;*.jpeg;*.bmp;*.gif)|*.png;*.jpg;*.jpeg;*.bmp;*.gif"
                          "|PNG (*.png)|*.png|JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|Bitmap (*.bmp)|*.bmp|GIF (*.gif)|*.gif");
}

// ---------------------------------------------------------------- fields

const doc::FieldInfo* TTextControl::currentField()
{
    // Throws when m_fieldCurrent does not name a field, so every current-field accessor below
    // fails the same way.
    const doc::FieldInfo* f = m_fields.find(m_fieldCurrent);
    if (!f)
        throw Error(QStringLiteral("Nessun campo corrente."));
    return f;
}

int TTextControl::NextFieldId(int id, int)
{
    const auto& list = m_fields.fields();
    if (list.empty())
        return 0;
    // A non-positive id asks for the first field. The last field or an unknown id gives 0. The
    // unnamed second parameter is not used.
    if (id <= 0)
        return list.front().id;
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i].id == id)
            return list[i + 1].id == id ? 0 : list[i + 1].id; // never a cycle
    return 0;
}

void TTextControl::setFieldProperty(int id, int property, const QVariant& value)
{
    const doc::FieldInfo* s = m_fields.find(id);
    if (!s)
        throw Error(QStringLiteral("Il campo %1 non esiste.").arg(id));
    if (s->format.property(property) == value)
        return; // nothing to change, so nothing goes onto the undo stack
    // s comes from m_fields, which the edit invalidates through contentsChange, so its bounds are
    // copied first. The edit then changes only this one property over the field's characters,
    // inside silently().
    const int start = s->start, end = s->end;
    silently([&] {
        QTextCursor c(activeDocument());
        c.setPosition(start);
        c.setPosition(end, QTextCursor::KeepAnchor);
        QTextCharFormat f;
        f.setProperty(property, value);
        c.mergeCharFormat(f);
    });
}

QString TTextControl::FieldTag(int id)
{
    const doc::FieldInfo* s = m_fields.find(id);
    // An unknown id gives an empty tag (and FieldKindCode gives 0) instead of throwing, unlike the
    // setters.
    return s ? s->data : QString();
}

void TTextControl::setFieldTag(int id, const QString& data) { setFieldProperty(id, doc::FieldData, data); }

int TTextControl::FieldKindCode(int id)
{
    const doc::FieldInfo* s = m_fields.find(id);
    return s ? s->kind : 0;
}

void TTextControl::setFieldKindCode(int id, int kind) { setFieldProperty(id, doc::FieldKind, kind); }

void TTextControl::setFieldCurrent(int id)
{
    if (!m_fields.find(id))
        throw Error(QStringLiteral("Il campo %1 non esiste.").arg(id));
    m_fieldCurrent = id;
}

bool TTextControl::FieldChangeable() { return currentField()->changeable; }
void TTextControl::setFieldChangeable(bool on) { setFieldProperty(currentField()->id, doc::FieldChangeable, on); }
bool TTextControl::FieldDeleteable() { return currentField()->deletable; }
void TTextControl::setFieldDeleteable(bool on) { setFieldProperty(currentField()->id, doc::FieldDeletable, on); }

QString TTextControl::FieldText()
{
    const doc::FieldInfo* s = currentField();
    QTextCursor c(activeDocument());
    c.setPosition(s->start);
    c.setPosition(s->end, QTextCursor::KeepAnchor);
    return c.selectedText();
}

void TTextControl::setFieldText(const QString& text)
{
    // Copied by value for the same reason as in setFieldProperty: the edit below invalidates
    // m_fields.
    const doc::FieldInfo s = *currentField();
    if (text.isEmpty())
        throw Error(QStringLiteral("Il testo di un campo non può essere vuoto."));
    QString clean = text;
    // insertText would turn '\n' into a paragraph break, so line breaks become spaces.
    clean.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (clean == s.text)
        return; // nothing to change, so nothing goes onto the undo stack
    const int caret = m_cursor.position(), anchor = m_cursor.anchor();
    silently([&] {
        QTextCursor c(activeDocument());
        c.setPosition(s.start);
        c.setPosition(s.end, QTextCursor::KeepAnchor);
        // The text takes the field's own format, so the field and its properties survive the
        // replacement.
        c.insertText(clean, s.format);
    });
    // Keep the caret where it was relative to the text around the field.
    const int delta = int(clean.size()) - (s.end - s.start);
    // Positions at or after the field's end move by delta, positions inside collapse to its start,
    // and earlier ones stay. Field [10, 15) given 8 characters: delta 3, so 20 becomes 23 and 12
    // becomes 10.
    auto shift = [&](int p) { return p >= s.end ? p + delta : (p > s.start ? s.start : p); };
    QTextCursor c(activeDocument());
    c.setPosition(std::min(shift(anchor), activeDocument()->characterCount() - 1));
    c.setPosition(std::min(shift(caret), activeDocument()->characterCount() - 1), QTextCursor::KeepAnchor);
    m_cursor = c;
    viewport()->update();
}

// A stored span [10, 15) is reported as start 11 and end 15.
int TTextControl::FieldStart() { return currentField()->start + 1; }
int TTextControl::FieldEnd() { return currentField()->end; }

// The character before the caret is looked up, so a caret just after a field's last character
// counts as in that field.
int TTextControl::FieldAtInputPos() { return m_fields.idAt(m_cursor.position() - 1); }

void TTextControl::InsertFieldWithText(const QString& text)
{
    if (text.isEmpty())
        throw Error(QStringLiteral("Il testo di un campo non può essere vuoto."));
    QTextCursor c = m_cursor;
    // The selection is dropped, so the field is inserted at the caret and replaces nothing.
    c.clearSelection();
    QTextCharFormat base;
    bool inside = false;
    // insertionFormat gives the format to build on and whether the position is inside a field; a
    // failure, or a position inside a field, is refused.
    if (!m_fields.insertionFormat(c.position(), &base, &inside) || inside)
        throw Error(QStringLiteral("Un campo non può essere inserito all'interno di un campo."));
    const int id = doc::nextFreeFieldId(*m_doc);
    c.insertText(text, doc::fieldFormat(id, QString(), 0, true, true, base));
    // The field list is rebuilt before the new id is made current, so that later currentField
    // calls find it.
    m_fields.invalidate();
    m_fieldCurrent = id;
    setTextCursor(c);
    emit OnFieldCreated(id);
}

void TTextControl::DeleteCurrentField(bool withText)
{
    const doc::FieldInfo s = *currentField();
    QTextCursor c(activeDocument());
    c.setPosition(s.start);
    c.setPosition(s.end, QTextCursor::KeepAnchor);
    // Without its text, the field's characters stay and only the field properties are stripped
    // from their format.
    if (withText) {
        c.removeSelectedText();
    } else {
        c.setCharFormat(doc::withoutField(s.format));
    }
    m_fields.invalidate();
    m_fieldCurrent = 0;
    // Keeps the caret at or before the last valid position before it is refreshed.
    if (m_cursor.position() > activeDocument()->characterCount() - 1)
        m_cursor.setPosition(activeDocument()->characterCount() - 1);
    cursorChanged();
    emit OnFieldDeleted(s.id);
}

// ---------------------------------------------------------------- formatting

void TTextControl::mergeCharFormat(const QTextCharFormat& format)
{
    if (readOnly())
        return;
    // Without a selection this sets the format of the text typed next.
    m_cursor.mergeCharFormat(doc::withoutField(format));
    cursorChanged();
}

void TTextControl::mergeBlockFormat(const QTextBlockFormat& format)
{
    if (readOnly())
        return;
    m_cursor.mergeBlockFormat(format);
    cursorChanged();
}

void TTextControl::ShowParagraphDialog()
{
    if (readOnly())
        return;
    QTextBlockFormat f = m_cursor.blockFormat();
    // The dialog edits a copy; it is merged only when the dialog returns true.
    if (TxParagraphDialog::edit(this, f))
        mergeBlockFormat(f);
}

void TTextControl::ShowTableFormatDialog()
{
    if (readOnly())
        return;
    QTextTable* table = m_cursor.currentTable();
    if (!table)
        throw Error(QStringLiteral("Il cursore non si trova in una tabella."));
    QTextTableFormat f = table->format();
    if (TxTableFormatDialog::edit(this, table->columns(), geometry().contentW, f)) {
        table->setFormat(f);
        viewport()->update();
    }
}

// ---------------------------------------------------------------- objects

void TTextControl::InsertTableAt(int rows, int columns, int pos, int id)
{
    if (readOnly())
        return;
    // At most 1000 rows and 64 columns; a position below 0 means at the caret.
    if (rows < 1 || rows > 1000 || columns < 1 || columns > 64)
        throw Error(QStringLiteral("Una tabella non può avere %1 righe e %2 colonne.").arg(rows).arg(columns));
    QTextCursor c = m_cursor;
    if (pos >= 0)
        c.setPosition(std::min(pos, activeDocument()->characterCount() - 1));
    c.clearSelection();
    QTextCharFormat base;
    bool inside = false;
    if (!m_fields.insertionFormat(c.position(), &base, &inside) || inside)
        throw Error(QStringLiteral("Una tabella non può essere inserita all'interno di un campo."));
    // The readers refuse deeper nesting: never make a document that could
    // be saved but not opened again.
    if (doc::tableDepthAt(c) >= doc::detail::kMaxTableDepth)
        throw Error(QStringLiteral("Una tabella non può stare dentro più di %1 tabelle annidate.").arg(doc::detail::kMaxTableDepth));
    // Checks made by the document model itself, at the depth the new table would have.
    doc::checkNewTable(*m_doc, rows, columns, doc::tableDepthAt(c) + 1);
    int newId = id;
    // newId starts as id, and its value after OnTableCreated is stored on the table as
    // TableIdProperty.
    emit OnTableCreated(id, newId);
    QTextTableFormat f;
    f.setBorder(1);
    f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    f.setBorderBrush(Qt::black);
    f.setBorderCollapse(true);
    f.setCellPadding(3);
    f.setCellSpacing(0);
    f.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    QList<QTextLength> widths;
    // Equal shares of the full width, for example 33.33% each for three columns.
    for (int i = 0; i < columns; ++i)
        widths << QTextLength(QTextLength::PercentageLength, 100.0 / columns);
    f.setColumnWidthConstraints(widths);
    f.setProperty(TableIdProperty, newId);
    // Setting the base format and inserting the table form a single undo step; the caret then goes
    // into the first cell.
    c.beginEditBlock();
    c.setCharFormat(base);
    QTextTable* table = c.insertTable(rows, columns, f);
    c.endEditBlock();
    setTextCursor(table->cellAt(0, 0).firstCursorPosition());
}

void TTextControl::InsertImageFile(int, const QString& fileName, int pos, int scaleX, int scaleY, int, int, int)
{
    if (readOnly())
        return;
    QImageReader reader(fileName);
    // Orientation metadata in the file is applied, so photos show upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        throw Error(QStringLiteral("L'immagine non può essere letta: %1").arg(reader.errorString()));
    QTextCursor c = m_cursor;
    if (pos >= 0)
        c.setPosition(std::min(pos, activeDocument()->characterCount() - 1));
    QTextCharFormat base;
    bool inside = false;
    // A selection is replaced by the image, so its text must be removable, and the insertion point
    // must not be inside a field.
    if (c.hasSelection() && !m_fields.canRemove(c.selectionStart(), c.selectionEnd()))
        throw Error(QStringLiteral("Il testo selezionato è protetto."));
    if (!m_fields.insertionFormat(c.selectionStart(), &base, &inside) || inside)
        throw Error(QStringLiteral("Un'immagine non può essere inserita all'interno di un campo."));
    // Natural size from the picture's own resolution, at the given scale.
    auto inches = [](int pixels, int dpm) { return pixels / (dpm > 0 ? dpm * 0.0254 : 96.0); };
    double w = inches(image.width(), image.dotsPerMeterX()) * 96 * std::max(1, scaleX) / 100.0;
    double h = inches(image.height(), image.dotsPerMeterY()) * 96 * std::max(1, scaleY) / 100.0;
    const double maxW = geometry().contentW, maxH = geometry().contentH;
    // The image is only ever shrunk to fit the content area, keeping its proportions: 1200 wide in
    // 600 gives k = 0.5.
    const double k = std::min({1.0, maxW / w, maxH / h});
    QTextDocument* d = activeDocument();
    // The document keeps PNG and JPEG as read; other pictures as PNG.
    QByteArray bytes;
    const QByteArray kind = QImageReader::imageFormat(fileName);
    if (kind == "png" || kind == "jpeg") {
        QFile f(fileName);
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
    }
    // Other formats, or a PNG or JPEG file that could not be opened again, are encoded as PNG from
    // the decoded image.
    if (bytes.isEmpty()) {
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        image.save(&buf, "PNG");
    }
    const QString name = doc::addImage(*d, bytes);
    QTextImageFormat f;
    f.merge(base);
    f.setName(name);
    f.setWidth(w * k);
    f.setHeight(h * k);
    c.beginEditBlock();
    // Removing the selection and inserting the image form a single undo step.
    if (c.hasSelection())
        removeRange(c);
    c.insertImage(f);
    c.endEditBlock();
    setTextCursor(c);
}

// ---------------------------------------------------------------- footer

void TTextControl::ActivateHeaderFooterPart(int part)
{
    // Part 4 means the footer; any other part returns to the body.
    const bool footer = part == 4;
    if (footer == m_footerActive)
        return;
    if (footer) {
        // The footer is edited on the page the caret is on.
        const QRectF caret = caretRectInView();
        const double step = geometry().pageH + viewGap();
        // For example, page height 1123, gap 20 and caret top 1200: (1200 − 20) / 1143 = 1.03, so
        // page index 1, clamped to the pages there are.
        m_footerPage = std::clamp(int(std::floor((caret.top() - viewGap()) / step)), 0, CurrentPages() - 1);
        // The body caret is kept for the return; the footer is entered at its start, and bit 4 of
        // m_headerFooter marks that a footer exists.
        m_bodyCursor = m_cursor;
        m_footerActive = true;
        m_cursor = QTextCursor(m_doc->footer());
        m_headerFooter |= 4;
    } else {
        m_footerActive = false;
        m_cursor = m_bodyCursor.isNull() ? QTextCursor(m_doc->body()) : m_bodyCursor;
        relayout(); // the footer's height may have changed
    }
    // Field tracking follows the part being edited, and the current field is cleared because ids
    // from the other part no longer apply.
    m_fields.setDocument(activeDocument());
    m_fieldCurrent = 0;
    cursorChanged();
}

int TTextControl::CaretPage()
{
    if (m_footerActive)
        return std::clamp(m_footerPage + 1, 1, CurrentPages());
    QTextDocument* body = m_doc->body();
    const double pageHeight = body->pageSize().height();
    const QTextBlock block = m_cursor.block();
    // The caret's height is its block's top plus the top of its line; for example y = 2500 with
    // pages 1123 high gives floor(2.22) + 1 = page 3. A page height of 0 gives page 1.
    double y = body->documentLayout()->blockBoundingRect(block).top();
    if (const QTextLayout* layout = block.layout()) {
        const QTextLine line = layout->lineForTextPosition(m_cursor.positionInBlock());
        if (line.isValid())
            y += line.y();
    }
    const int page = pageHeight > 0 ? int(std::floor(y / pageHeight)) + 1 : 1;
    return std::clamp(page, 1, CurrentPages());
}

// ---------------------------------------------------------------- files

void TTextControl::LoadDocument(const QString& fileName, qint64 offset, int format, bool)
{
    // Read into a new document first: a failed load leaves the shown one as it was.
    auto fresh = std::make_unique<doc::TxDocument>();
    // The page found in the file goes to m_attributes; the shown page is copied back over whatever
    // the load set.
    fresh->page = m_doc->page;
    const doc::PageSetup found = doc::loadFile(*fresh, fileName, offset, doc::Format(format));
    fresh->page = m_doc->page;
    doc::makeFieldIdsUnique(*fresh);
    m_attributes = found;
    // The footer is left while m_doc is still the old document, since that switch uses the old
    // body cursor and relayouts.
    if (m_footerActive)
        ActivateHeaderFooterPart(0);
    // The checkers hold the old body and footer, which go with m_doc.
    m_bodySpell.reset();
    m_footerSpell.reset();
    m_doc = std::move(fresh);
    connectDocument(m_doc->body());
    connectDocument(m_doc->footer());
    // A loaded footer with content is marked present; the caret starts at the body's start and the
    // view is scrolled to the top.
    m_headerFooter = m_doc->footer()->isEmpty() ? 0 : 4;
    m_cursor = QTextCursor(m_doc->body());
    m_bodyCursor = QTextCursor();
    m_fields.setDocument(activeDocument());
    m_fieldCurrent = 0;
    relayout();
    verticalScrollBar()->setValue(0);
    cursorChanged();
}

void TTextControl::SaveDocument(const QString& fileName, qint64 offset, int format, bool)
{
    // Formats other than our own carry the page through the attributes.
    withAttributePage(format != doc::OwnFormat, [&] { doc::saveFile(*m_doc, fileName, offset, doc::Format(format)); });
}

void TTextControl::SaveDocx(const QString& fileName)
{
    withAttributePage(true, [&] { doc::writeAnyFile(*m_doc, fileName); });
}

// The page is swapped for the attribute page only for the length of write, and the shown page is
// put back whether write returns or throws.
void TTextControl::withAttributePage(bool useAttributes, const std::function<void()>& write)
{
    const doc::PageSetup shown = m_doc->page;
    if (useAttributes) {
        // An attribute nobody set takes the page's own value.
        const auto pick = [](int wanted, int current) { return wanted > 0 ? wanted : current; };
        const doc::PageSetup& a = m_attributes;
        m_doc->page = {pick(a.width, shown.width), pick(a.height, shown.height), pick(a.marginLeft, shown.marginLeft),
                       pick(a.marginTop, shown.marginTop), pick(a.marginRight, shown.marginRight), pick(a.marginBottom, shown.marginBottom)};
    }
    try {
        write();
    } catch (...) {
        m_doc->page = shown;
        throw;
    }
    m_doc->page = shown;
}

int TTextControl::DocumentAttribute(int index) const
{
    const auto& a = m_attributes;
    // Index order: width, height, then left, top, right and bottom margins. An index outside 0 to
    // 5 reads as 0, and the setter ignores it.
    const int values[] = {a.width, a.height, a.marginLeft, a.marginTop, a.marginRight, a.marginBottom};
    return index >= 0 && index < 6 ? values[index] : 0;
}

void TTextControl::setDocumentAttribute(int index, int value)
{
    auto& a = m_attributes;
    int* values[] = {&a.width, &a.height, &a.marginLeft, &a.marginTop, &a.marginRight, &a.marginBottom};
    if (index >= 0 && index < 6)
        *values[index] = value;
}

// Nothing can be undone or redone in read-only mode, whatever the stacks hold.
bool TTextControl::CanUndo() const { return !readOnly() && activeDocument()->isUndoAvailable(); }
bool TTextControl::CanRedo() const { return !readOnly() && activeDocument()->isRedoAvailable(); }

void TTextControl::Undo()
{
    if (!CanUndo())
        return;
    // undo moves m_cursor to where the change was, and cursorChanged then shows it.
    activeDocument()->undo(&m_cursor);
    cursorChanged();
}

void TTextControl::Redo()
{
    if (!CanRedo())
        return;
    activeDocument()->redo(&m_cursor);
    cursorChanged();
}

static QTextDocument::FindFlags findFlags(int options)
{
    QTextDocument::FindFlags flags;
    if (options & TTextControl::kFindMatchCase)
        flags |= QTextDocument::FindCaseSensitively;
    if (options & TTextControl::kFindWholeWord)
        flags |= QTextDocument::FindWholeWords;
    return flags;
}

bool TTextControl::FindText(const QString& text, int start, int options)
{
    if (text.isEmpty())
        return false;
    QTextDocument* d = activeDocument();
    // A start below 0 searches from the end of the selection, so repeated calls step forward. One
    // wrap-around from position 0 follows when nothing was found after a later start.
    const int from = start >= 0 ? start : m_cursor.selectionEnd();
    QTextCursor found = d->find(text, from, findFlags(options));
    if (found.isNull() && from > 0)
        found = d->find(text, 0, findFlags(options));
    if (found.isNull())
        return false;
    setTextCursor(found);
    return true;
}

bool TTextControl::replaceable(const QTextCursor& c)
{
    // Fields are protected: no replacement reaches into one.
    for (int pos = c.selectionStart(); pos < c.selectionEnd(); ++pos)
        if (m_fields.idAt(pos) != 0)
            return false;
    return true;
}

bool TTextControl::ReplaceSelection(const QString& text, const QString& with, int options)
{
    if (readOnly() || text.isEmpty() || !m_cursor.hasSelection())
        return false;
    const Qt::CaseSensitivity cs = (options & kFindMatchCase) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Only a selection equal to the searched text is replaced, as left by FindText; of the
    // options, only case sensitivity applies here.
    if (m_cursor.selectedText().compare(text, cs) != 0 || !replaceable(m_cursor))
        return false;
    QTextCursor c = m_cursor;
    // The replacement takes the format of the character just before the cursor position, which for
    // a found match is its last character.
    const QTextCharFormat format = c.charFormat();
    c.insertText(with, format);
    setTextCursor(c);
    return true;
}

int TTextControl::ReplaceAll(const QString& text, const QString& with, int options)
{
    if (readOnly() || text.isEmpty())
        return 0;
    QTextDocument* d = activeDocument();
    // Every match first, then the replacements from the end backwards, so
    // that the positions of the matches still to do stay valid.
    std::vector<QTextCursor> matches;
    // Each search continues from the previous match's end, so matches never overlap: "aa" in
    // "aaaa" gives two. Matches that reach into a field are skipped and not counted.
    for (QTextCursor found = d->find(text, 0, findFlags(options)); !found.isNull();
         found = d->find(text, found.selectionEnd(), findFlags(options)))
        if (replaceable(found))
            matches.push_back(found);
    if (matches.empty())
        return 0;
    QTextCursor edit(d);
    edit.beginEditBlock(); // one undo step
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        QTextCursor c(d);
        c.setPosition(it->selectionStart());
        c.setPosition(it->selectionEnd(), QTextCursor::KeepAnchor);
        const QTextCharFormat format = c.charFormat();
        c.insertText(with, format);
    }
    edit.endEditBlock();
    // The selection is dropped and the number of replacements made is returned.
    m_cursor.clearSelection();
    cursorChanged();
    return int(matches.size());
}

} // namespace orv
