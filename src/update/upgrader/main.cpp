// orvanta-upgrader: installs a downloaded release once the program has ended
// (Upgrader.h). Started without arguments it only says what it is.
#include "update/upgrader/Upgrader.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTextStream>

namespace {

const QString kCaption = QStringLiteral("Upgrader v3.4");

bool canShowWindows()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Tells the clerk in a message box; also on stderr. In a build with the test
// seams, ORVANTA_UPGRADER_REPORT names a file that receives the messages
// instead of the box.
void report(int argc, char** argv, const QStringList& messages, QMessageBox::Icon icon)
{
    const QString text = messages.join(QLatin1String("\n\n"));
    QTextStream(stderr) << text << '\n';
#ifdef ORVANTA_TEST_SEAMS
    if (const QString path = qEnvironmentVariable("ORVANTA_UPGRADER_REPORT"); !path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::Append))
            file.write(text.toUtf8() + '\n');
        return;
    }
#endif
    if (!canShowWindows())
        return;
    QApplication app(argc, argv);
    QMessageBox box(icon, kCaption, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        report(argc, argv,
               {QStringLiteral("Programma di aggiornamento di Orvanta.\n\n"
                               "Installa una nuova versione scaricata da Orvanta con \u00abAggiornamento via "
                               "Internet\u00bb e riavvia il programma. Non occorre avviarlo a mano: lo avvia "
                               "Orvanta al termine dello scaricamento.")},
               QMessageBox::Information);
        return 0;
    }
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    QString error;
    const std::optional<orv::update::UpgraderRequest> request = orv::update::parseUpgraderArguments(arguments, &error);
    if (!request) {
        report(argc, argv, {error}, QMessageBox::Warning);
        return 3;
    }
    QStringList messages;
    orv::update::Upgrader upgrader;
    upgrader.tell = [&](const QString& message) { messages << message; };
    const int code = upgrader.run(*request);
    if (!messages.isEmpty())
        report(argc, argv, messages, QMessageBox::Warning);
    return code;
}
