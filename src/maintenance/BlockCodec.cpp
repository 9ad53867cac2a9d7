/*
 * Wraps libdeflate to turn one block of at most 16384 bytes into a zlib stream and back. In each
 * direction the output area is limited to 16384 bytes.
 */
#include "maintenance/BlockCodec.h"

#include "maintenance/BackupFormat.h"

#include <libdeflate.h>

namespace orv::backup {

int encoderLevel(int zlibLevel)
{
    // A negative level asks for the default; levels above 9 are clamped, so 12 gives 9.
    if (zlibLevel < 0)
        return 6; // zlib's default level
    return zlibLevel > 9 ? 9 : zlibLevel;
}

BlockCompressor::BlockCompressor(int zlibLevel) : m_coder(libdeflate_alloc_compressor(encoderLevel(zlibLevel))) {}

BlockCompressor::~BlockCompressor()
{
    if (m_coder)
        libdeflate_free_compressor(m_coder);
}

int BlockCompressor::compress(const char* piece, int length, char* out)
{
    if (!m_coder)
        return 0;
    const size_t n = libdeflate_zlib_compress(m_coder, piece, size_t(length), out, size_t(kBlockSize));
    // A negative result tells the writer to store the block raw, matching L < 0 in the format. For
    // example, a 16384-byte piece whose stream would exceed 16384 bytes returns -16384.
    return n > 0 ? int(n) : -length; // 0: the stream does not fit in the area
}

BlockDecompressor::BlockDecompressor() : m_coder(libdeflate_alloc_decompressor()) {}

BlockDecompressor::~BlockDecompressor()
{
    if (m_coder)
        libdeflate_free_decompressor(m_coder);
}

int BlockDecompressor::decompress(const char* stream, int length, char* out)
{
    if (!m_coder)
        return -1;
    size_t produced = 0;
    const libdeflate_result r =
        libdeflate_zlib_decompress(m_coder, stream, size_t(length), out, size_t(kBlockSize), &produced);
    // Any failure gives -1, including output that would exceed 16384 bytes.
    return r == LIBDEFLATE_SUCCESS ? int(produced) : -1;
}

} // namespace orv::backup
