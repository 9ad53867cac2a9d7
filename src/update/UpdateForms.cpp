/*
 * Builds the two fixed-width dialogs of the web update: a yes/later question and a
 * username/password prompt. Each form lays itself out from its text in SetText, so the text must
 * be set before the form is shown. AskUpgrade and AskPassword create a form on demand above the
 * topmost window, run it modally and delete it afterwards. The forms are held in guarded pointers,
 * so a form deleted meanwhile, for example by CloseUpgradeQuestion, leaves a null pointer.
 * Credentials reach the TLoginComponent only when the prompt is accepted.
 */
#include "update/UpdateForms.h"

#include "platform/Dialogs.h"
#include "platform/ui/QtDialogs.h"
#include "update/LoginComponent.h"
#include "update/UpdateTexts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

namespace orv {
namespace {

constexpr int kFormWidth = 420;
constexpr int kPanelHeight = 41;
constexpr int kLabelTop = 12;

// Guarded pointers become null once their form is deleted, whoever deletes it; the functions below
// rely on this to know whether a form still exists.
QPointer<TWebUpdaterMessageForm> g_messageForm;
QPointer<TWebUpdaterPasswordForm> g_passwordForm;

QLabel* plainLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText); // server texts are never markup
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QPushButton* button(QWidget* parent, const char* name, int x)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    // Each button is 90 wide. At x 220 and 318 in a 420-wide form, they leave 8 pixels between
    // them and 12 at the right edge.
    b->setGeometry(x, 8, 90, 25);
    return b;
}

// The label's height for its text at its width; the window's client height
// is the label's top, its height and the bottom panel.
void fitToLabel(QDialog* form, QLabel* label, QWidget* panel, int belowLabel)
{
    // The label runs to 11 pixels short of the right edge and is at least 16 tall. For the
    // question form, a label at (56, 12) is 420 - 56 - 11 = 353 wide; text needing 48 pixels gives
    // a height of 12 + 48 + 8 + 41 = 109, with the button strip starting at 68.
    label->setFixedWidth(form->width() - label->x() - 11);
    label->setFixedHeight(qMax(label->heightForWidth(label->width()), 16));
    const int height = label->y() + label->height() + belowLabel + kPanelHeight;
    panel->setGeometry(0, height - kPanelHeight, form->width(), kPanelHeight);
    form->setFixedSize(form->width(), height);
}

// The table's "\r" line breaks, as the labels show them.
QString shown(QString text) { return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n'); }

// Runs a form modally and frees it, unless something freed it meanwhile.
template <typename Form>
int runAndFree(QPointer<Form>& form)
{
    // The form may be deleted while exec waits, which is why the pointer is checked afterwards.
    const int result = dialogs().exec(form.data());
    if (form)
        delete form.data();
    return result;
}

} // namespace

TWebUpdaterMessageForm::TWebUpdaterMessageForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WebUpdaterMessageForm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint
                   | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(UpdateText(0));
    resize(kFormWidth, 140);

    Icon = new QLabel(this);
    Icon->setObjectName(QStringLiteral("Icon"));
    Icon->setGeometry(12, kLabelTop, 32, 32);
    Icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    Label = plainLabel(this, "Label");
    Label->move(56, kLabelTop);

    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    YesBtn = button(BottomPanel, "YesBtn", kFormWidth - 200);
    LaterBtn = button(BottomPanel, "LaterBtn", kFormWidth - 102);
    YesBtn->setText(UpdateText(14));
    LaterBtn->setText(UpdateText(19));
    YesBtn->setDefault(true);
    // Yes accepts and Later rejects, and AskUpgrade turns the result into true or false; closing
    // the window also rejects.
    connect(YesBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(LaterBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TWebUpdaterMessageForm::SetText(const QString& text)
{
    Label->setText(shown(text));
    fitToLabel(this, Label, BottomPanel, 8);
}

void TWebUpdaterMessageForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    raise(); // stays above the other windows each time it is shown
}

TWebUpdaterPasswordForm::TWebUpdaterPasswordForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WebUpdaterPasswordForm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(UpdateText(11));
    resize(kFormWidth, 200);

    Label = plainLabel(this, "Label");
    Label->move(12, kLabelTop);

    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    UsernameLab = plainLabel(this, "UsernameLab");
    UsernameEdit = new QLineEdit(this);
    UsernameEdit->setObjectName(QStringLiteral("UsernameEdit"));
    UsernameEdit->setMaxLength(TLoginComponent::kMaxLoginLength);
    PasswordLab = plainLabel(this, "PasswordLab");
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setMaxLength(TLoginComponent::kMaxLoginLength);
    UsernameLab->setText(UpdateText(12));
    PasswordLab->setText(UpdateText(13));

    OKBtn = button(BottomPanel, "OKBtn", kFormWidth - 200);
    CancelBtn = button(BottomPanel, "CancelBtn", kFormWidth - 102);
    OKBtn->setText(UpdateText(16));
    CancelBtn->setText(UpdateText(17));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TWebUpdaterPasswordForm::SetText(const QString& text)
{
    Label->setText(shown(text));
    // The two edits sit between the label and the buttons.
    fitToLabel(this, Label, BottomPanel, 64);
    // The two rows start 8 pixels below the label, 28 apart and 24 tall, so the second ends at top
    // + 52, inside the 64 pixels reserved by fitToLabel.
    const int top = Label->y() + Label->height() + 8;
    UsernameLab->setGeometry(12, top + 3, 110, 20);
    UsernameEdit->setGeometry(128, top, width() - 140, 24);
    PasswordLab->setGeometry(12, top + 31, 110, 20);
    PasswordEdit->setGeometry(128, top + 28, width() - 140, 24);
}

bool AskUpgrade(TLoginComponent&, const QString& message)
{
    if (!g_messageForm)
        g_messageForm = new TWebUpdaterMessageForm(topmostWindow());
    // A non-empty message is framed by line breaks before it is inserted; an empty one adds
    // nothing.
    const QString m = message.isEmpty() ? QString() : u'\n' + message + u'\n';
    g_messageForm->SetText(UpdateTextFmt(23, {applicationTitle(), m}));
    // The form is deleted after each question, so the next call builds a fresh one.
    return runAndFree(g_messageForm) == QDialog::Accepted;
}

bool AskPassword(TLoginComponent& component, const QString& name)
{
    if (!g_passwordForm)
        // Asked also while the wizard is shown (a protected release file):
        // above the wizard, not hidden under it.
        g_passwordForm = new TWebUpdaterPasswordForm(topmostWindow());
    TWebUpdaterPasswordForm* form = g_passwordForm;
    form->SetText(UpdateTextFmt(29, {name}));
    // The last username is offered again; the password always starts empty.
    form->UsernameEdit->setText(component.HTTPUsername());
    form->PasswordEdit->clear();
    form->PasswordEdit->setFocus();
    const int result = dialogs().exec(form);
    // An accept counts only if the form survived exec; otherwise its edits are gone and nothing is
    // stored.
    const bool ok = result == QDialog::Accepted && g_passwordForm;
    if (ok) {
        component.SetHTTPUsername(form->UsernameEdit->text());
        component.SetHTTPPassword(form->PasswordEdit->text());
    }
    if (g_passwordForm)
        delete g_passwordForm.data();
    return ok;
}

// Null while no question form exists.
TWebUpdaterMessageForm* UpgradeQuestionWindow() { return g_messageForm.data(); }

void CloseUpgradeQuestion()
{
    if (g_messageForm) {
        // reject ends a running exec with a rejected result. The deletion is deferred, and the
        // guarded pointer then keeps runAndFree from deleting the form a second time.
        g_messageForm->reject();
        g_messageForm->deleteLater();
    }
}

} // namespace orv
