// Global memory: a table of 16-bit handles over heap blocks. Moveable and fixed blocks are the
// same here (nothing is ever moved); a lock hands out the block's address and counts. A locked
// block is not freed: GlobalFree refuses it and returns the handle, so an address handed out by
// GlobalLock never dangles while its lock is held.
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/win.h"
#include "platform/win/call_log.h"
#include "platform/win/kernel/kernel.h"

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

struct Block {
    std::unique_ptr<void, FreeDeleter> memory;  // null: the handle is free
    int locks = 0;
};

struct Memory {
    // Slot i holds handle i + 1, so 0 is never a handle.
    std::vector<Block> blocks;
    size_t used = 0;
    // Where the search for a free handle starts once every handle has been handed out. Until
    // then each block gets a new handle, so a stale handle never names a later block.
    size_t next = 0;
    int failures = 0;
};

Memory memory;

constexpr size_t max_handles = 0xFFFF;

Block* block_of(HGLOBAL handle) {
    if (handle == 0 || handle > memory.blocks.size()) {
        return nullptr;
    }
    Block& block = memory.blocks[handle - 1];
    return block.memory ? &block : nullptr;
}

// The slot for a new block, or -1 when all 65535 handles are taken.
long free_slot() {
    if (memory.blocks.size() < max_handles) {
        memory.blocks.emplace_back();
        return static_cast<long>(memory.blocks.size() - 1);
    }
    if (memory.used == memory.blocks.size()) {
        return -1;
    }
    for (size_t tried = 0;; ++tried) {
        size_t slot = (memory.next + tried) % memory.blocks.size();
        if (!memory.blocks[slot].memory) {
            return static_cast<long>(slot);
        }
    }
}

void* allocate(UINT flags, DWORD bytes) {
    // A block of 0 bytes still gets an address of its own.
    size_t size = bytes == 0 ? 1 : bytes;
    return (flags & GMEM_ZEROINIT) ? std::calloc(size, 1) : std::malloc(size);
}

}  // namespace

namespace win::kernel {

void reset_memory() {
    memory = Memory{};
}

void fail_global_alloc(int count) {
    memory.failures = count;
}

}  // namespace win::kernel

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    win::log::call("GlobalAlloc", flags, bytes);
    if (memory.failures > 0) {
        --memory.failures;
        return 0;
    }
    long slot = free_slot();
    if (slot < 0) {
        return 0;
    }
    void* address = allocate(flags, bytes);
    if (address == nullptr) {
        return 0;
    }
    ++memory.used;
    Block& block = memory.blocks[slot];
    block.memory.reset(address);
    memory.next = static_cast<size_t>(slot) + 1;
    return static_cast<HGLOBAL>(slot + 1);
}

void* GlobalLock(HGLOBAL handle) {
    win::log::call("GlobalLock", handle);
    Block* block = block_of(handle);
    if (block == nullptr) {
        return nullptr;
    }
    ++block->locks;
    return block->memory.get();
}

BOOL GlobalUnlock(HGLOBAL handle) {
    win::log::call("GlobalUnlock", handle);
    Block* block = block_of(handle);
    if (block == nullptr || block->locks == 0) {
        return FALSE;
    }
    --block->locks;
    return block->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    win::log::call("GlobalFree", handle);
    Block* block = block_of(handle);
    if (block == nullptr || block->locks > 0) {
        return handle;
    }
    *block = Block{};
    --memory.used;
    return 0;
}
