// Feeds arbitrary bytes to one document reader. A reader may refuse the input
// with orv::Error; anything else (a crash, another exception, a hang) is a
// fault. What it accepts must also save and lay out.
#include "FuzzDocument.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    orv::fuzz::startGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orv::fuzz::startGuiApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    orv::doc::TxDocument doc;
    try {
#if FUZZ_FORMAT == 100
        orv::doc::loadDocx(doc, bytes);
#else
        orv::doc::load(doc, bytes, orv::doc::Format(FUZZ_FORMAT));
#endif
    } catch (const orv::Error&) {
        return 0;
    }
    orv::fuzz::checkLoadedDocument(doc);
    return 0;
}
