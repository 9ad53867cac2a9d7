#pragma once
#include <QDialog>
#include <functional>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace orv {

// The progress wizard of a release download: the current file with its
// size, rate and time left, all files, and the finished state with the note
// that the program restarts. Shown without being modal; it frees itself
// when it closes.
//
// Closing it asks whether to stop the update (text 27), whether by
// CancelBtn, the title bar or the system menu; only FinishBtn, in the
// finished state, and CloseWithoutAsking() close it without asking.
class TWebUpdaterWizardForm : public QDialog {
    Q_OBJECT
public:
    explicit TWebUpdaterWizardForm(const QPixmap& picture, bool stayOnTop, QWidget* parent = nullptr);

    // Switches to the finished state.
    void Finish();
    // Closes it without the question (the update component stops it).
    void CloseWithoutAsking();
    bool Finished() const { return m_finished; }

    // The user confirmed the cancel question.
    std::function<void()> OnCancelConfirmed;
    // FinishBtn was pressed in the finished state.
    std::function<void()> OnFinishPressed;

    QFrame* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* WizardTitle = nullptr;
    QLabel* AfterNote = nullptr;
    QGroupBox* LCurrentFile = nullptr;
    QLabel* LDownloadingFileFrom = nullptr;
    QLineEdit* FileURL = nullptr;
    QLabel* FileSizeLab = nullptr;
    QLabel* TransferRateLab = nullptr;
    QLabel* EstimatedTimeLeftLab = nullptr;
    QProgressBar* ProgressCurrentFile = nullptr;
    QGroupBox* LAllFiles = nullptr;
    QLabel* AllDownloading = nullptr;
    QProgressBar* ProgressAllFiles = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* AboutLabel = nullptr;
    QLabel* AboutShadow = nullptr;
    QPushButton* FinishBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override; // Esc: the same close, with its question

private:
    void buildCurrentFile();
    void buildAllFiles();
    void buildBottom();

    bool m_finished = false;
    bool m_closeWithoutAsking = false;
};

// The picture of the wizard's left panel when the component names none.
QPixmap DefaultWizardPicture();

} // namespace orv
