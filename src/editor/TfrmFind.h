#pragma once
// The find-and-replace dialog of the editor. It only holds what the user
// asks for; the editor window runs the commands of its buttons, so that the
// search goes on in the text behind the dialog.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace orv {

class TfrmFind : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFind(QWidget* parent = nullptr);

    // The options of TTextControl::FindText from the check boxes.
    int options() const;

    QLineEdit* edFind;
    QLineEdit* edReplace;
    QCheckBox* chkMatchCase;
    QCheckBox* chkWholeWord;
    QPushButton* btnFindNext;
    QPushButton* btnReplace;
    QPushButton* btnReplaceAll;
    QPushButton* btnClose;
};

} // namespace orv
