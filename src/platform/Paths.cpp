/*
 * Maps paths typed in Windows style onto this machine's file system and back. A: and B: go to two
 * diskette mount folders, other drive letters go to the root, and backslashes become slashes.
 * Tests can redirect the mount folders through two file-local strings. toDisplayPath reverses only
 * the diskette case, and on Windows both translations return their input unchanged.
 */
#include "platform/Paths.h"

#include <QDir>

namespace orv {

QChar nativeSeparator() { return QDir::separator(); }

QString withTrailingSeparator(const QString& folder)
{
    // An empty folder stays empty instead of becoming a lone separator, which would name the root.
    if (folder.isEmpty())
        return folder;
    QString f = QDir::toNativeSeparators(folder);
    if (!f.endsWith(nativeSeparator()))
        f += nativeSeparator();
    return f;
}

namespace {
// Empty means no test override, so disketteFolder falls back to the fixed mount folders.
QString g_disketteA, g_disketteB;
} // namespace

QString disketteFolder(int index)
{
    // Any index other than 0 selects B:.
    if (index == 0)
        return g_disketteA.isEmpty() ? QStringLiteral("/media/floppy0") : g_disketteA;
    return g_disketteB.isEmpty() ? QStringLiteral("/media/floppy1") : g_disketteB;
}

void setDisketteFoldersForTests(const QString& a, const QString& b)
{
    // Without the trailing slash, as the mount folders are written.
    auto bare = [](QString f) {
        // Trailing slashes are stripped but a lone "/" is kept, so the root stays the root:
        // "/tmp/a//" gives "/tmp/a".
        while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
            f.chop(1);
        return f;
    };
    g_disketteA = bare(a);
    g_disketteB = bare(b);
}

QString fromWindowsPath(const QString& typed)
{
#ifdef Q_OS_WIN
    return typed;
#else
    QString p = typed;
    // Drive form, traced: "a:\KELMA.001" gives drive 'A' and rest "/KELMA.001", so
    // "/media/floppy0/KELMA.001". "C:\Backup\x.001" gives "/Backup/x.001", and "C:" alone gives
    // "/".
    if (p.size() >= 2 && p[1] == QLatin1Char(':') && p[0].isLetter()) {
        const QChar drive = p[0].toUpper();
        QString rest = p.mid(2);
        rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (drive == QLatin1Char('A') || drive == QLatin1Char('B')) {
            const QString mount = disketteFolder(drive == QLatin1Char('A') ? 0 : 1);
            // "A:" and "A:\" both give the mount folder itself, with a trailing slash.
            if (rest.isEmpty() || rest == QLatin1String("/"))
                return mount + QLatin1Char('/');
            return mount + (rest.startsWith(QLatin1Char('/')) ? rest : QLatin1Char('/') + rest);
        }
        return rest.startsWith(QLatin1Char('/')) ? rest : QLatin1Char('/') + rest;
    }
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
#endif
}

QString toDisplayPath(const QString& path)
{
#ifdef Q_OS_WIN
    return path;
#else
    for (int i = 0; i < 2; ++i) {
        const QString mount = disketteFolder(i);
        // The added slash keeps "/media/floppy0x" from matching. "/media/floppy0/DATI/x" shows as
        // "A:\DATI\x", and the mount folder itself shows as "A:\".
        if (path == mount || path.startsWith(mount + QLatin1Char('/'))) {
            QString rest = path.mid(mount.size());
            rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
            if (rest.isEmpty())
                rest = QStringLiteral("\\");
            return QString(QChar(u'A' + i)) + QLatin1Char(':') + rest;
        }
    }
    return path;
#endif
}

} // namespace orv
