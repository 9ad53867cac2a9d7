#pragma once
#include <QWidget>

#include <memory>

class QLineEdit;
class QPrinter;
class QTextBrowser;
class QToolBar;

namespace orv::app {

// Our help viewer: the HTML manual "Manuale/index.html" beside the program,
// in a window of its own that nothing waits for.
class TfrmManual : public QWidget {
    Q_OBJECT
public:
    explicit TfrmManual(QWidget* parent = nullptr);
    ~TfrmManual() override;

    // Shows the contents page of the manual in `folder`; a missing manual is
    // reported inside the viewer.
    void showContents(const QString& folder);

    // Shows one page ("page.html" or "page.html#part") of the manual in
    // `folder`, also over a modal window; a page that is not there shows the
    // contents page.
    void showPage(const QString& folder, const QString& page);

    // Lists the pages whose text holds every word of `text`, each a link
    // that opens the page at the first word.
    void search(const QString& text);

    // Prints the page shown, on the printer chosen in the print dialog.
    void printPage();

    QTextBrowser* browser() const { return m_browser; }
    QLineEdit* searchBox() const { return m_searchBox; }
    QPrinter* printer() const { return m_printer.get(); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void buildSearchAndPrint(QToolBar* bar);
    void present();
    void placeOnScreen();

    QTextBrowser* m_browser;
    QLineEdit* m_searchBox = nullptr;
    std::unique_ptr<QPrinter> m_printer;
    QString m_folder;
    QString m_findAfterLoad;
};

// The manual's folder among the program's files (programShareFolder()).
QString manualFolder();

} // namespace orv::app
