#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace orv {
class TWebUpdater;
}

namespace orv::ui {

// "Aggiornamento via Internet": explains the web update and starts its check.
// Created once and reused, so the caption and the progress bar keep their
// last state between openings. The update component reports back through
// the three aup1 handlers.
class TdlgWWWUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TdlgWWWUpdate(QWidget* parent = nullptr);

    void OKBtnClick();
    void aup1Progress(quint8 percentsDone);
    void aup1Aborted();
    void aup1NoUpdateAvailable();

    QLabel* Label1 = nullptr;
    QPushButton* avviaagg = nullptr;
    QPushButton* esciagg = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    TWebUpdater* aup1 = nullptr;
};

// The notice shown before every check.
extern const QString kModemNotice;
// The update server's fixed account.
extern const QString kUpdateAccount;
extern const QString kUpdatePassword;

} // namespace orv::ui
