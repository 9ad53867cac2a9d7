#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The two small windows the update component opens before a download: the
// question that offers the upgrade and the password window. Each exists at
// most once, is created on first use, is shown modally through the Dialogs
// seam and is freed when it closes. Texts from the server are shown as
// plain text, never interpreted as markup.
namespace orv {

class TLoginComponent;

class TWebUpdaterMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TWebUpdaterMessageForm(QWidget* parent = nullptr);
    // Fills the label and sizes the window to it.
    void SetText(const QString& text);

    QLabel* Icon = nullptr;
    QLabel* Label = nullptr;
    QWidget* BottomPanel = nullptr;
    QPushButton* YesBtn = nullptr;
    QPushButton* LaterBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

class TWebUpdaterPasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TWebUpdaterPasswordForm(QWidget* parent = nullptr);
    void SetText(const QString& text);

    QLabel* Label = nullptr;
    QLabel* UsernameLab = nullptr;
    QLineEdit* UsernameEdit = nullptr;
    QLabel* PasswordLab = nullptr;
    QLineEdit* PasswordEdit = nullptr;
    QWidget* BottomPanel = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

// The question window; true when the user pressed the yes button.
bool AskUpgrade(TLoginComponent& component, const QString& message);
// The password window for the remote file called name; true for OK, which
// sets the component's HTTPUsername and HTTPPassword.
bool AskPassword(TLoginComponent& component, const QString& name);

// The open question window, if any (for closing it when an upgrade stops).
TWebUpdaterMessageForm* UpgradeQuestionWindow();
void CloseUpgradeQuestion();

} // namespace orv
