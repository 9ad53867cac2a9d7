// The upgrader reads the manifest that lists what it installs: no input may
// crash it, and whatever it accepts must be written back and read the same.
#include "update/upgrader/ReleaseManifest.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<orv::update::ReleaseManifest> manifest = orv::update::readManifest(bytes);
    if (manifest) {
        const auto again = orv::update::readManifest(orv::update::writeManifest(*manifest));
        if (!again || again->entries != manifest->entries)
            __builtin_trap();
    }
    (void)orv::update::checkLocalFileName(QString::fromUtf8(bytes));
    (void)orv::update::localNameOfAddress(QString::fromLatin1(bytes));
    return 0;
}
