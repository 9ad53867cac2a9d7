/*
 * Lays out the button bar's widgets in one row and turns clicks, shortcut keys and colour-menu
 * picks into the charFormatChosen, alignmentChosen, listChosen and listLevelChosen signals.
 * showFormat and showList work the other way, setting the widgets from the format at the caret.
 * While they do, m_updating is raised, and the handlers that could fire from those changes check
 * it, so a shown state is not reported back as a user's choice. Icons come from the editor
 * resource, which the constructor initialises, or are drawn at run time by colorIcon and listIcon.
 */
#include "editor/TButtonBar.h"

#include <QAction>
#include <QComboBox>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in a global function that
// the constructor calls before any ":/editor/" icon is loaded.
static void initButtonBarResources() { Q_INIT_RESOURCE(editor); }

namespace orv {
namespace {

// A 22×22 transparent icon: a bold black "A" in the top 16 pixels, and below it a 16×4 bar in the
// given colour, so the colour button shows the last colour picked.
QIcon colorIcon(const QColor& c)
{
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, 22, 16), Qt::AlignCenter, QStringLiteral("A"));
    p.fillRect(QRect(3, 17, 16, 4), c);
    return QIcon(pm);
}

} // namespace

TButtonBar::TButtonBar(QWidget* parent) : QWidget(parent)
{
    initButtonBarResources();
    setObjectName(QStringLiteral("bb1"));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 2, 4, 2);
    lay->setSpacing(2);

    m_font = new QFontComboBox(this);
    m_font->setObjectName(QStringLiteral("bbFont"));
    m_font->setToolTip(QStringLiteral("Carattere"));
    m_font->setMinimumWidth(180);
    lay->addWidget(m_font);
    m_size = new QComboBox(this);
    m_size->setObjectName(QStringLiteral("bbSize"));
    m_size->setToolTip(QStringLiteral("Dimensione"));
    m_size->setEditable(true);
    // The size box is editable, so sizes outside this list can be typed; sizeChosen below checks
    // them.
    for (int s : {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 48, 72})
        m_size->addItem(QString::number(s));
    m_size->setMinimumContentsLength(3);
    lay->addWidget(m_size);
    lay->addSpacing(6);

    m_bold = toggle(QStringLiteral("bbBold"), QStringLiteral("format-text-bold"), QStringLiteral("Grassetto"));
    m_italic = toggle(QStringLiteral("bbItalic"), QStringLiteral("format-text-italic"), QStringLiteral("Corsivo"));
    m_underline = toggle(QStringLiteral("bbUnderline"), QStringLiteral("format-text-underline"), QStringLiteral("Sottolineato"));
    // The keys every word processor has. They act at once, as a click does
    // (a button's own shortcut clicks it only after a short animation), and
    // like the buttons they do nothing in view mode.
    for (auto [b, key] : {std::pair{m_bold, Qt::Key_B}, std::pair{m_italic, Qt::Key_I}, std::pair{m_underline, Qt::Key_U}}) {
        auto* a = new QAction(this);
        a->setShortcut(QKeySequence(Qt::CTRL | key));
        connect(a, &QAction::triggered, b, &QAbstractButton::click);
        addAction(a);
        b->setToolTip(b->toolTip() + QStringLiteral(" (") + a->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')'));
        lay->addWidget(b);
    }

    m_color = new QToolButton(this);
    m_color->setObjectName(QStringLiteral("bbColor"));
    m_color->setToolTip(QStringLiteral("Colore del testo"));
    m_color->setAutoRaise(true);
    m_color->setIcon(colorIcon(Qt::black));
    m_color->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_color);
    const std::pair<const char*, QColor> colors[] = {
        {"Nero", Qt::black}, {"Grigio", Qt::gray}, {"Rosso", Qt::red}, {"Rosso scuro", Qt::darkRed},
        {"Verde", Qt::darkGreen}, {"Blu", Qt::blue}, {"Blu scuro", Qt::darkBlue}, {"Arancio", QColor(230, 120, 0)},
        {"Viola", Qt::darkMagenta}, {"Ciano scuro", Qt::darkCyan},
    };
    for (const auto& [name, color] : colors) {
        QPixmap pm(14, 14);
        pm.fill(color);
        // A lambda cannot capture a structured binding before C++20, so the colour is copied into
        // a plain variable first.
        const QColor c = color;
        // Picking a colour repaints the button's icon and sends a format holding only the
        // foreground, so the other character properties of the selection stay as they are.
        menu->addAction(QIcon(pm), QString::fromUtf8(name), this, [this, c] {
            m_color->setIcon(colorIcon(c));
            QTextCharFormat f;
            f.setForeground(c);
            emit charFormatChosen(f);
        });
    }
    m_color->setMenu(menu);
    lay->addWidget(m_color);
    lay->addSpacing(6);

    const std::tuple<const char*, const char*, const char*, Qt::Alignment> aligns[] = {
        {"bbLeft", "format-justify-left", "Allinea a sinistra", Qt::AlignLeft},
        {"bbCenter", "format-justify-center", "Centra", Qt::AlignHCenter},
        {"bbRight", "format-justify-right", "Allinea a destra", Qt::AlignRight},
        {"bbJustify", "format-justify-fill", "Giustifica", Qt::AlignJustify},
    };
    // The order of m_align (left, centre, right, justify) is the order in which showFormat checks
    // them.
    int i = 0;
    for (const auto& [name, icon, hint, a] : aligns) {
        QToolButton* b = toggle(QString::fromLatin1(name), QString::fromLatin1(icon), QString::fromUtf8(hint));
        const Qt::Alignment al = a;
        // The click reports the alignment whatever the button's checked state. The control merges
        // it, and its cursorChanged then calls showFormat, which checks exactly one of the four
        // again.
        connect(b, &QToolButton::clicked, this, [this, al] {
            if (!m_updating)
                emit alignmentChosen(al);
        });
        m_align[i++] = b;
        lay->addWidget(b);
    }
    addListButtons(lay);
    lay->addStretch(1);

    // setCurrentFont in showFormat emits currentFontChanged, so without the m_updating check,
    // showing the caret's font would send it back as a choice. Only the family is sent, not the
    // rest of the font.
    connect(m_font, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        if (m_updating)
            return;
        QTextCharFormat cf;
        cf.setFontFamilies({f.family()});
        emit charFormatChosen(cf);
    });
    // textActivated fires when an item is picked or Enter is pressed in the edit field, not on
    // setEditText. Text that is not a number (for example "abc") or is outside 1 to 1638 (for
    // example "0.5") sends nothing.
    auto sizeChosen = [this] {
        if (m_updating)
            return;
        bool ok = false;
        const double s = m_size->currentText().toDouble(&ok);
        if (!ok || s < 1 || s > 1638)
            return;
        QTextCharFormat cf;
        cf.setFontPointSize(s);
        emit charFormatChosen(cf);
    };
    connect(m_size, &QComboBox::textActivated, this, sizeChosen);
    // clicked passes the new checked state: on gives bold weight, off gives normal weight.
    connect(m_bold, &QToolButton::clicked, this, [this](bool on) {
        if (m_updating)
            return;
        QTextCharFormat cf;
        cf.setFontWeight(on ? QFont::Bold : QFont::Normal);
        emit charFormatChosen(cf);
    });
    connect(m_italic, &QToolButton::clicked, this, [this](bool on) {
        if (m_updating)
            return;
        QTextCharFormat cf;
        cf.setFontItalic(on);
        emit charFormatChosen(cf);
    });
    connect(m_underline, &QToolButton::clicked, this, [this](bool on) {
        if (m_updating)
            return;
        QTextCharFormat cf;
        cf.setFontUnderline(on);
        emit charFormatChosen(cf);
    });
}

void TButtonBar::addListButtons(QHBoxLayout* lay)
{
    lay->addSpacing(6);
    // No icon name is given, so toggle loads no resource; the drawn icons are set just after.
    m_bullets = toggle(QStringLiteral("bbBullets"), {}, QStringLiteral("Elenco puntato"));
    m_numbers = toggle(QStringLiteral("bbNumbers"), {}, QStringLiteral("Elenco numerato"));
    m_bullets->setIcon(listIcon(ListIcon::Bullets));
    m_numbers->setIcon(listIcon(ListIcon::Numbers));
    // Kind 1 is bulleted and 2 numbered, as in listChosen. "kind = kind" copies the structured
    // binding, which a lambda cannot capture by name.
    for (auto [b, kind] : {std::pair{m_bullets, 1}, std::pair{m_numbers, 2}}) {
        connect(b, &QToolButton::clicked, this, [this, kind = kind] {
            if (!m_updating)
                emit listChosen(kind);
        });
        lay->addWidget(b);
    }
    const std::tuple<const char*, const char*, ListIcon, int> levels[] = {
        {"bbLevelDown", "Riduci livello", ListIcon::LevelDown, -1},
        {"bbLevelUp", "Aumenta livello", ListIcon::LevelUp, 1},
    };
    for (const auto& [name, hint, icon, delta] : levels) {
        QToolButton* b = toggle(QString::fromLatin1(name), {}, QString::fromUtf8(hint));
        // The level buttons are one-shot commands: toggle makes them checkable, so that is undone
        // here. showFormat and showList never check them.
        b->setCheckable(false);
        b->setIcon(listIcon(icon));
        connect(b, &QToolButton::clicked, this, [this, d = delta] { emit listLevelChosen(d); });
        lay->addWidget(b);
    }
}

// The previous value of m_updating is restored rather than cleared, so a call made while it is
// already raised does not end that update early. Kind 0 unchecks both buttons.
void TButtonBar::showList(int kind)
{
    const bool updating = m_updating;
    m_updating = true;
    m_bullets->setChecked(kind == 1);
    m_numbers->setChecked(kind == 2);
    m_updating = updating;
}

// Draws three list rows at y = 5, 11 and 17. For the level icons the middle row is indented to x =
// 9. Each row starts with a digit 1 to 3 (numbered) or a dot, then a line from x + 6 to 20.
QIcon listIcon(ListIcon which)
{
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const bool nested = which == ListIcon::LevelUp || which == ListIcon::LevelDown;
    for (int row = 0; row < 3; ++row) {
        const int y = 5 + row * 6;
        const int x = nested && row == 1 ? 9 : 3;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 60, 120));
        if (which == ListIcon::Numbers) {
            QFont f = p.font();
            f.setPixelSize(7);
            f.setBold(true);
            p.setFont(f);
            p.setPen(QColor(40, 60, 120));
            p.drawText(QRect(x - 2, y - 4, 7, 8), Qt::AlignCenter, QString::number(row + 1));
        } else {
            p.drawEllipse(QPointF(x + 1.5, y), 1.8, 1.8);
        }
        p.setPen(QPen(QColor(60, 60, 60), 1.2));
        p.drawLine(x + 6, y, 20, y);
    }
    if (nested) {
        // An arrow into the indent (deeper) or out of it (shallower).
        p.setPen(QPen(QColor(200, 120, 0), 1.6));
        // LevelUp draws the arrow from x = 1 to 7 (into the indent), LevelDown from 7 to 1. The
        // two barbs go 3 pixels back towards the tail, for example to (4, 8) and (4, 14) for
        // LevelUp.
        const int from = which == ListIcon::LevelUp ? 1 : 7, to = which == ListIcon::LevelUp ? 7 : 1;
        p.drawLine(from, 11, to, 11);
        p.drawLine(to, 11, to + (from < to ? -3 : 3), 8);
        p.drawLine(to, 11, to + (from < to ? -3 : 3), 14);
    }
    return QIcon(pm);
}

// Every button made here is checkable, auto-raised and takes no focus, so clicking it leaves
// keyboard focus in the text control. An empty icon name loads nothing.
QToolButton* TButtonBar::toggle(const QString& name, const QString& icon, const QString& hint)
{
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setToolTip(hint);
    if (!icon.isEmpty())
        b->setIcon(QIcon(QStringLiteral(":/editor/%1.png").arg(icon)));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void TButtonBar::showFormat(const QTextCharFormat& chars, const QTextBlockFormat& block, bool editable)
{
    m_updating = true;
    const QFont f = chars.font();
    // Only the family is shown; a font with no point size (pointSizeF of 0 or less, as when sized
    // in pixels) is shown as 12.
    m_font->setCurrentFont(QFont(f.family()));
    const double pt = f.pointSizeF() > 0 ? f.pointSizeF() : 12;
    m_size->setEditText(QString::number(pt));
    m_bold->setChecked(f.bold());
    m_italic->setChecked(f.italic());
    m_underline->setChecked(f.underline());
    // Only the horizontal bits count. No alignment at all (0) is shown as left, the default of a
    // paragraph.
    const Qt::Alignment a = block.alignment() & Qt::AlignHorizontal_Mask;
    m_align[0]->setChecked(a == Qt::AlignLeft || a == Qt::AlignLeading || a == 0);
    m_align[1]->setChecked(a == Qt::AlignHCenter);
    m_align[2]->setChecked(a == Qt::AlignRight || a == Qt::AlignTrailing);
    m_align[3]->setChecked(a == Qt::AlignJustify);
    // All direct child widgets are enabled or disabled together. The colour menu is a child of its
    // button, not of the bar, and the shortcut actions are not widgets, but clicking a disabled
    // button does nothing.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->setEnabled(editable);
    m_updating = false;
}

} // namespace orv
