#pragma once
// The readers and writers behind DocumentIO.h, one per format.
#include "editor/format/Content.h"
#include "editor/format/TxDocument.h"

namespace orv::doc::detail {

// Page values found in the data, 0 where the data give none.
struct ReadResult {
    Content content;
    PageSetup page{0, 0, 0, 0, 0, 0};
};

ReadResult readRtf(const QByteArray& data);
QByteArray writeRtf(const Content& content, const PageSetup& page);

ReadResult readPlainText(const QByteArray& data);
QByteArray writePlainText(const Content& content);

ReadResult readDocx(const QByteArray& data);
QByteArray writeDocx(const Content& content, const PageSetup& page);

// Old binary Word (OLE compound file) through the antiword program.
ReadResult readBinaryWord(const QByteArray& data);

// How antiword runs. Files come from outside (bidders' offers) and antiword
// is old C code, so it runs confined: in a bubblewrap sandbox (no network,
// no files but the system's programs and the one input, read-only, a private
// /tmp) and always under resource limits. Where bubblewrap cannot run (no
// user namespaces) the limits alone confine it, and the log says so.
struct AntiwordSetup {
    enum class Sandbox { Auto, Bubblewrap, LimitsOnly };
    QString antiword = QStringLiteral("/usr/bin/antiword");
    QString bwrap = QStringLiteral("/usr/bin/bwrap");
    Sandbox sandbox = Sandbox::Auto; // Auto: bubblewrap when it works here
    qint64 memoryBytes = 512ll * 1024 * 1024; // address space
    int cpuSeconds = 20;
    qint64 outputBytes = 64ll * 1024 * 1024;
    int wallSeconds = 60;
};
// The setup readBinaryWord uses (tests change it).
AntiwordSetup& antiwordSetup();

// Words taken from the first bytes.
bool looksLikeRtf(const QByteArray& data);
bool looksLikeZip(const QByteArray& data);
bool looksLikeOle(const QByteArray& data);

} // namespace orv::doc::detail
