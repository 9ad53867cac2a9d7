#pragma once
// Printing the editor's document and looking at it first. Both draw every
// page through the control's PrintOnePage, so the preview shows what the
// printer gets: the document's paper, its margins, the footer numbered on
// every page.

#include <QDialog>

class QLabel;
class QPrinter;
class QPrintPreviewWidget;
class QToolBar;

namespace orv {

class TTextControl;

// Gives the printer the document's paper and orientation, without margins of
// its own (the page's margins are part of each page's drawing).
void usePageOf(TTextControl& control, QPrinter& printer);

// Prints pages first to last (from 1) of the control's document on the
// printer, one sheet each; prints nothing when last < first. Throws
// orv::Error when the printer cannot start.
void printPages(TTextControl& control, QPrinter& printer, int first, int last);

// The print preview: the pages as they will print, with page turning and
// zoom. Its "Stampa…" button closes it with Accepted, and the caller then
// runs its print command; "Chiudi" closes it with Rejected.
class TfrmPreview : public QDialog {
    Q_OBJECT
public:
    TfrmPreview(TTextControl* control, QPrinter* printer, QWidget* parent = nullptr);

    QPrintPreviewWidget* preview;
    QToolBar* bar;
    QLabel* lblPagina; // "Pagina N di M"

private:
    void turnTo(int page);
    void showPageNumber();

    TTextControl* m_control;
};

} // namespace orv
