#pragma once
// One archive block compressed or decompressed by itself, with libdeflate:
// its whole-buffer zlib encoder and decoder suit blocks of a fixed, small
// size (no streaming state to set up and tear down per block), and what it
// writes is plain zlib data that any zlib reader accepts.
//
// Each object keeps its coder's state between blocks; one thread at a time.
struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace orv::backup {

// The encoder level standing for a zlib level (0, 1, -1 for the default, 9).
// The encoder's levels above 9 are left out: they give about 2 % smaller
// blocks at a fifth of the speed.
int encoderLevel(int zlibLevel);

class BlockCompressor {
public:
    explicit BlockCompressor(int zlibLevel);
    ~BlockCompressor();
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    // Compresses one piece (at most kBlockSize bytes) into `out` (kBlockSize
    // bytes). Returns the block length to write: > 0 the zlib stream's length
    // in `out`, < 0 the piece is stored as it is because its stream does not
    // fit; 0 when the encoder could not be set up.
    int compress(const char* piece, int length, char* out);

private:
    libdeflate_compressor* m_coder;
};

class BlockDecompressor {
public:
    BlockDecompressor();
    ~BlockDecompressor();
    BlockDecompressor(const BlockDecompressor&) = delete;
    BlockDecompressor& operator=(const BlockDecompressor&) = delete;

    // Inflates one block's zlib stream into `out` (kBlockSize bytes). Returns
    // the number of bytes produced, or -1 when the stream is damaged (a bad
    // checksum included) or would yield more than kBlockSize bytes.
    int decompress(const char* stream, int length, char* out);

private:
    libdeflate_decompressor* m_coder;
};

} // namespace orv::backup
