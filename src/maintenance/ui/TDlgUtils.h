#pragma once
// "Riparazione tabelle ...": the user picks table files of the data folder
// and repairs them one after the other, with a progress bar and a log.
// Created for each use of the repair command, on a closed archive.
#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace orv::storage {
class Table;
}

namespace orv::ui {

class TDlgUtils : public QDialog {
    Q_OBJECT
public:
    explicit TDlgUtils(QWidget* parent = nullptr);
    ~TDlgUtils() override;

    // Lists the table files of `folder` (ending with a separator) and shows
    // the dialog modally until the user closes it.
    void Execute(const QString& folder);

    // The folder's matching files first, in the file system's order, then
    // its subfolders depth first; folders whose name begins with "." and
    // files that are not regular files are left out. The mask ignores case.
    static void FindFilesRecursive(const QString& pattern, QStringList& list);

    // Handlers.
    void IncludeBtnClick();
    void IncAllBtnClick();
    void ExcludeBtnClick();
    void ExcAllBtnClick();
    void btnRepairClick();
    void CancelBtnClick();
    void RepairProgress(storage::Table& sender, quint16 percent);

    // The list rules.
    static int FirstSelected(QListWidget* list);
    void MoveSelected(QListWidget* from, QListWidget* to);
    void SelectAt(QListWidget* list, int index);
    void UpdateButtons();

    bool running() const { return m_running; }
    QString folder() const { return m_folder; }

    QLabel* SrcLabel = nullptr;
    QLabel* DstLabel = nullptr;
    QListWidget* SrcList = nullptr; // sorted
    QListWidget* DstList = nullptr; // in insertion order
    QToolButton* IncludeBtn = nullptr;
    QToolButton* IncAllBtn = nullptr;
    QToolButton* ExcludeBtn = nullptr;
    QToolButton* ExAllBtn = nullptr;
    QProgressBar* ProgressGauge = nullptr;
    QPlainTextEdit* Logs = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* btnRepair = nullptr; // "&Ripara"
    QPushButton* CancelBtn = nullptr; // "&Chiudi"
    storage::Table* UtilitiesTable = nullptr;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void addTo(QListWidget* list, const QString& entry);
    void repairOne(const QString& entry, const QString& copyFolder);
    void log(const QString& line);

    QString m_folder;
    bool m_running = false;
    bool m_stopRequested = false;
};

} // namespace orv::ui
