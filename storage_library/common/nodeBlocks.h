// A node store for the library's list (see list.h) that carves the nodes of
// one list out of a few blocks the list owns: a list that grows to n nodes
// makes about log2(n) allocations instead of n. Nodes never move, so
// positions stay valid as with nodes allocated one by one; a node taken out
// of the list is kept for the next one made, and every block goes with the
// store. Under AddressSanitizer a node not in use is poisoned, so a stale
// position is still caught.
#pragma once

#include "storage_library/common/list.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define COMMON_NODE_BLOCKS_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COMMON_NODE_BLOCKS_POISON 1
#endif
#endif
#ifdef COMMON_NODE_BLOCKS_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace Common {

template <class T>
class NodeBlocks {
public:
    typedef ListNode<T> Node;
    static constexpr bool kReserves = true;
    // The first block holds the sentinel and three entries; each block after
    // it twice the one before, up to kLargest nodes.
    static constexpr std::size_t kFirst = 4;
    static constexpr std::size_t kLargest = 64;

    NodeBlocks() = default;
    NodeBlocks(const NodeBlocks&) = delete;
    NodeBlocks& operator=(const NodeBlocks&) = delete;
    // Takes the other store's blocks; the other store is left without any.
    NodeBlocks(NodeBlocks&& other) noexcept
        : blocks_(other.blocks_), used_(other.used_), free_(other.free_), nextCapacity_(other.nextCapacity_)
    {
        other.blocks_ = nullptr;
        other.used_ = 0;
        other.free_ = nullptr;
        other.nextCapacity_ = kFirst;
    }
    NodeBlocks& operator=(NodeBlocks&&) = delete;
    ~NodeBlocks()
    {
        while (blocks_ != nullptr) {
            Block* next = blocks_->next;
            unpoison(blocks_, bytesOf(blocks_->capacity));
            ::operator delete(blocks_);
            blocks_ = next;
        }
    }

    void swap(NodeBlocks& other) noexcept
    {
        std::swap(blocks_, other.blocks_);
        std::swap(used_, other.used_);
        std::swap(free_, other.free_);
        std::swap(nextCapacity_, other.nextCapacity_);
    }

    // The next block made holds at least count nodes.
    void reserve(std::size_t count) { nextCapacity_ = std::max(nextCapacity_, count); }

    template <class... Args>
    Node* make(Args&&... args)
    {
        void* place = take();
        try {
            return ::new (place) Node(std::forward<Args>(args)...);
        } catch (...) {
            give(place);
            throw;
        }
    }

    void destroy(Node* node)
    {
        node->~Node();
        give(node);
    }

private:
    struct Block {
        Block* next;
        std::size_t capacity;
    };
    static_assert(alignof(Node) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "a block is aligned for new only");
    // The nodes start after the block's header, aligned for a node.
    static constexpr std::size_t kHeader = (sizeof(Block) + alignof(Node) - 1) / alignof(Node) * alignof(Node);

    static std::size_t bytesOf(std::size_t capacity) { return kHeader + capacity * sizeof(Node); }
    static void* nodeAt(Block* block, std::size_t index)
    {
        return reinterpret_cast<unsigned char*>(block) + kHeader + index * sizeof(Node);
    }

    // Room for one node: a node given back first, else the next unused one
    // of the newest block, else the first of a new block.
    void* take()
    {
        void* place;
        if (free_ != nullptr) {
            place = free_;
            unpoison(place, sizeof(Node));
            free_ = *std::launder(static_cast<void**>(place));
            return place;
        }
        if (blocks_ == nullptr || used_ == blocks_->capacity) {
            const std::size_t capacity = nextCapacity_;
            Block* block = static_cast<Block*>(::operator new(bytesOf(capacity)));
            block->next = blocks_;
            block->capacity = capacity;
            blocks_ = block;
            used_ = 0;
            nextCapacity_ = std::max(std::min(capacity * 2, kLargest), kFirst);
            poison(nodeAt(block, 0), capacity * sizeof(Node));
        }
        place = nodeAt(blocks_, used_++);
        unpoison(place, sizeof(Node));
        return place;
    }

    void give(void* place)
    {
        ::new (place) void*(free_);
        free_ = place;
        poison(place, sizeof(Node));
    }

    static void poison(void* place, std::size_t size)
    {
#ifdef COMMON_NODE_BLOCKS_POISON
        ASAN_POISON_MEMORY_REGION(place, size);
#else
        (void)place;
        (void)size;
#endif
    }
    static void unpoison(void* place, std::size_t size)
    {
#ifdef COMMON_NODE_BLOCKS_POISON
        ASAN_UNPOISON_MEMORY_REGION(place, size);
#else
        (void)place;
        (void)size;
#endif
    }

    // The newest block first.
    Block* blocks_ = nullptr;
    // Nodes of the newest block handed out so far.
    std::size_t used_ = 0;
    // Nodes given back, each holding the next one's address.
    void* free_ = nullptr;
    std::size_t nextCapacity_ = kFirst;
};

} // namespace Common
