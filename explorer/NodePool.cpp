#include "explorer/NodePool.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_NODEPOOL_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_NODEPOOL_HEAP 1
#endif
#endif

namespace qv::nodepool {

namespace {

constexpr std::size_t kBlockBytes = std::size_t(2) << 20;
constexpr std::size_t kGrain = 16;           // slot sizes are multiples of this
constexpr std::size_t kLargestSlot = 1024;   // larger objects use the general heap
constexpr std::size_t kHeaderBytes = 64;     // the block header, slots after it

struct FreeSlot {
    FreeSlot* next;
};

// The head of every block: where its free slots are and how many are in use.
struct Block {
    Block* prev = nullptr; // in the pool's list of blocks with room
    Block* next = nullptr;
    FreeSlot* free = nullptr; // slots given back
    char* fresh = nullptr;    // the first slot never handed out
    char* end = nullptr;
    std::size_t live = 0;
    bool listed = false;
};
static_assert(sizeof(Block) <= kHeaderBytes);

Block* blockOf(void* p) {
    return reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(p) & ~(kBlockBytes - 1));
}

// A block aligned to its size, so that any slot finds its block by masking.
Block* mapBlock() {
    void* raw = mmap(nullptr, kBlockBytes * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kBlockBytes - 1) & ~(kBlockBytes - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t tail = aligned + kBlockBytes;
    const std::uintptr_t rawEnd = start + kBlockBytes * 2;
    if (rawEnd > tail)
        munmap(reinterpret_cast<void*>(tail), rawEnd - tail);
    void* block = reinterpret_cast<void*>(aligned);
    madvise(block, kBlockBytes, MADV_HUGEPAGE); // a hint: fewer page faults where offered
    return new (block) Block;
}

class Pool {
public:
    void* take(std::size_t slot) {
        Block* b = m_room;
        if (!b) {
            b = m_spare ? std::exchange(m_spare, nullptr) : mapBlock();
            if (!b)
                return nullptr;
            ++m_blocks;
            b->free = nullptr;
            b->fresh = reinterpret_cast<char*>(b) + kHeaderBytes;
            b->end = reinterpret_cast<char*>(b) + kBlockBytes;
            b->live = 0;
            link(b);
        }
        void* p;
        if (b->free) {
            p = b->free;
            b->free = b->free->next;
        } else {
            p = b->fresh;
            b->fresh += slot;
        }
        ++b->live;
        if (!b->free && std::size_t(b->end - b->fresh) < slot)
            unlink(b); // full
        return p;
    }

    void give(void* p) {
        Block* b = blockOf(p);
        auto* f = static_cast<FreeSlot*>(p);
        f->next = b->free;
        b->free = f;
        --b->live;
        if (b->live == 0) {
            unlink(b);
            --m_blocks;
            // One empty block is kept for the next build; the rest go back.
            if (m_spare)
                munmap(b, kBlockBytes);
            else
                m_spare = b;
            return;
        }
        if (!b->listed)
            link(b);
    }

    std::size_t blocks() const { return m_blocks; }

private:
    void link(Block* b) {
        b->prev = nullptr;
        b->next = m_room;
        if (m_room)
            m_room->prev = b;
        m_room = b;
        b->listed = true;
    }
    void unlink(Block* b) {
        if (!b->listed)
            return;
        if (b->prev)
            b->prev->next = b->next;
        else
            m_room = b->next;
        if (b->next)
            b->next->prev = b->prev;
        b->prev = b->next = nullptr;
        b->listed = false;
    }

    Block* m_room = nullptr; // blocks with a free slot, the newest first
    Block* m_spare = nullptr;
    std::size_t m_blocks = 0;
};

// Never destroyed: a node may be freed while the program exits.
std::mutex& poolLock() {
    static auto* m = new std::mutex;
    return *m;
}

std::array<Pool, kLargestSlot / kGrain + 1>& pools() {
    static auto* p = new std::array<Pool, kLargestSlot / kGrain + 1>;
    return *p;
}

std::size_t slotSize(std::size_t size) {
    const std::size_t s = (size + kGrain - 1) / kGrain * kGrain;
    return s < sizeof(FreeSlot) ? kGrain : s;
}

#ifndef QV_NODEPOOL_HEAP
bool pooled(std::size_t size) { return size > 0 && size <= kLargestSlot; }
#endif

} // namespace

void* Allocate(std::size_t size) {
#ifndef QV_NODEPOOL_HEAP
    if (pooled(size)) {
        const std::size_t slot = slotSize(size);
        std::lock_guard<std::mutex> lock(poolLock());
        if (void* p = pools()[slot / kGrain].take(slot))
            return p;
        throw std::bad_alloc();
    }
#endif
    return ::operator new(size);
}

void Release(void* p, std::size_t size) noexcept {
    if (!p)
        return;
#ifndef QV_NODEPOOL_HEAP
    if (pooled(size)) {
        std::lock_guard<std::mutex> lock(poolLock());
        pools()[slotSize(size) / kGrain].give(p);
        return;
    }
#endif
    ::operator delete(p, size);
}

std::size_t BlockCount() {
    std::lock_guard<std::mutex> lock(poolLock());
    std::size_t n = 0;
    for (const Pool& p : pools())
        n += p.blocks();
    return n;
}

bool Pooling() {
#ifdef QV_NODEPOOL_HEAP
    return false;
#else
    return true;
#endif
}

} // namespace qv::nodepool
