// Nothing clipped or overlapping in the main window and its dialogs.
#include "LayoutCheck.h"
#include "MainWindowHarness.h"

#include "ui/main/EntityDataDialog.h"
#include "ui/main/UserProcDialog.h"
#include "ui/main/WWWUpdateDialog.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>

namespace orv::test {
namespace {

using LayoutTest = MainWindowHarness;

TEST_F(LayoutTest, MainWindowShowsItsTextsWholeOnBothPages)
{
    window->resize(1280, 960);
    expectTextsWhole(window.get());
    saveScreenshot(window.get(), QStringLiteral("main-modulistica"));
    selectProcedure(QStringLiteral("05 Licitazione privata"));
    click("btnArchivio");
    expectTextsWhole(window.get());
    saveScreenshot(window.get(), QStringLiteral("main-archivio"));
    auto* menu = child<QToolButton>("btnMenuPratiche")->menu();
    menu->popup(QPoint(0, 0));
    saveScreenshot(menu, QStringLiteral("menu-pratiche"));
    menu->hide();
}

// The standard list at start: titles that fit their column on one line sit
// in rows of one height, however narrow the column was when the rows were
// first measured.
TEST_F(LayoutTest, StandardDocumentListRowsAreEvenAtStart)
{
    window.reset();
    dm.reset();
    const QStringList titles = {
        QStringLiteral("Disciplinare di gara - modalità di presentazione delle offerte e svolgimento della gara"),
        QStringLiteral("Capitolato speciale d'appalto del servizio"),
        QStringLiteral("Verbale della commissione - ammissione e valutazione delle offerte tecniche"),
        QStringLiteral("Comunicazioni ai concorrenti: esclusione e richiesta di giustificazioni"),
    };
    for (const QString& t : titles)
        folder->addDocument(QStringLiteral("05"), QStringLiteral("9"), t, "x");
    dm = std::make_unique<Tdm>();
    dm->DataModuleCreate();
    window = std::make_unique<ui::TfrmMain>(dm.get(), &editor, nullptr);
    window->resize(800, 600);
    window->show();
    selectProcedure(QStringLiteral("05 Licitazione privata"));
    QCoreApplication::processEvents();
    // The window manager gives the window its size after it is shown.
    window->resize(1280, 960);
    QCoreApplication::processEvents();
    QTableView* view = child<ui::TBandGrid>("dxGridDocumenti")->view();
    ASSERT_GT(view->model()->rowCount(), titles.size());
    for (int row = 1; row < view->model()->rowCount(); ++row)
        EXPECT_EQ(view->rowHeight(row), view->rowHeight(0)) << row;
}

// A small dialog is wide enough for its whole title in the title bar: the
// text in the title bar's bold font, beside the icon and the frame's buttons.
TEST_F(LayoutTest, DialogsShowTheirWholeTitle)
{
    struct Case {
        QDialog* dialog;
        QString title;
    };
    const Case cases[] = {
        {window->dlgConf(), QStringLiteral("Dati dell'Ente")},
        {window->dlgUserProc(), QStringLiteral("Modifica pratica")},
        {window->dlgUserProc(), QStringLiteral("Licitazione privata - Nuova pratica")},
        {window->dlgUserProc(), QStringLiteral("Intervento in amministrazione diretta - Nuova pratica")},
        {window->dlgWWWUpdate(), QStringLiteral("Aggiornamento via Internet")},
        {window->dlgWWWUpdate(), QStringLiteral("Aggiornamento non disponibile")},
        {window->dlgWWWUpdate(), QStringLiteral("Aggiornamento annullato")},
    };
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const QFontMetrics fm(titleFont);
    constexpr int kIconAndButtons = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        c.dialog->setWindowTitle(c.title);
        c.dialog->show();
        EXPECT_LE(fm.horizontalAdvance(c.title) + kIconAndButtons, c.dialog->minimumWidth());
        EXPECT_LE(fm.horizontalAdvance(c.title) + kIconAndButtons, c.dialog->width());
        c.dialog->hide();
    }
}

TEST_F(LayoutTest, DialogsFitTheirControls)
{
    entityData().COMUNE = QStringLiteral("SAN GIOVANNI IN PERSICETO");
    window->dlgConf()->setValues(entityData());
    window->dlgUserProc()->setWindowTitle(QStringLiteral("Licitazione privata - Nuova pratica"));
    window->dlgUserProc()->setValues(kToday, QStringLiteral("Fornitura di carta per fotocopie 2006"));
    for (QDialog* d : std::initializer_list<QDialog*>{window->dlgConf(), window->dlgUserProc(), window->dlgWWWUpdate()}) {
        SCOPED_TRACE(d->objectName().toStdString());
        d->show();
        expectTextsWhole(d);
        expectNoOverlap(d);
        saveScreenshot(d, d->objectName());
        d->hide();
    }
}

} // namespace
} // namespace orv::test
