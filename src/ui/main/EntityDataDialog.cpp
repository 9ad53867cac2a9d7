/*
 * A fixed-size dialog laid out in absolute pixels that edits the nine text values of an
 * EntityData. setValues fills the boxes and values() reads them back. addBox builds each box,
 * keeps its typed or pasted text on one line and in upper case where asked, and installs the
 * dialog as its event filter so Enter moves focus onward. Escape is swallowed, and on every show
 * the focus starts on the cancel button.
 */
#include "ui/main/EntityDataDialog.h"

#include "platform/ui/TitleFit.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orv::ui {
namespace {

constexpr int kBoxHeight = 21;
constexpr int kLabelX = 20;
constexpr int kBoxX = 95;

// Labels sit 3 pixels lower than their box so their text lines up with the 21-pixel box; the
// default width 72 ends at 92, just before kBoxX 95.
QRect labelAt(int x, int y, int w = 72) { return QRect(x, y + 3, w, 16); }
QRect boxAt(int x, int y, int w) { return QRect(x, y, w, kBoxHeight); }

// Each value is one line of the settings file: a line break that comes in
// with pasted text becomes a blank.
QString singleLine(QString text)
{
    // "\r\n" must be replaced before the single characters, or a Windows line break would become
    // two blanks. Example: "Via\r\nRoma" becomes "Via Roma".
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

TdlgConf::TdlgConf(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgConf"));
    setWindowTitle(QStringLiteral("Dati dell'Ente"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(436, 280);
    keepTitleWhole(this);

    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::StyledPanel);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(8, 8, 420, 222);

    auto* comuneLabel = new QLabel(QStringLiteral("Comune / Comunità Montana di:"), this);
    QFont bold = font();
    bold.setBold(true);
    comuneLabel->setFont(bold);
    comuneLabel->setGeometry(kLabelX, 16, 300, 16);
    // This box has no label of its own; the bold heading above it serves as one.
    ccomune = addBox("ccomune", {}, {}, boxAt(kLabelX, 34, 373), true);

    cvia = addBox("cvia", QStringLiteral("Via:"), labelAt(kLabelX, 64), boxAt(kBoxX, 64, 250), false);
    cnumero = addBox("cnumero", QStringLiteral("N.:"), labelAt(352, 64, 22), boxAt(375, 64, 38), false);
    ccitta = addBox("ccitta", QStringLiteral("Città:"), labelAt(kLabelX, 90), boxAt(kBoxX, 90, 250), false);
    cprovincia = addBox("cprovincia", QStringLiteral("Provincia:"), labelAt(kLabelX, 116), boxAt(kBoxX, 116, 250), false);
    ctelefono = addBox("ctelefono", QStringLiteral("Telefono:"), labelAt(kLabelX, 142), boxAt(kBoxX, 142, 144), false);
    cfax = addBox("cfax", QStringLiteral("Fax.:"), labelAt(248, 142, 30), boxAt(280, 142, 139), false);
    cmail = addBox("cmail", QStringLiteral("E-Mail:"), labelAt(kLabelX, 168), boxAt(kBoxX, 168, 324), false);
    cservizio = addBox("cservizio", QStringLiteral("Servizio:"), labelAt(kLabelX, 194), boxAt(kBoxX, 194, 324), true);

    buildButtons();
    // The service box comes after the two buttons in tab order.
    QWidget* order[] = {ccomune, cvia, cnumero, ccitta, cprovincia, ctelefono, cfax, cmail, OKBtn, CancelBtn, cservizio};
    // Each pair is chained, so 11 widgets take 10 calls and the chain ends at cservizio after
    // CancelBtn.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

QLineEdit* TdlgConf::addBox(const char* name, const QString& label, QRect labelRect, QRect boxRect, bool upperCase)
{
    if (!label.isEmpty()) {
        auto* l = new QLabel(label, this);
        l->setGeometry(labelRect);
    }
    auto* box = new QLineEdit(this);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(boxRect);
    box->installEventFilter(this);
    // Typed or pasted text: one line, upper case where the box asks for it.
    connect(box, &QLineEdit::textEdited, box, [box, upperCase](const QString& text) {
        QString wanted = singleLine(text);
        if (upperCase)
            wanted = wanted.toUpper();
        if (wanted == text)
            return;
        const int cursor = box->cursorPosition();
        box->setText(wanted);
        // The cursor is clamped because a "\r\n" shrinking to one blank shortens the text.
        box->setCursorPosition(std::min(cursor, int(wanted.size())));
    });
    return box;
}

void TdlgConf::buildButtons()
{
    OKBtn = new QPushButton(QStringLiteral("&Salva e Esci"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(250, 244, 90, 25);
    CancelBtn = new QPushButton(QStringLiteral("&Annulla"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(346, 244, 82, 25);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgConf::setValues(const EntityData& d)
{
    ccomune->setText(d.COMUNE);
    cvia->setText(d.VIA);
    cnumero->setText(d.NUMERO);
    ccitta->setText(d.CITTA);
    cprovincia->setText(d.PROVINCIA);
    ctelefono->setText(d.TELEFONO);
    cfax->setText(d.FAX);
    cmail->setText(d.MAIL);
    cservizio->setText(d.SERVIZIO);
}

EntityData TdlgConf::values() const
{
    EntityData d;
    d.COMUNE = ccomune->text();
    d.VIA = cvia->text();
    d.NUMERO = cnumero->text();
    d.CITTA = ccitta->text();
    d.PROVINCIA = cprovincia->text();
    d.TELEFONO = ctelefono->text();
    d.FAX = cfax->text();
    d.MAIL = cmail->text();
    d.SERVIZIO = cservizio->text();
    return d;
}

void TdlgConf::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus is set after the base show handling, so it is reapplied every time the dialog appears.
    FormShow();
}

void TdlgConf::FormShow() { CancelBtn->setFocus(Qt::OtherFocusReason); }

void TdlgConf::keyPressEvent(QKeyEvent* event)
{
    // Escape is accepted and dropped, so the dialog does not reject on it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ccomuneKeyPress: Enter in any box moves on in tab order.
bool TdlgConf::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && qobject_cast<QLineEdit*>(watched)) {
            // Returning true keeps the Enter key from reaching the dialog, which would otherwise
            // press a default button and close it.
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orv::ui
