#pragma once
// "Salvataggio archivi" / "Ripristino archivi": saves the archive's table
// files into a backup archive, or puts back those of a backup. Created once
// at start; the main window fills FileList and calls ShowBackup or
// ShowRestore on a closed archive.
#include "maintenance/BackupFile.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QFrame;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace orv::ui {

class TDlgBackup : public QDialog {
    Q_OBJECT
public:
    enum Mode { SaveMode = 0, RestoreMode = 1 };
    // The diskette volume size, and the size at which the engine asks for
    // the next diskette follows from it.
    static constexpr qint32 kDisketteSize = 1200000;

    explicit TDlgBackup(QWidget* parent = nullptr);

    // The path first shown: the archive on the diskette in drive A when
    // there is a diskette drive, else in the user's documents folder.
    static QString proposedPath(const QString& archiveName);

    void ShowBackup(const QString& archiveName);
    void ShowRestore(const QString& archiveName, const QString& targetFolder);

    // Handlers.
    void FormShow();
    void SpeedButton1Click();
    void OKBtnClick();
    void CancelBtnClick();
    void RunBackup();
    void RunRestore();
    void DiskNeeded(TBackupFile& sender, quint16 diskId, bool& cont);
    void backup1Progress(TBackupFile& sender, const QString& fileName, TPercentage percent, bool& cont);

    Mode mode() const { return Mode(property("Tag").toInt()); }
    bool running() const; // the running marker, the tag of "&Chiudi"
    QString archiveName() const { return m_archiveName; }

    QStringList FileList; // the masks to save
    bool StopRequested = false;
    TBackupFile backup1;

    QFrame* Bevel1 = nullptr;
    QLineEdit* txtFileName = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QProgressBar* prog = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void showModally();
    void setRunning(bool on);

    QString m_archiveName;
    QString m_targetFolder;
    quint16 m_lastDiskAsked = 0;
};

} // namespace orv::ui
