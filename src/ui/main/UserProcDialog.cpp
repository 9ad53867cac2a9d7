/*
 * Edits a user procedure's creation date and description. When m_table is set, window() loads both
 * from the current row and accept() writes them back before closing. Without a table, setValues,
 * creationDate and description carry the values. An invalid date is held in the editor as
 * zeroDate() and read back as an invalid QDate.
 */
#include "ui/main/UserProcDialog.h"

#include "platform/ui/TitleFit.h"

#include "data/ArchiveSchema.h"
#include "platform/ShortDate.h"

#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orv::ui {

TdlgUserProc::TdlgUserProc(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgUserProc"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(313, 147);
    keepTitleWhole(this);

    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::StyledPanel);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(8, 8, 297, 98);

    auto* dateLabel = new QLabel(QStringLiteral("Data creazione:"), this);
    dateLabel->setGeometry(14, 22, 90, 16);
    DATA_CREAZIONE = new QDateEdit(this);
    DATA_CREAZIONE->setObjectName(QStringLiteral("DATA_CREAZIONE"));
    DATA_CREAZIONE->setDisplayFormat(QLatin1String(kShortDateFormat));
    DATA_CREAZIONE->setCalendarPopup(true);
    // The zero date must be showable: it is what an empty date field reads
    // as. It shows blank and stays empty on OK instead of becoming 30/12/1899.
    DATA_CREAZIONE->setMinimumDate(zeroDate());
    // The special text appears only when the value equals the minimum. That is why the minimum is
    // the zero date, and why the text is a single space.
    DATA_CREAZIONE->setSpecialValueText(QStringLiteral(" "));
    DATA_CREAZIONE->setGeometry(106, 19, 196, 21);

    auto* noteLabel = new QLabel(QStringLiteral("Descrizione Servizio/Fornitura"), this);
    noteLabel->setGeometry(18, 50, 276, 16);
    NOTE = new QLineEdit(this);
    NOTE->setObjectName(QStringLiteral("NOTE"));
    NOTE->setGeometry(18, 68, 276, 21);
    // No more than USER_PROCEDURE.NOTE holds, so nothing typed is cut at save.
    NOTE->setMaxLength(schema::kUserProcNoteWidth);

    OKBtn = new QPushButton(QStringLiteral("&Salva e Esci"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(126, 114, 90, 25);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("&Annulla"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(222, 114, 82, 25);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgUserProc::setValues(const QDate& creationDate, const QString& description)
{
    // An invalid date becomes the zero date, the only value the editor shows blank.
    DATA_CREAZIONE->setDate(creationDate.isValid() ? creationDate : zeroDate());
    NOTE->setText(description);
}

// The fields are refreshed from the table's current row on every call, so reopening the dialog
// never shows values from an earlier row.
QObject* TdlgUserProc::window()
{
    if (m_table) {
        const storage::Row row = m_table->currentRow();
        setValues(row.asDate(QStringLiteral("DATA_CREAZIONE")), row.asString(QStringLiteral("NOTE")));
    }
    return this;
}

// Cancel goes to reject, so the table is written only here, before the dialog closes.
void TdlgUserProc::accept()
{
    if (m_table) {
        m_table->fieldByName(QStringLiteral("DATA_CREAZIONE")).setAsDate(creationDate());
        m_table->fieldByName(QStringLiteral("NOTE")).setAsString(description());
    }
    QDialog::accept();
}

QDate TdlgUserProc::creationDate() const
{
    const QDate shown = DATA_CREAZIONE->date();
    // This reverses the mapping in setValues. Choosing the zero date itself in the calendar also
    // gives an empty date.
    return shown == zeroDate() ? QDate() : shown;
}

QString TdlgUserProc::description() const { return NOTE->text(); }

} // namespace orv::ui
