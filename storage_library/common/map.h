// The library's ordered map: a list of key/value pairs kept in ascending key
// order, with a one-entry lookup cache that the recording find of a map that
// is not const fills. Reading a const map changes nothing in it, so several
// threads may read one map at once while none changes it. A small map is
// searched along its list; from kIndexedFrom entries on, an index beside the
// list (the list's nodes in the same order, in one array) answers lookups by
// binary search and finds where an entry goes. With text keys under the
// byte-wise order, each index slot also holds the key's first bytes as
// numbers, so that most steps of a search order two keys without reading
// their texts. The list's nodes are carved out of a few blocks the map owns
// (see nodeBlocks.h).
#pragma once

#include "storage_library/common/convertible.h"
#include "storage_library/common/list.h"
#include "storage_library/common/nodeBlocks.h"
#include "storage_library/common/pair.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Common {

// Key order: numbers numerically; std::string byte-wise (unsigned) with a
// proper prefix first, which is what std::string's comparison does.
template <class K>
struct less {
    bool operator()(const K& a, const K& b) const { return a < b; }
};

// The first bytes of a text as big-endian numbers, the missing bytes of a
// shorter text as zeros. When two texts' prefixes differ, they order the
// texts as the byte-wise order does (a zero that stands for a missing byte
// sorts first, as the shorter text does); equal prefixes leave the order to
// the texts themselves.
class TextPrefix {
public:
    TextPrefix() = default;
    explicit TextPrefix(const std::string& text)
    {
        unsigned char bytes[sizeof words_] = {};
        std::memcpy(bytes, text.data(), std::min(text.size(), sizeof bytes));
        for (std::size_t i = 0; i < kWords; ++i) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i * sizeof word, sizeof word);
            if constexpr (std::endian::native == std::endian::little) {
                word = __builtin_bswap64(word);
            }
            words_[i] = word;
        }
    }

    // Negative, zero or positive as this prefix orders before, the same as,
    // or after the other.
    int compare(const TextPrefix& other) const
    {
        if (words_[0] != other.words_[0]) {
            return words_[0] < other.words_[0] ? -1 : 1;
        }
        if (words_[1] != other.words_[1]) {
            return words_[1] < other.words_[1] ? -1 : 1;
        }
        if (words_[2] != other.words_[2]) {
            return words_[2] < other.words_[2] ? -1 : 1;
        }
        return 0;
    }

private:
    static constexpr std::size_t kWords = 3;
    std::uint64_t words_[kWords] = {};
};

template <class K, class V, class Compare = less<K>>
class map : public Convertible {
public:
    typedef K key_type;
    typedef V mapped_type;
    typedef pair<K, V> value_type;
    typedef list<value_type, NodeBlocks<value_type>> entry_list;
    typedef typename entry_list::iterator iterator;
    typedef typename entry_list::const_iterator const_iterator;

    // The size from which the index is kept.
    static constexpr std::size_t kIndexedFrom = 8;

    map() : cacheValid_(false), cacheKey_(), cacheNode_(nullptr) {}
    map(const map& other)
        : Convertible(other), entries_(other.entries_), cacheValid_(false), cacheKey_(), cacheNode_(nullptr)
    {
        buildIndex();
    }
    // Takes over the other map's entries (their nodes stay where they are, so
    // the index moves with them); the other map is left empty.
    map(map&& other) noexcept
        : Convertible(other),
          entries_(std::move(other.entries_)),
          index_(std::move(other.index_)),
          cacheValid_(false),
          cacheKey_(),
          cacheNode_(nullptr)
    {
        other.index_.clear();
        other.invalidate();
    }
    map& operator=(map&& other) noexcept
    {
        if (this != &other) {
            invalidate();
            entries_ = std::move(other.entries_);
            index_ = std::move(other.index_);
            other.index_.clear();
            other.invalidate();
        }
        return *this;
    }
    map& operator=(const map& other)
    {
        if (this != &other) {
            invalidate();
            entries_ = other.entries_;
            index_.clear();
            buildIndex();
        }
        return *this;
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    // Plain find: uses a matching cache entry but leaves the cache unchanged.
    iterator find(const K& key) { return positionOf(findNode(key)); }
    const_iterator find(const K& key) const { return positionOf(findNode(key)); }

    // Recording find: like find, then caches (key, result), a miss included.
    // A const map is read only: its lookup is the plain find.
    iterator lookup(const K& key) { return positionOf(lookupNode(key)); }
    const_iterator lookup(const K& key) const { return positionOf(findNode(key)); }

    bool contains(const K& key) const { return findNode(key) != nullptr; }

    // Inserts a new entry in key order, or replaces the value of an existing
    // key in place; answers the entry and whether it is new.
    pair<iterator, bool> insert(const value_type& entry) { return insertEntry(entry); }
    // The same, taking over the entry's key and value.
    pair<iterator, bool> insert(value_type&& entry) { return insertEntry(std::move(entry)); }

    bool erase(const K& key)
    {
        Node* found = findNode(key);
        if (found == nullptr) {
            return false;
        }
        unindex(found);
        // The key may be the entry's own: the cache takes the entry's key
        // before the entry goes.
        recordMiss(std::move(found->value.first));
        entries_.erase(iterator(found));
        return true;
    }

    // Erases the entry at a position; answers the position after it.
    iterator erase(iterator position)
    {
        if (position == entries_.end() || position.node() == nullptr) {
            return entries_.end();
        }
        if (cacheValid_ && cacheNode_ == position.node()) {
            invalidate();
        }
        unindex(position.node());
        return entries_.erase(position);
    }

    // The value of the key; a default value is inserted when it is absent.
    V& operator[](const K& key)
    {
        if (Node* found = findNode(key)) {
            return found->value.second;
        }
        return insert(value_type(key, V())).first->second;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    void clear()
    {
        entries_.clear();
        index_.clear();
        invalidate();
    }

private:
    typedef ListNode<value_type> Node;

    template <class Entry>
    pair<iterator, bool> insertEntry(Entry&& entry)
    {
        // An indexed map finds the key and the place of a new entry in one
        // search.
        Node* found = nullptr;
        iterator position = entries_.end();
        typename Index::iterator next = index_.end();
        if (!index_.empty()) {
            // A key the cache knows absent still needs its place found.
            cachedAnswer(entry.first, found);
            if (found == nullptr) {
                next = lowerBound(entry.first);
                if (next != index_.end()) {
                    position = iterator(next->node);
                    if (sameKey(next->node->value.first, entry.first)) {
                        found = next->node;
                    }
                }
            }
        } else {
            found = findNode(entry.first);
            if (found == nullptr) {
                for (position = entries_.begin(); position != entries_.end(); ++position) {
                    if (!compare_(position->first, entry.first)) {
                        break;
                    }
                }
            }
        }
        if (found != nullptr) {
            found->value.second = std::forward<Entry>(entry).second;
            return pair<iterator, bool>(iterator(found), false);
        }
        iterator inserted = entries_.insert(position, std::forward<Entry>(entry));
        if (!index_.empty()) {
            index_.insert(next, Slot(inserted.node()));
        } else {
            buildIndex();
        }
        cacheValid_ = true;
        cacheNode_ = inserted.node();
        return pair<iterator, bool>(inserted, true);
    }

    // The index holds the list's nodes in key order (list nodes stay put), so
    // that each key is stored once; it is empty until the map is large
    // enough.
    static constexpr bool kPrefixed = std::is_same_v<K, std::string> && std::is_same_v<Compare, less<K>>;
    struct NoPrefix {
        NoPrefix() = default;
        explicit NoPrefix(const K&) {}
    };
    typedef std::conditional_t<kPrefixed, TextPrefix, NoPrefix> Prefix;
    struct Slot {
        explicit Slot(Node* n) : prefix(n->value.first), node(n) {}
        [[no_unique_address]] Prefix prefix;
        Node* node;
    };
    typedef std::vector<Slot> Index;

    // Starts the index once the map is large enough; the entries are in
    // order already.
    void buildIndex()
    {
        if (!index_.empty()) {
            return;
        }
        const std::size_t count = entries_.size();
        if (count < kIndexedFrom) {
            return;
        }
        // Room for the map to double before the index moves.
        index_.reserve(2 * count);
        for (iterator it = entries_.begin(); it != entries_.end(); ++it) {
            index_.emplace_back(it.node());
        }
    }

    // The first indexed entry whose key is not before the key.
    typename Index::iterator lowerBound(const K& key)
    {
        const Prefix prefix(key);
        return std::lower_bound(index_.begin(), index_.end(), key,
                                [this, &prefix](const Slot& slot, const K& k) { return slotBefore(slot, prefix, k); });
    }
    typename Index::const_iterator lowerBound(const K& key) const
    {
        const Prefix prefix(key);
        return std::lower_bound(index_.begin(), index_.end(), key,
                                [this, &prefix](const Slot& slot, const K& k) { return slotBefore(slot, prefix, k); });
    }

    bool slotBefore(const Slot& slot, const Prefix& prefix, const K& key) const
    {
        if constexpr (kPrefixed) {
            const int order = slot.prefix.compare(prefix);
            if (order != 0) {
                return order < 0;
            }
        }
        return compare_(slot.node->value.first, key);
    }

    void unindex(const Node* node)
    {
        if (!index_.empty()) {
            const typename Index::iterator found = lowerBound(node->value.first);
            if (found != index_.end() && found->node == node) {
                index_.erase(found);
            }
        }
    }

    // Keys are the same when neither orders before the other; under the
    // default order that is plain equality, which tells texts of different
    // lengths apart without comparing their bytes.
    bool sameKey(const K& a, const K& b) const
    {
        if constexpr (std::is_same_v<Compare, less<K>>) {
            return a == b;
        } else {
            return !compare_(a, b) && !compare_(b, a);
        }
    }

    // The positions of a node found and of none (the end).
    iterator positionOf(Node* node) { return node != nullptr ? iterator(node) : entries_.end(); }
    const_iterator positionOf(const Node* node) const
    {
        return node != nullptr ? const_iterator(node) : entries_.end();
    }

    // The cache holds the node of the last key found (its key is the node's
    // own) or, for a key found absent, a copy of that key and no node.
    // True when the cache holds the key; found is then its node, null for a
    // key found absent.
    bool cachedAnswer(const K& key, Node*& found) const
    {
        if (cacheValid_) {
            if (cacheNode_ != nullptr) {
                if (sameKey(cacheNode_->value.first, key)) {
                    found = cacheNode_;
                    return true;
                }
            } else if (sameKey(cacheKey_, key)) {
                found = nullptr;
                return true;
            }
        }
        return false;
    }

    // The entry's node; null when the key is absent. Changes nothing.
    Node* findNode(const K& key) const
    {
        Node* found;
        if (cachedAnswer(key, found)) {
            return found;
        }
        if (!index_.empty()) {
            const typename Index::const_iterator next = lowerBound(key);
            return next != index_.end() && sameKey(next->node->value.first, key) ? next->node : nullptr;
        }
        for (const_iterator it = entries_.begin(); it != entries_.end(); ++it) {
            if (sameKey(it->first, key)) {
                return const_cast<Node*>(it.node());
            }
        }
        return nullptr;
    }

    Node* lookupNode(const K& key)
    {
        Node* found = findNode(key);
        if (found == nullptr) {
            recordMiss(key);
        } else {
            cacheValid_ = true;
            cacheNode_ = found;
        }
        return found;
    }

    template <class Key>
    void recordMiss(Key&& key)
    {
        cacheValid_ = true;
        cacheKey_ = std::forward<Key>(key);
        cacheNode_ = nullptr;
    }

    void invalidate()
    {
        cacheValid_ = false;
        cacheKey_ = K();
        cacheNode_ = nullptr;
    }

    entry_list entries_;
    Index index_;
    bool cacheValid_;
    K cacheKey_;
    Node* cacheNode_;
    Compare compare_;
};

} // namespace Common
