// KELMA.ini as the program reads it at start and writes it at exit. Any bytes
// must read without a crash; writing our section back and reading again must
// give the same values, and every other section must keep its keys and values.
#include "app/GlobalState.h"
#include "platform/EntityData.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

using Snapshot = std::map<QString, QString>; // "section\nkey" -> value

// The sections and keys of the file other than the program's own.
Snapshot foreignValues(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = orv::decodeUtf8OrWindows1252(bytes);
    static const QRegularExpression header(QStringLiteral("^\\s*\\[([^\\]\\r\\n]*)\\]"),
                                           QRegularExpression::MultilineOption);
    const orv::IniFile ini(path);
    Snapshot out;
    for (auto it = header.globalMatch(text); it.hasNext();) {
        const QString section = it.next().captured(1);
        if (section.trimmed().compare(QLatin1String("DATIENTE"), Qt::CaseInsensitive) == 0)
            continue;
        for (const QString& key : ini.sectionKeys(section))
            out[section.toUpper() + QLatin1Char('\n') + key.toUpper()] = ini.readString(section, key);
    }
    return out;
}

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    orv::setProgramFolder(dir.path() + QDir::separator());
    const QString path = orv::app::settingsPath();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            fail("cannot write the input");
    }
    orv::app::ReadSettings();
    const orv::EntityData read = orv::entityData();
    const orv::app::StartupState state = orv::app::startupState();
    const Snapshot before = foreignValues(path);

    if (!orv::app::WriteSettings())
        return 0;
    orv::entityData() = {};
    orv::app::ReadSettings();
    if (!(orv::entityData() == read))
        fail("the authority's data changed through a write");
    if (orv::app::startupState().HistoryPending != state.HistoryPending
        || orv::app::startupState().ReminderDate != state.ReminderDate)
        fail("the start-up state changed through a write");
    if (foreignValues(path) != before)
        fail("a section the program does not own changed");
    return 0;
}
