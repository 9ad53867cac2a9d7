#pragma once
// The page setup dialog: paper size, orientation and margins in centimetres
// of the document shown in the editor. Created once, shown again at each
// use; the caller gives it the document's page and reads the chosen one
// after OK. OK refuses margins that leave no room for the text.

#include "editor/format/TxDocument.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace orv {

// A paper the dialog offers, in twips, standing upright.
struct PaperSize {
    QString name;
    int width;
    int height;
};
const std::vector<PaperSize>& paperSizes();
// The index into paperSizes() of the page's paper, either way round; -1 for
// a size of its own.
int paperIndexOf(const doc::PageSetup& page);
// Why the page leaves too little room for the text (an Italian message), or
// an empty text when it is fine.
QString pageSetupProblem(const doc::PageSetup& page);

class TfrmPageSetup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPageSetup(QWidget* parent = nullptr);

    // Shows this page in the dialog.
    void setPage(const doc::PageSetup& page);
    // The page as the dialog shows it now.
    doc::PageSetup page() const;

    QComboBox* cboFormato;
    QRadioButton* rbVerticale;
    QRadioButton* rbOrizzontale;
    QDoubleSpinBox* edSinistro;
    QDoubleSpinBox* edSuperiore;
    QDoubleSpinBox* edDestro;
    QDoubleSpinBox* edInferiore;
    QPushButton* btnOK;      // "&OK"
    QPushButton* btnAnnulla; // "&Annulla"

    void btnOKClick();
    void btnAnnullaClick();

private:
    QDoubleSpinBox* marginBox(const QString& name);
    void showSize();

    QLabel* m_size;
    doc::PageSetup m_shown; // as setPage() gave it
    // The size of a page whose paper is none of the list (the last entry).
    int m_ownWidth = 0;
    int m_ownHeight = 0;
};

} // namespace orv
