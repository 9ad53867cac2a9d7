#pragma once
// The control's button bar: font, size, bold, italic, underline, colour,
// paragraph alignment and lists. It shows the format at the caret and reports choices;
// the control applies them (TTextControl::setButtonBarHandle).

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QWidget>

class QComboBox;
class QFontComboBox;
class QHBoxLayout;
class QToolButton;

namespace orv {

class TButtonBar : public QWidget {
    Q_OBJECT
public:
    explicit TButtonBar(QWidget* parent = nullptr);
    void showFormat(const QTextCharFormat& chars, const QTextBlockFormat& block, bool editable);
    // The list kind of the caret's paragraph: 0 none, 1 bulleted, 2 numbered.
    void showList(int kind);

signals:
    void charFormatChosen(const QTextCharFormat& format);
    void alignmentChosen(Qt::Alignment alignment);
    void listChosen(int kind);       // 1 bulleted, 2 numbered
    void listLevelChosen(int delta); // +1 deeper, -1 shallower

private:
    QToolButton* toggle(const QString& name, const QString& icon, const QString& hint);
    void addListButtons(QHBoxLayout* lay);
    QFontComboBox* m_font;
    QComboBox* m_size;
    QToolButton* m_bold;
    QToolButton* m_italic;
    QToolButton* m_underline;
    QToolButton* m_color;
    QToolButton* m_align[4];
    QToolButton* m_bullets;
    QToolButton* m_numbers;
    bool m_updating = false;
};

// The drawn icons of the list commands, shared with the window's menu.
enum class ListIcon { Bullets, Numbers, LevelUp, LevelDown };
QIcon listIcon(ListIcon which);

} // namespace orv
