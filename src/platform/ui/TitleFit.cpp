/*
 * Widens a dialog so that its title bar can show the whole title. A watcher, parented to the
 * dialog and installed as its event filter, records the dialog's design width and whether it is
 * fixed. It fits the width once on construction and again on every title change.
 */
#include "platform/ui/TitleFit.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QWidget>

namespace orv {
namespace {

// Icon, close/minimise/maximise buttons and the frame's padding.
constexpr int kTitleBarExtra = 120;

class TitleWatcher : public QObject {
public:
    explicit TitleWatcher(QWidget* dialog)
        : QObject(dialog), m_designWidth(dialog->minimumWidth()),
          m_fixed(dialog->minimumWidth() == dialog->maximumWidth())
    {
        fit(dialog);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowTitleChange)
            fit(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void fit(QWidget* dialog) const
    {
        // Example: with a design width of 300 and a title measuring 250 px, the width is 250 + 120
        // = 370; a title of 150 px keeps it at 300.
        const int width = qMax(m_designWidth, titleBarWidth(dialog->windowTitle()));
        if (m_fixed)
            dialog->setFixedWidth(width);
        else
            dialog->setMinimumWidth(width);
    }

    int m_designWidth;
    bool m_fixed;
};

} // namespace

// Measured with the application font in bold, which stands in for the title bar's own font.
int titleBarWidth(const QString& title)
{
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarExtra;
}

void keepTitleWhole(QWidget* dialog)
{
    dialog->installEventFilter(new TitleWatcher(dialog));
}

} // namespace orv
