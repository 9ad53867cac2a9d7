/*
 * Converts between the document's page in twips and the dialog's paper list, orientation buttons
 * and centimetre margin boxes. setPage() loads a page and keeps it as m_shown. page() builds a
 * page back from the widgets and reuses m_shown's exact twips wherever the user changed nothing.
 * showSize() shows the resulting size whenever paper or orientation changes, and
 * pageSetupProblem() is the check OK applies before accepting.
 */
#include "editor/TfrmPageSetup.h"

#include "platform/Commands.h"
#include "platform/Dialogs.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

namespace orv {

namespace {

// 1440 twips to the inch over 2.54 cm gives about 566.93 twips per centimetre, so kMinTextTwips is
// 2 cm rounded from 1133.86.
constexpr double kTwipsPerCm = 1440 / 2.54;
// The least room the text needs across and down the page: 2 cm.
constexpr int kMinTextTwips = 1134;
// Sizes read from files are rounded in different ways (16837 or 16838 for A4).
constexpr int kSizeTolerance = 20;
// Caption of the extra list entry that setPage() adds for a paper that matches none of
// paperSizes().
const QString kOwnSize = QStringLiteral("Personalizzato");

// Twips as Italian centimetres with at most four significant digits: 11906 gives "21" and 16838
// gives "29,7".
QString centimetres(int twips)
{
    return QLocale(QLocale::Italian).toString(twips / kTwipsPerCm, 'g', 4);
}

// Centimetres back to twips, rounded to the nearest: 2.5 cm gives 1417.
int twipsOf(double cm) { return int(std::lround(cm * kTwipsPerCm)); }

// Equal within kSizeTolerance: 16837 and 16838 both count as the A4 height.
bool near(int a, int b) { return std::abs(a - b) <= kSizeTolerance; }

} // namespace

const std::vector<PaperSize>& paperSizes()
{
    // Each paper is stored upright with the short side first, since paperIndexOf compares the
    // page's shorter side with width.
    static const std::vector<PaperSize> sizes = {
        {QStringLiteral("A4"), 11906, 16838},     {QStringLiteral("A3"), 16838, 23811},
        {QStringLiteral("A5"), 8391, 11906},      {QStringLiteral("Letter"), 12240, 15840},
        {QStringLiteral("Legal"), 12240, 20160},
    };
    return sizes;
}

int paperIndexOf(const doc::PageSetup& page)
{
    // Comparing short side with short side and long with long ignores orientation: a landscape A4
    // of 16838 × 11906 gives index 0.
    const int shortSide = std::min(page.width, page.height), longSide = std::max(page.width, page.height);
    const auto& sizes = paperSizes();
    for (size_t i = 0; i < sizes.size(); ++i)
        if (near(shortSide, sizes[i].width) && near(longSide, sizes[i].height))
            return int(i);
    return -1;
}

QString pageSetupProblem(const doc::PageSetup& page)
{
    // The room left between the margins may be negative and is then shown as 0 cm. Example: an A4
    // width of 11906 with margins of 5000 and 5800 leaves 1106 twips, under 1134, so the message
    // reports 1,951 cm across.
    const int across = page.width - page.marginLeft - page.marginRight;
    const int down = page.height - page.marginTop - page.marginBottom;
    if (across >= kMinTextTwips && down >= kMinTextTwips)
        return {};
    return QStringLiteral("I margini non lasciano spazio al testo: restano %1 cm in larghezza e %2 cm in altezza.\r"
                          "Sulla pagina devono restare almeno 2 cm in ciascun senso.")
        .arg(centimetres(std::max(0, across)), centimetres(std::max(0, down)));
}

TfrmPageSetup::TfrmPageSetup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPageSetup"));
    setWindowTitle(QStringLiteral("Imposta pagina"));
    setLocale(QLocale(QLocale::Italian, QLocale::Italy)); // decimal comma in the boxes
    auto* lay = new QVBoxLayout(this);

    auto* paper = new QGroupBox(QStringLiteral("Formato carta"), this);
    auto* paperLay = new QGridLayout(paper);
    cboFormato = new QComboBox(paper);
    cboFormato->setObjectName(QStringLiteral("cboFormato"));
    // Entries follow paperSizes() in order, so any list index below its size is also an index into
    // it; page() and setPage() rely on that.
    for (const PaperSize& s : paperSizes())
        cboFormato->addItem(QStringLiteral("%1 (%2 × %3 cm)").arg(s.name, centimetres(s.width), centimetres(s.height)));
    auto* lblFormato = new QLabel(QStringLiteral("&Formato:"), paper);
    lblFormato->setBuddy(cboFormato);
    m_size = new QLabel(paper);
    m_size->setObjectName(QStringLiteral("lblDimensioni"));
    paperLay->addWidget(lblFormato, 0, 0);
    paperLay->addWidget(cboFormato, 0, 1);
    paperLay->addWidget(m_size, 1, 1);
    lay->addWidget(paper);

    auto* orientation = new QGroupBox(QStringLiteral("Orientamento"), this);
    auto* orientationLay = new QHBoxLayout(orientation);
    rbVerticale = new QRadioButton(QStringLiteral("&Verticale"), orientation);
    rbVerticale->setObjectName(QStringLiteral("rbVerticale"));
    rbOrizzontale = new QRadioButton(QStringLiteral("&Orizzontale"), orientation);
    rbOrizzontale->setObjectName(QStringLiteral("rbOrizzontale"));
    orientationLay->addWidget(rbVerticale);
    orientationLay->addWidget(rbOrizzontale);
    orientationLay->addStretch(1);
    lay->addWidget(orientation);

    auto* margins = new QGroupBox(QStringLiteral("Margini (cm)"), this);
    auto* marginsLay = new QGridLayout(margins);
    edSuperiore = marginBox(QStringLiteral("edSuperiore"));
    edInferiore = marginBox(QStringLiteral("edInferiore"));
    edSinistro = marginBox(QStringLiteral("edSinistro"));
    edDestro = marginBox(QStringLiteral("edDestro"));
    // The grid is filled in pairs: i / 2 gives the row and (i % 2) * 2 the label column, so top
    // and bottom share row 0 and left and right share row 1.
    const std::pair<const char*, QDoubleSpinBox*> boxes[] = {
        {"S&uperiore:", edSuperiore}, {"&Inferiore:", edInferiore}, {"&Sinistro:", edSinistro}, {"&Destro:", edDestro}};
    int i = 0;
    for (const auto& [text, box] : boxes) {
        auto* label = new QLabel(QString::fromUtf8(text), margins);
        label->setBuddy(box);
        // marginBox() makes each box with the dialog as parent; here it is moved into the margins
        // group.
        box->setParent(margins);
        marginsLay->addWidget(label, i / 2, (i % 2) * 2);
        marginsLay->addWidget(box, i / 2, (i % 2) * 2 + 1);
        ++i;
    }
    lay->addWidget(margins);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnAnnulla = new QPushButton(QStringLiteral("&Annulla"), this);
    btnAnnulla->setObjectName(QStringLiteral("btnAnnulla"));
    btnAnnulla->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnAnnulla);
    lay->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, command(this, &TfrmPageSetup::btnOKClick));
    connect(btnAnnulla, &QPushButton::clicked, this, command(this, &TfrmPageSetup::btnAnnullaClick));
    // Only rbVerticale is watched: the two radio buttons share a parent and exclude each other, so
    // a change of either one toggles it.
    connect(cboFormato, &QComboBox::currentIndexChanged, this, [this] { showSize(); });
    connect(rbVerticale, &QRadioButton::toggled, this, [this] { showSize(); });
    // A default page fills the widgets and m_shown before any caller's first setPage().
    setPage(doc::PageSetup());
}

QDoubleSpinBox* TfrmPageSetup::marginBox(const QString& name)
{
    auto* box = new QDoubleSpinBox(this);
    box->setObjectName(name);
    box->setDecimals(2);
    box->setRange(0, 99.99);
    box->setSingleStep(0.1);
    box->setSuffix(QStringLiteral(" cm"));
    return box;
}

void TfrmPageSetup::setPage(const doc::PageSetup& page)
{
    // m_shown is set before any widget changes, because each change below can run showSize(),
    // which reads m_shown through page().
    m_shown = page;
    // A paper of its own stays on offer as the list's last entry.
    while (cboFormato->count() > int(paperSizes().size()))
        cboFormato->removeItem(cboFormato->count() - 1);
    // A page that matches no listed paper gets the extra entry at the end, stored upright in
    // m_ownWidth and m_ownHeight, and that entry is selected: with five papers it is index 5.
    const int index = paperIndexOf(page);
    if (index < 0) {
        m_ownWidth = std::min(page.width, page.height);
        m_ownHeight = std::max(page.width, page.height);
        cboFormato->addItem(QStringLiteral("%1 (%2 × %3 cm)").arg(kOwnSize, centimetres(m_ownWidth), centimetres(m_ownHeight)));
    }
    cboFormato->setCurrentIndex(index < 0 ? cboFormato->count() - 1 : index);
    (page.width > page.height ? rbOrizzontale : rbVerticale)->setChecked(true);
    edSinistro->setValue(page.marginLeft / kTwipsPerCm);
    edSuperiore->setValue(page.marginTop / kTwipsPerCm);
    edDestro->setValue(page.marginRight / kTwipsPerCm);
    edInferiore->setValue(page.marginBottom / kTwipsPerCm);
    showSize();
}

// Takes the selected paper, or the own size when the extra entry is selected, and turns it for
// landscape.
doc::PageSetup TfrmPageSetup::page() const
{
    doc::PageSetup p;
    const int index = cboFormato->currentIndex();
    if (index >= 0 && index < int(paperSizes().size())) {
        p.width = paperSizes()[size_t(index)].width;
        p.height = paperSizes()[size_t(index)].height;
    } else {
        p.width = m_ownWidth;
        p.height = m_ownHeight;
    }
    if (rbOrizzontale->isChecked())
        std::swap(p.width, p.height);
    // What the user left alone keeps its twips: centimetres with two
    // decimals would otherwise move a margin by a twip or two.
    if (paperIndexOf(p) == paperIndexOf(m_shown) && (p.width > p.height) == (m_shown.width > m_shown.height)) {
        p.width = m_shown.width;
        p.height = m_shown.height;
    }
    // A box still showing the shown margin keeps that margin's twips: 1418 twips shows as 2.50 cm,
    // which twipsOf would turn into 1417.
    const auto margin = [](const QDoubleSpinBox* box, int shown) {
        // The box rounds as QString::number does.
        const double asShown = QString::number(shown / kTwipsPerCm, 'f', box->decimals()).toDouble();
        return box->value() == asShown ? shown : twipsOf(box->value());
    };
    p.marginLeft = margin(edSinistro, m_shown.marginLeft);
    p.marginTop = margin(edSuperiore, m_shown.marginTop);
    p.marginRight = margin(edDestro, m_shown.marginRight);
    p.marginBottom = margin(edInferiore, m_shown.marginBottom);
    return p;
}

void TfrmPageSetup::showSize()
{
    const doc::PageSetup p = page();
    m_size->setText(QStringLiteral("Pagina di %1 × %2 cm").arg(centimetres(p.width), centimetres(p.height)));
}

void TfrmPageSetup::btnOKClick()
{
    // Margins that leave less than 2 cm of text across or down get a warning, and the dialog stays
    // open for correction.
    const QString problem = pageSetupProblem(page());
    if (!problem.isEmpty()) {
        messageBox(windowTitle(), problem, MessageIcon::Warning, mbOK, mbOK);
        return;
    }
    accept();
}

void TfrmPageSetup::btnAnnullaClick() { reject(); }

} // namespace orv
