/*
 * Keeps a fixed ring of blocks that the calling thread fills with next() and put(), that workers
 * code, and that the caller takes back with front() and pop() in the order they were put in. Three
 * running counts over the ring (m_head, m_dispatch and m_tail) and the per-slot states are shared
 * under one mutex. put() queues a slot and wakes one worker; a worker marks the slot Working, then
 * Done, and wakes the takers. With no worker, the caller codes each Queued block inside front().
 */
#include "maintenance/BlockPool.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace orv::backup {

namespace {
std::atomic<int> g_threads{0};
// Blocks in flight per worker: one being coded, the rest queued, so that no
// worker waits while the calling thread reads or writes.
constexpr int kBlocksPerThread = 4;
constexpr int kMaxThreads = 8;
} // namespace

int BlockPool::threadCount()
{
    const int set = g_threads.load();
    // hardware_concurrency() may report 0, which the clamp turns into 1; 16 cores give 8.
    const int n = set > 0 ? set : int(std::thread::hardware_concurrency());
    return std::clamp(n, 1, kMaxThreads);
}

void BlockPool::setThreadCount(int threads) { g_threads.store(std::max(threads, 0)); }

BlockPool::BlockPool(int threads, const std::function<BlockStep()>& makeStep)
{
    threads = std::clamp(threads, 1, kMaxThreads);
    // Eight threads keep 32 blocks in the ring, so each worker has one block being coded and more
    // queued; a single thread keeps one block.
    const int blocks = threads > 1 ? threads * kBlocksPerThread : 1;
    for (int i = 0; i < blocks; ++i)
        m_blocks.push_back(std::make_unique<PoolBlock>());
    m_state.assign(m_blocks.size(), State::Free);
    if (threads <= 1) {
        m_inline = makeStep();
        return;
    }
    for (int i = 0; i < threads; ++i) {
        try {
            m_workers.emplace_back(&BlockPool::work, this, makeStep());
        } catch (const std::system_error&) {
            break; // fewer threads than asked for still do the work
        }
    }
    // Not one thread could be started, so the caller codes the blocks itself, while the ring keeps
    // the size worked out for the threads asked for.
    if (m_workers.empty())
        m_inline = makeStep();
}

BlockPool::~BlockPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Workers return at their next wakeup even when blocks are still queued, and those blocks
        // are never coded.
        m_stop = true;
    }
    m_queued.notify_all();
    for (std::thread& t : m_workers)
        t.join();
}

void BlockPool::put(bool code)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state[m_tail % m_blocks.size()] = code ? State::Queued : State::Done;
        ++m_tail;
    }
    if (code)
        m_queued.notify_one();
}

PoolBlock& BlockPool::front()
{
    const size_t i = m_head % m_blocks.size();
    PoolBlock& b = *m_blocks[i];
    std::unique_lock<std::mutex> lock(m_mutex);
    // Inline coding runs while the mutex is held, which is harmless here because no worker exists
    // to contend for it.
    if (m_inline && m_state[i] == State::Queued) {
        b.result = m_inline(b.in, b.length, b.out);
        m_state[i] = State::Done;
    }
    m_done.wait(lock, [&] { return m_state[i] == State::Done; });
    return b;
}

void BlockPool::pop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state[m_head % m_blocks.size()] = State::Free;
    ++m_head;
    // A block put in as Done can be taken before any worker has looked at it. Raising m_dispatch
    // to m_head keeps workers from visiting a count whose slot the caller may already have
    // refilled.
    m_dispatch = std::max(m_dispatch, m_head);
}

void BlockPool::clear()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return std::find(m_state.begin(), m_state.end(), State::Working) == m_state.end(); });
    std::fill(m_state.begin(), m_state.end(), State::Free);
    // All three counts meet at m_tail, so the ring reads as empty and workers find nothing to
    // dispatch.
    m_head = m_dispatch = m_tail;
}

void BlockPool::work(BlockStep step)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [&] { return m_stop || m_dispatch < m_tail; });
        if (m_stop)
            return;
        const size_t i = m_dispatch++ % m_blocks.size();
        if (m_state[i] != State::Queued)
            continue; // came back as it was put in
        m_state[i] = State::Working;
        PoolBlock& b = *m_blocks[i];
        // The lock is dropped while coding, so the caller and the other workers go on. Until the
        // slot is Done, only this worker touches that block's areas.
        lock.unlock();
        b.result = step(b.in, b.length, b.out);
        lock.lock();
        m_state[i] = State::Done;
        m_done.notify_all();
    }
}

} // namespace orv::backup
