#pragma once
// Codes archive blocks (compresses or decompresses them) on worker threads
// and hands them back in the order they were put in, so that what is written
// is exactly what one thread would write. The calling thread fills and takes
// the blocks and raises every event; a worker touches only the two areas of
// a block it was given. A pool holds a fixed number of blocks: memory does
// not depend on the amount of data.
#include "maintenance/BackupFormat.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orv::backup {

struct PoolBlock {
    // Set by the caller when filling.
    int tag = 0;              // what the block carries, in the caller's terms
    int length = 0;           // bytes in `in`
    bool last = false;        // the caller's mark for the end of a run of blocks
    qint32 value = 0;         // a value that travels with the block
    std::exception_ptr error; // a failure met while filling, for the taker to raise
    // Set by the coding step.
    int result = 0;
    char in[kBlockSize];
    char out[kBlockSize];
};

// One coding step: (in, length, out) -> result. Each thread has its own,
// with the coder state it keeps between blocks.
using BlockStep = std::function<int(const char* in, int length, char* out)>;

class BlockPool {
public:
    // With `threads` <= 1 no thread is started: the calling thread codes each
    // block when it takes it, and one block is in flight, as a plain loop would.
    BlockPool(int threads, const std::function<BlockStep()>& makeStep);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    bool full() const { return m_tail - m_head == m_blocks.size(); }
    bool empty() const { return m_tail == m_head; }
    // The free block to fill next; only when !full().
    PoolBlock& next() { return *m_blocks[m_tail % m_blocks.size()]; }
    // Hands next() on, to be coded when `code`, else to come back as it is.
    void put(bool code);
    // The oldest block put in, coded (waits for it); only when !empty().
    PoolBlock& front();
    void pop();
    // Drops every block put in and not taken (waits for those being coded).
    void clear();

    // Threads for a new pool: one per core unless set (0 = one per core).
    static int threadCount();
    static void setThreadCount(int threads);

private:
    enum class State { Free, Queued, Working, Done };
    void work(BlockStep step);

    std::vector<std::unique_ptr<PoolBlock>> m_blocks;
    std::vector<State> m_state;
    size_t m_head = 0;     // the oldest block put in (a running count)
    size_t m_tail = 0;     // the next block to fill
    size_t m_dispatch = 0; // the next block a worker looks at
    BlockStep m_inline;    // without workers
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_done;
    std::vector<std::thread> m_workers;
};

} // namespace orv::backup
