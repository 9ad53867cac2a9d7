/*
 * Builds and runs the fixed-size download progress dialog, a window of 456 x 277 logical pixels.
 * The constructor lays out a picture panel, a title and a hidden note. It then calls three build
 * helpers in order: the current-file group, the all-files group, and the bottom row with the
 * engraved name and the two buttons. Finish() hides both groups, shows the note, and moves the
 * default button from CancelBtn to FinishBtn. Every close passes through closeEvent, which asks
 * the user unless m_closeWithoutAsking was set first by FinishBtn, CloseWithoutAsking() or a
 * confirmed answer.
 */
#include "update/WizardForm.h"

#include "platform/Dialogs.h"
#include "update/UpdateTexts.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace orv {
namespace {

// The window was drawn at 120 pixels per inch as 570 x 346; these are its
// measures at the 96 of a logical pixel.
constexpr int kWidth = 456;
constexpr int kHeight = 277;
constexpr int kRight = 136; // left edge of everything beside the picture
// Width of the right-hand column, leaving an 8-pixel right margin: 456 - 136 - 8 = 312.
constexpr int kRightWidth = kWidth - kRight - 8;

// Shown, padded with one space on each side, as the engraved name in the bottom-left corner.
const QString kComponentName = QStringLiteral("TWebUpdater");

// Creates a named label at a fixed geometry; the parent owns it, so Qt deletes it with the dialog.
QLabel* label(QWidget* parent, const char* name, const QRect& r)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText); // addresses come from the server
    l->setGeometry(r);
    return l;
}

// Values set on these bars are percentages, because the range is 0 to 100; no percentage text is
// drawn.
QProgressBar* bar(QWidget* parent, const char* name, const QRect& r)
{
    auto* b = new QProgressBar(parent);
    b->setObjectName(QLatin1String(name));
    b->setRange(0, 100);
    b->setValue(0);
    b->setTextVisible(false);
    b->setGeometry(r);
    return b;
}

// A read-only edit that also ignores every typed character (the address
// can still be selected and copied).
class AddressEdit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    // Only the copy and select-all shortcuts reach QLineEdit; every other key, including arrows,
    // Home and End, is dropped here.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll))
            QLineEdit::keyPressEvent(event);
    }
};

} // namespace

// Draws a 118 x 218 picture, the exact size of Image1, so the default is shown without scaling.
QPixmap DefaultWizardPicture()
{
    QPixmap pixmap(118, 218);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 218);
    sky.setColorAt(0, QColor(0x1f, 0x3f, 0x7a));
    sky.setColorAt(1, QColor(0x6a, 0x9c, 0xd8));
    // The gradient fill covers every pixel, so the pixmap's uninitialised contents never show.
    p.fillRect(pixmap.rect(), sky);
    // A downward arrow into a tray: something arrives.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 220));
    // The shaft runs from x 49 to 69 between y 50 and 100; the head widens to x 32..86 and meets
    // at the tip (59, 130).
    QPainterPath arrow;
    arrow.moveTo(49, 50);
    arrow.lineTo(69, 50);
    arrow.lineTo(69, 100);
    arrow.lineTo(86, 100);
    arrow.lineTo(59, 130);
    arrow.lineTo(32, 100);
    arrow.lineTo(49, 100);
    arrow.closeSubpath();
    p.drawPath(arrow);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 220), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // An open-topped tray: the sides rise from y 156 to 132, at x 24 and x 94, under the arrow's
    // tip.
    p.drawPolyline(QPolygon({QPoint(24, 132), QPoint(24, 156), QPoint(94, 156), QPoint(94, 132)}));
    return pixmap;
}

TWebUpdaterWizardForm::TWebUpdaterWizardForm(const QPixmap& picture, bool stayOnTop, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("WebUpdaterWizardForm"));
    // The dialog deletes itself once it is closed, so callers must not keep its pointer after a
    // close.
    setAttribute(Qt::WA_DeleteOnClose);
    // Fixed size, with a title, system menu and close button but no minimise or maximise button.
    Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (stayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    setWindowTitle(UpdateText(0));
    setFixedSize(kWidth, kHeight);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel1->setGeometry(8, 8, 120, 220);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    // The one-pixel inset leaves the panel's sunken frame visible around the 118 x 218 picture.
    Image1->setGeometry(1, 1, 118, 218);
    const QPixmap shown = picture.isNull() ? DefaultWizardPicture() : picture;
    // A picture of any other size is stretched without keeping its aspect; a 236 x 436 picture,
    // for example, is halved.
    Image1->setScaledContents(shown.size() != Image1->size()); // stretched to fill the panel
    Image1->setPixmap(shown);

    WizardTitle = label(this, "WizardTitle", QRect(kRight, 6, kRightWidth, 30));
    QFont titleFont(QStringLiteral("Times New Roman"), 16);
    titleFont.setBold(true);
    titleFont.setItalic(true);
    WizardTitle->setFont(titleFont);
    WizardTitle->setText(UpdateText(1));
    // Starts at height 0, so it is invisible until Finish() sizes it to the wrapped note.
    AfterNote = label(this, "AfterNote", QRect(kRight, 44, kRightWidth, 0));
    AfterNote->setWordWrap(true);
    AfterNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Each later sibling is stacked above the earlier ones, so the groups cover the area where
    // AfterNote later appears.
    buildCurrentFile();
    buildAllFiles();
    buildBottom();

    // Centres the window on the primary screen's available area; if there is no screen, the
    // position is left unchanged.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TWebUpdaterWizardForm::buildCurrentFile()
{
    LCurrentFile = new QGroupBox(QLatin1Char(' ') + UpdateText(3) + QLatin1Char(' '), this);
    LCurrentFile->setObjectName(QStringLiteral("LCurrentFile"));
    LCurrentFile->setGeometry(kRight, 40, kRightWidth, 126);
    // Inner width of the group: 312 - 16 = 296, which leaves 8 pixels on each side.
    const int w = kRightWidth - 16;
    LDownloadingFileFrom = label(LCurrentFile, "LDownloadingFileFrom", QRect(8, 20, w, 16));
    LDownloadingFileFrom->setText(UpdateText(5));
    FileURL = new AddressEdit(LCurrentFile);
    FileURL->setObjectName(QStringLiteral("FileURL"));
    FileURL->setGeometry(8, 36, w, 18);
    FileURL->setReadOnly(true);
    FileURL->setFrame(false);
    // The edit takes the window's background and the highlight colour for its text, so the address
    // reads as a coloured label rather than an input.
    QPalette palette = FileURL->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    palette.setColor(QPalette::Text, palette.color(QPalette::Highlight));
    FileURL->setPalette(palette);
    FileSizeLab = label(LCurrentFile, "FileSizeLab", QRect(8, 56, w, 16));
    TransferRateLab = label(LCurrentFile, "TransferRateLab", QRect(8, 72, w, 16));
    EstimatedTimeLeftLab = label(LCurrentFile, "EstimatedTimeLeftLab", QRect(8, 88, w, 16));
    EstimatedTimeLeftLab->setText(UpdateText(22));
    ProgressCurrentFile = bar(LCurrentFile, "ProgressCurrentFile", QRect(8, 106, w, 12));
}

void TWebUpdaterWizardForm::buildAllFiles()
{
    LAllFiles = new QGroupBox(QLatin1Char(' ') + UpdateText(4) + QLatin1Char(' '), this);
    LAllFiles->setObjectName(QStringLiteral("LAllFiles"));
    // The group spans y 170 to 228, ending level with the picture panel (8 + 220).
    LAllFiles->setGeometry(kRight, 170, kRightWidth, 58);
    AllDownloading = label(LAllFiles, "AllDownloading", QRect(8, 20, kRightWidth - 16, 16));
    ProgressAllFiles = bar(LAllFiles, "ProgressAllFiles", QRect(8, 38, kRightWidth - 16, 12));
}

void TWebUpdaterWizardForm::buildBottom()
{
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    // A separator line across the full width, inset by 8 pixels, above the button row.
    Bevel1->setGeometry(8, 234, kWidth - 16, 2);

    // Drawn engraved: the highlight one pixel below and to the right.
    const QString name = QLatin1Char(' ') + kComponentName + QLatin1Char(' ');
    AboutShadow = label(this, "AboutShadow", QRect(11, 251, 120, 16));
    // Created after the shadow, so it is stacked on top, and sits one pixel up and to the left of
    // it.
    AboutLabel = label(this, "AboutLabel", QRect(10, 250, 120, 16));
    for (QLabel* l : {AboutShadow, AboutLabel}) {
        l->setText(name);
        QPalette p = l->palette();
        // The text uses the Dark colour and the shadow below it uses Light, which gives the
        // engraved look.
        p.setColor(QPalette::WindowText, p.color(l == AboutLabel ? QPalette::Dark : QPalette::Light));
        l->setPalette(p);
    }

    FinishBtn = new QPushButton(UpdateText(18), this);
    FinishBtn->setObjectName(QStringLiteral("FinishBtn"));
    // The buttons are 86 pixels wide with an 8-pixel gap: Finish spans x 268..354 and Cancel spans
    // x 362..448, ending at kWidth - 8.
    FinishBtn->setGeometry(kWidth - 188, 244, 86, 25);
    // Stays disabled until Finish() is called.
    FinishBtn->setEnabled(false);
    CancelBtn = new QPushButton(UpdateText(17), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(kWidth - 94, 244, 86, 25);
    CancelBtn->setDefault(true);
    // The close is queued, so it runs after the click has been handled, and it goes through
    // closeEvent with its question.
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        // The window's close command, as from the title bar.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    connect(FinishBtn, &QPushButton::clicked, this, [this] {
        // Even if the button were enabled early, nothing happens before the finished state.
        if (!m_finished)
            return;
        // Set before close() so that closeEvent accepts without asking.
        m_closeWithoutAsking = true;
        close();
        // The dialog is deleted later by the event loop, not inside close(), so the callback
        // member can still be read here.
        if (OnFinishPressed)
            OnFinishPressed();
    });
}

void TWebUpdaterWizardForm::Finish()
{
    m_finished = true;
    WizardTitle->setText(UpdateText(2));
    // The note is formatted with the application title.
    QString note = UpdateTextFmt(10, {applicationTitle()});
    // Converts CRLF first and then a lone CR, so "a\r\nb\rc" becomes "a\nb\nc"; doing it the other
    // way round would turn each CRLF into two line breaks.
    note.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    AfterNote->setText(note);
    // Sets the height that the wrapped note needs at the label's 312-pixel width.
    AfterNote->setFixedHeight(AfterNote->heightForWidth(AfterNote->width()));
    ProgressCurrentFile->setValue(100);
    ProgressAllFiles->setValue(100); // also when the last file was skipped
    // Hiding both groups uncovers the note, which sits in the same area.
    LCurrentFile->hide();
    LAllFiles->hide();
    // Cancel gives up the default and the focus, so Enter presses FinishBtn from here on.
    CancelBtn->setEnabled(false);
    CancelBtn->setDefault(false);
    FinishBtn->setText(UpdateText(16));
    FinishBtn->setEnabled(true);
    FinishBtn->setDefault(true);
    FinishBtn->setFocus();
}

void TWebUpdaterWizardForm::CloseWithoutAsking()
{
    m_closeWithoutAsking = true;
    close();
}

// Esc is routed through close(), so it asks the same question as the title bar's close button
// instead of QDialog's plain hide.
void TWebUpdaterWizardForm::reject() { close(); }

void TWebUpdaterWizardForm::closeEvent(QCloseEvent* event)
{
    if (m_closeWithoutAsking) {
        event->accept();
        return;
    }
    // No is the default answer; any result other than Yes, such as No or a dismissed box, leaves
    // the window open.
    if (messageBox(applicationTitle(), UpdateText(27), MessageIcon::Question, mbYes | mbNo, mbNo) != mbYes) {
        event->ignore();
        return;
    }
    // The component stops the update; its own close request is this one.
    m_closeWithoutAsking = true;
    event->accept();
    // The callback runs after the close has been accepted.
    if (OnCancelConfirmed)
        OnCancelConfirmed();
}

} // namespace orv
