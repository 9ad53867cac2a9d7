/*
 * A fixed-size "please wait" window for the archive repair: a bold wrapping label over a 0 to 100
 * bar, set up with absolute geometry. show() centres it on the primary screen and, like
 * setPercent, calls processMessages() right after updating the window. repairProgressFactory hands
 * out a new, parentless window on each call, owned by the caller's unique_ptr.
 */
#include "ui/main/RepairProgress.h"

#include "platform/ui/TitleFit.h"

#include "platform/PendingMessages.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

namespace orv::ui {

TDlgDPDbOnProgress::TDlgDPDbOnProgress(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgDPDbOnProgress"));
    setWindowTitle(QStringLiteral("Attendere prego ..."));
    // A caption without border icons: the repair cannot be closed halfway.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(313, 109);
    keepTitleWhole(this);

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::Box);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(8, 8, 297, 93);

    LabInfo = new QLabel(this);
    LabInfo->setObjectName(QStringLiteral("LabInfo"));
    QFont bold = font();
    bold.setBold(true);
    LabInfo->setFont(bold);
    // Long table names wrap onto a second line instead of being cut.
    LabInfo->setWordWrap(true);
    LabInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LabInfo->setGeometry(16, 14, 281, 42);

    ProgressGauge = new QProgressBar(this);
    ProgressGauge->setObjectName(QStringLiteral("ProgressGauge"));
    ProgressGauge->setRange(0, 100);
    ProgressGauge->setTextVisible(false);
    ProgressGauge->setGeometry(21, 62, 271, 21);
}

void TDlgDPDbOnProgress::show()
{
    // Moves the dialog's centre onto the centre of the screen's available area. For an area of
    // 0,0,1920x1040 the centre is (959,519), and the dialog's rect centre is (156,54), so it moves
    // to (803,465). Without a primary screen, the position is left as it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::show();
    processMessages();
}

void TDlgDPDbOnProgress::setText(const QString& text) { LabInfo->setText(text); }

void TDlgDPDbOnProgress::setPercent(int percent)
{
    // Out-of-range input is clamped, not rejected: -5 shows as 0 and 130 as 100.
    ProgressGauge->setValue(qBound(0, percent, 100));
    processMessages();
}

void TDlgDPDbOnProgress::close() { QDialog::close(); }

RepairProgressFactory repairProgressFactory()
{
    return [] { return std::make_unique<TDlgDPDbOnProgress>(); };
}

} // namespace orv::ui
