/*
 * Implements the Dialogs interface with Qt's message, input, file and print dialogs, each owned by
 * topmostWindow so it stacks above whatever is on top. Message boxes turn the request's button
 * flags into Qt standard buttons with Italian captions and return the flag of the one clicked.
 * File requests translate a Windows-style filter through qtFileFilter and write the chosen filter
 * back as a 1-based index. Print requests get the chosen range and copies written back.
 */
#include "platform/ui/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

namespace orv {
namespace {

QWidget* activeParent() { return topmostWindow(); }

QMessageBox::Icon toQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Critical: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    // None, and any value outside the enum, fall through to NoIcon.
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Links a MessageButton flag to the Qt button shown for it and its UTF-8 caption. The table order
// is the order buttons are added.
struct ButtonInfo {
    MessageButton ours;
    QMessageBox::StandardButton qt;
    const char* text;
};
// Italian captions with accelerators, as the program's message boxes show them.
const ButtonInfo kButtons[] = {
    {mbYes, QMessageBox::Yes, "&Sì"},       {mbNo, QMessageBox::No, "&No"},
    {mbOK, QMessageBox::Ok, "OK"},          {mbCancel, QMessageBox::Cancel, "Annulla"},
    {mbAbort, QMessageBox::Abort, "&Interrompi"}, {mbRetry, QMessageBox::Retry, "&Riprova"},
    {mbIgnore, QMessageBox::Ignore, "&Ignora"},
};

} // namespace

QWidget* topmostWindow()
{
    // The search starts from the modal widget, or the active window when nothing is modal. With
    // neither, the result is nullptr.
    QWidget* top = QApplication::activeModalWidget();
    if (!top)
        top = QApplication::activeWindow();
    // Each round takes the last visible direct child that is a window, searching from the end, and
    // then searches its children. The loop ends at a level with no such child.
    for (bool deeper = top != nullptr; deeper;) {
        deeper = false;
        const QList<QWidget*> children = top->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if ((*it)->isWindow() && (*it)->isVisible()) {
                top = *it;
                deeper = true;
                break;
            }
    }
    return top;
}

QString qtFileFilter(const QString& windowsFilter)
{
    const QStringList parts = windowsFilter.split(QLatin1Char('|'));
    QStringList out;
    // Parts come in description and pattern pairs, and a trailing unpaired description is dropped.
    // "Archivi|*.001;*.002|Tutti (*.*)|*.*" gives "Archivi (*.001 *.002);;Tutti (*.*)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i];
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        // A description without parentheses gets the patterns appended. One whose parentheses lack
        // the patterns has them rewritten: "Testo (*.txt)" with "*.txt;*.doc" becomes "Testo
        // (*.txt *.doc)".
        if (!desc.contains(QLatin1Char('(')))
            desc += QStringLiteral(" (") + patterns + QLatin1Char(')');
        else if (!desc.contains(patterns))
            desc = desc.left(desc.indexOf(QLatin1Char('('))).trimmed() + QStringLiteral(" (") + patterns + QLatin1Char(')');
        out << desc;
    }
    return out.join(QStringLiteral(";;"));
}

int QtDialogs::message(const MessageRequest& r)
{
    // Carriage returns become line feeds so lines break in the box; a "\r\n" pair thus gives two
    // line feeds.
    QMessageBox box(toQt(r.icon), r.caption, QString(r.text).replace(QLatin1Char('\r'), QLatin1Char('\n')),
                    QMessageBox::NoButton, activeParent());
    // Texts may carry names from outside (files, servers): never read them as markup.
    box.setTextFormat(Qt::PlainText);
    // An address or a path in a message can be selected and copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Maps each added button back to the flag the caller gets.
    QMap<QAbstractButton*, int> answers;
    for (const ButtonInfo& b : kButtons) {
        if (!(r.buttons & b.ours))
            continue;
        QPushButton* button = box.addButton(b.qt);
        button->setText(QString::fromUtf8(b.text));
        answers.insert(button, b.ours);
        // A default that is not among the requested buttons is never set.
        if (r.defaultButton == b.ours)
            box.setDefaultButton(button);
    }
    box.exec();
    // When clickedButton is none of the added buttons, the answer is mbCancel if Cancel was
    // offered, otherwise 0.
    return answers.value(box.clickedButton(), r.buttons & mbCancel ? mbCancel : 0);
}

std::optional<QString> QtDialogs::input(const InputRequest& r)
{
    bool ok = false;
    const QString text = QInputDialog::getText(activeParent(), r.caption, r.prompt, QLineEdit::Normal, r.value, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> QtDialogs::file(FileRequest& r)
{
    // Splitting and rejoining drops empty entries, so filterIndex counts the same list the dialog
    // shows.
    const QStringList filters = qtFileFilter(r.filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    QFileDialog dlg(activeParent(), r.caption, r.initialDir, filters.join(QStringLiteral(";;")));
    dlg.setAcceptMode(r.kind == FileRequest::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(r.kind == FileRequest::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!r.defaultExt.isEmpty())
        dlg.setDefaultSuffix(r.defaultExt);
    if (!r.overwritePrompt)
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
    // filterIndex is 1-based; a value out of range leaves the dialog's first filter selected.
    if (r.filterIndex >= 1 && r.filterIndex <= filters.size())
        dlg.selectNameFilter(filters[r.filterIndex - 1]);
    if (!r.fileName.isEmpty())
        dlg.selectFile(r.fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    // Written back 1-based. A filter not found in the list gives -1 from indexOf, so 0 is stored.
    r.filterIndex = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
    return dlg.selectedFiles().first();
}

bool QtDialogs::print(PrintRequest& r)
{
    QPrintDialog dlg(r.printer, activeParent());
    dlg.setMinMax(r.minPage, r.maxPage);
    dlg.setFromTo(r.fromPage, r.toPage);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // Any choice other than a page range counts as all pages, and the range is then the full min
    // to max.
    r.allPages = dlg.printRange() != QAbstractPrintDialog::PageRange;
    r.fromPage = r.allPages ? r.minPage : dlg.fromPage();
    r.toPage = r.allPages ? r.maxPage : dlg.toPage();
    r.copies = r.printer->copyCount();
    return true;
}

bool QtDialogs::printerSetup(QPrinter* printer)
{
    // The printer and its own settings (copies, duplex, colour) for the next
    // print: the print dialog without the pages to print, confirmed with OK.
    // No page size or margins here: a document prints on its own page.
    QPrintDialog dlg(printer, activeParent());
    dlg.setObjectName(QStringLiteral("dlgImpostaStampante"));
    dlg.setWindowTitle(QStringLiteral("Imposta stampante"));
    // setOptions replaces every option with PrintToFile alone, so no page range is offered.
    dlg.setOptions(QAbstractPrintDialog::PrintToFile);
    // The OK button is relabelled whatever caption the dialog's translation gives it.
    for (QDialogButtonBox* box : dlg.findChildren<QDialogButtonBox*>())
        if (QPushButton* ok = box->button(QDialogButtonBox::Ok))
            ok->setText(QStringLiteral("OK"));
    return dlg.exec() == QDialog::Accepted;
}

int QtDialogs::exec(QObject* window)
{
    // A QDialog returns its own result code.
    if (auto* dlg = qobject_cast<QDialog*>(window))
        return dlg->exec();
    auto* w = qobject_cast<QWidget*>(window);
    if (!w)
        return 0;
    // A plain window shown modally: wait until it is hidden.
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
    QEventLoop loop;
    // WaitForMoreEvents sleeps until events arrive instead of spinning. Plain windows and
    // non-widgets give 0.
    while (w->isVisible())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}

} // namespace orv
