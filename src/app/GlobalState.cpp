/*
 * Loads and saves the authority's data and the start-up state in section DATIENTE of KELMA.ini, in
 * the user data folder. ReadSettings has to run before WriteSettings. It sets a file-level flag
 * that, when the file could not be read, makes every later write refuse, so defaults never replace
 * the file's contents. Both kinds of state live in function-local statics shared with the rest of
 * the program.
 */
#include "app/GlobalState.h"

#include "platform/EntityData.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"

namespace orv::app {
namespace {

const QString kSection = QStringLiteral("DATIENTE");
const QString kHistoryKey = QStringLiteral("HISTORY3.00");
const QString kReminderKey = QStringLiteral("SPOT_DATE");

// Any non-zero integer is true; a missing or non-numeric value is the default.
bool readBoolean(const IniFile& ini, const QString& key, bool defaultValue)
{
    bool ok = false;
    // For example, " 1 " gives true, "0" gives false, and "si" gives the default.
    const int v = ini.readString(kSection, key).trimmed().toInt(&ok);
    return ok ? v != 0 : defaultValue;
}

bool g_leftAlone = false;

} // namespace

StartupState& startupState()
{
    static StartupState state;
    return state;
}

QString settingsPath() { return userDataFolder() + QStringLiteral("KELMA.ini"); }

bool ReadSettings(QString* error)
{
    const IniFile ini(settingsPath());
    // Only an unreadable file blocks writing. In any other state, such as a missing file, the
    // defaults are used and may later be written.
    g_leftAlone = ini.state() == IniFile::State::Unreadable;
    if (g_leftAlone && error)
        *error = ini.lastError();
    EntityData& data = entityData();
    for (const QString& key : EntityData::keys())
        data.setValue(key, ini.readString(kSection, key));

    StartupState& state = startupState();
    state.HistoryPending = readBoolean(ini, kHistoryKey, true);
    const QDate reminder = parseShortDate(ini.readString(kSection, kReminderKey));
    // A missing or invalid date is stored as zeroDate(), which means never.
    state.ReminderDate = reminder.isValid() ? reminder : zeroDate();
    return !g_leftAlone;
}

bool settingsLeftAlone() { return g_leftAlone; }

bool WriteSettings(QString* error)
{
    if (g_leftAlone) {
        // What we hold are defaults, not the file's values: writing them
        // would replace the authority's data the file still has.
        if (error)
            *error = QStringLiteral("Il file non era leggibile all'avvio e non viene modificato.");
        return false;
    }
    const EntityData& data = entityData();
    const StartupState& state = startupState();
    QList<std::pair<QString, QString>> entries;
    for (const QString& key : EntityData::keys())
        entries.append({key, data.value(key)});
    // An invalid date is written as zeroDate(), the same value that reading treats as never.
    const QDate reminder = state.ReminderDate.isValid() ? state.ReminderDate : zeroDate();
    entries.append({kHistoryKey, state.HistoryPending ? QStringLiteral("1") : QStringLiteral("0")});
    entries.append({kReminderKey, formatShortDate(reminder)});
    IniFile ini(settingsPath());
    // A single call writes every entry, so the file gets either all the values or none of them.
    if (ini.writeStrings(kSection, entries))
        return true;
    if (error)
        *error = ini.lastError();
    return false;
}

} // namespace orv::app
