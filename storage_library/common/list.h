// The library's doubly linked list. The sentinel node is created by the first
// change or the first position asked of a list that is not const, so a list
// that is never touched owns no storage; reading the element at the end
// position yields a default T. A const list without storage answers its
// positions with one empty sentinel that all such lists of T share and
// nothing changes: reading a list changes nothing in it. The nodes come from
// the list's node store: by default each node is a heap allocation of its
// own (see nodeBlocks.h for a store that carves them out of blocks).
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>

namespace Common {

template <class T>
struct ListNode {
    ListNode* next;
    ListNode* prev;
    T value;

    ListNode() : next(this), prev(this), value() {}
    explicit ListNode(const T& v) : next(nullptr), prev(nullptr), value(v) {}
    explicit ListNode(T&& v) : next(nullptr), prev(nullptr), value(std::move(v)) {}
};

// The sentinel of every list of T without storage, for its const positions:
// linked to itself, holding a default T, never changed. Made once and never
// freed, so that it outlives every list that may answer it.
template <class T>
const ListNode<T>* emptySentinel()
{
    static const ListNode<T>* const node = new ListNode<T>();
    return node;
}

template <class T>
class ListConstIterator;

// The default node store: every node allocated and freed on its own.
template <class T>
struct HeapNodes {
    static constexpr bool kReserves = false;

    template <class... Args>
    ListNode<T>* make(Args&&... args)
    {
        return new ListNode<T>(std::forward<Args>(args)...);
    }
    void destroy(ListNode<T>* node) { delete node; }
    void swap(HeapNodes&) noexcept {}
};

template <class T>
class ListIterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    ListIterator() : node_(nullptr) {}
    explicit ListIterator(ListNode<T>* node) : node_(node) {}

    T& operator*() const { return node_->value; }
    T* operator->() const { return &node_->value; }
    ListIterator& operator++()
    {
        node_ = node_->next;
        return *this;
    }
    ListIterator operator++(int)
    {
        ListIterator old(*this);
        node_ = node_->next;
        return old;
    }
    ListIterator& operator--()
    {
        node_ = node_->prev;
        return *this;
    }
    ListIterator operator--(int)
    {
        ListIterator old(*this);
        node_ = node_->prev;
        return old;
    }
    bool operator==(const ListIterator& other) const { return node_ == other.node_; }
    bool operator!=(const ListIterator& other) const { return node_ != other.node_; }

    ListNode<T>* node() const { return node_; }

private:
    ListNode<T>* node_;
};

template <class T>
class ListConstIterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    ListConstIterator() : node_(nullptr) {}
    explicit ListConstIterator(const ListNode<T>* node) : node_(node) {}
    ListConstIterator(const ListIterator<T>& other) : node_(other.node()) {}

    const T& operator*() const { return node_->value; }
    const T* operator->() const { return &node_->value; }
    ListConstIterator& operator++()
    {
        node_ = node_->next;
        return *this;
    }
    ListConstIterator operator++(int)
    {
        ListConstIterator old(*this);
        node_ = node_->next;
        return old;
    }
    ListConstIterator& operator--()
    {
        node_ = node_->prev;
        return *this;
    }
    ListConstIterator operator--(int)
    {
        ListConstIterator old(*this);
        node_ = node_->prev;
        return old;
    }
    bool operator==(const ListConstIterator& other) const { return node_ == other.node_; }
    bool operator!=(const ListConstIterator& other) const { return node_ != other.node_; }

    const ListNode<T>* node() const { return node_; }

private:
    const ListNode<T>* node_;
};

template <class T, class Nodes = HeapNodes<T>>
class list {
public:
    typedef T value_type;
    typedef ListIterator<T> iterator;
    typedef ListConstIterator<T> const_iterator;

    constexpr list() : sentinel_(nullptr) {}
    list(const list& other) : sentinel_(nullptr)
    {
        if constexpr (Nodes::kReserves) {
            nodes_.reserve(other.size() + 1);
        }
        for (const_iterator it = other.begin(); it != other.end(); ++it) {
            push_back(*it);
        }
    }
    // Takes over the other list's nodes; the other list is left empty.
    list(list&& other) noexcept : sentinel_(other.sentinel_), nodes_(std::move(other.nodes_))
    {
        other.sentinel_ = nullptr;
    }
    list& operator=(list&& other) noexcept
    {
        if (this != &other) {
            list taken(std::move(other));
            swap(taken);
        }
        return *this;
    }
    list& operator=(const list& other)
    {
        if (this != &other) {
            clear();
            if constexpr (Nodes::kReserves) {
                if (!hasStorage()) {
                    nodes_.reserve(other.size() + 1);
                }
            }
            for (const_iterator it = other.begin(); it != other.end(); ++it) {
                push_back(*it);
            }
        }
        return *this;
    }
    ~list()
    {
        if (sentinel_ != nullptr) {
            clear();
            nodes_.destroy(sentinel_);
        }
    }

    iterator begin() { return iterator(sentinel()->next); }
    iterator end() { return iterator(sentinel()); }
    const_iterator begin() const { return const_iterator(readSentinel()->next); }
    const_iterator end() const { return const_iterator(readSentinel()); }

    void push_back(const T& value) { insert(end(), value); }
    void push_back(T&& value) { insert(end(), std::move(value)); }
    void push_front(const T& value) { insert(begin(), value); }

    // Inserts a copy before the position and answers the new node's position.
    iterator insert(iterator position, const T& value) { return link(position, nodes_.make(value)); }
    iterator insert(iterator position, T&& value) { return link(position, nodes_.make(std::move(value))); }

    template <class InputIterator>
    void insert(iterator position, InputIterator first, InputIterator last)
    {
        for (; first != last; ++first) {
            insert(position, *first);
        }
    }

    // Unlinks and destroys one node; answers the position after it.
    iterator erase(iterator position)
    {
        ListNode<T>* node = position.node();
        if (node == nullptr || node == sentinel_) {
            return end();
        }
        ListNode<T>* next = node->next;
        node->prev->next = node->next;
        node->next->prev = node->prev;
        nodes_.destroy(node);
        return iterator(next);
    }

    // Sorts [first, last) in place by exchanging neighbours' values: for
    // each pass length from N - 1 down to 1 the first pairs are walked from
    // the front, and a pair whose earlier element does not come before the
    // later one (comparison false) is exchanged, equal elements included.
    template <class Compare>
    void bubbleSort(iterator first, iterator last, Compare comesBefore)
    {
        std::size_t count = 0;
        for (iterator it = first; it != last; ++it) {
            ++count;
        }
        for (std::size_t pass = count; pass > 1; --pass) {
            iterator earlier = first;
            for (std::size_t n = 1; n < pass; ++n) {
                iterator later = earlier;
                ++later;
                if (!comesBefore(*earlier, *later)) {
                    T value = *earlier;
                    *earlier = *later;
                    *later = value;
                }
                earlier = later;
            }
        }
    }

    void clear()
    {
        if (sentinel_ == nullptr) {
            return;
        }
        ListNode<T>* node = sentinel_->next;
        while (node != sentinel_) {
            ListNode<T>* next = node->next;
            nodes_.destroy(node);
            node = next;
        }
        sentinel_->next = sentinel_;
        sentinel_->prev = sentinel_;
    }

    // Counted by walking.
    std::size_t size() const
    {
        if (sentinel_ == nullptr) {
            return 0;
        }
        std::size_t count = 0;
        for (const ListNode<T>* node = sentinel_->next; node != sentinel_; node = node->next) {
            ++count;
        }
        return count;
    }
    bool empty() const { return sentinel_ == nullptr || sentinel_->next == sentinel_; }

    T& front() { return *begin(); }
    T& back() { return *--end(); }
    const T& front() const { return *begin(); }
    const T& back() const { return *--end(); }

    void swap(list& other)
    {
        ListNode<T>* mine = sentinel_;
        sentinel_ = other.sentinel_;
        other.sentinel_ = mine;
        nodes_.swap(other.nodes_);
    }

    // True once the sentinel exists (the list has allocated storage).
    bool hasStorage() const { return sentinel_ != nullptr; }

private:
    // Puts a new node before the position (the end for a null position).
    iterator link(iterator position, ListNode<T>* node)
    {
        ListNode<T>* before = position.node();
        if (before == nullptr) {
            before = sentinel();
        }
        node->next = before;
        node->prev = before->prev;
        before->prev->next = node;
        before->prev = node;
        return iterator(node);
    }

    ListNode<T>* sentinel()
    {
        if (sentinel_ == nullptr) {
            sentinel_ = nodes_.make();
        }
        return sentinel_;
    }
    const ListNode<T>* readSentinel() const { return sentinel_ != nullptr ? sentinel_ : emptySentinel<T>(); }

    ListNode<T>* sentinel_;
    [[no_unique_address]] Nodes nodes_;
};

} // namespace Common
