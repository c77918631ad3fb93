// The library's ordered map: a list of key/value pairs kept in ascending key
// order, with a one-entry lookup cache. A small map is searched along its
// list; from kIndexedFrom entries on, an index beside the list (the list's
// nodes in the same order, in one array) answers lookups by binary search and
// finds where an entry goes.
#pragma once

#include "storage_library/common/convertible.h"
#include "storage_library/common/list.h"
#include "storage_library/common/pair.h"

#include <cstddef>
#include <algorithm>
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

template <class K, class V, class Compare = less<K>>
class map : public Convertible {
public:
    typedef K key_type;
    typedef V mapped_type;
    typedef pair<K, V> value_type;
    typedef list<value_type> entry_list;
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
    iterator find(const K& key) { return iterator(findNode(key)); }
    const_iterator find(const K& key) const { return const_iterator(findNode(key)); }

    // Recording find: like find, then caches (key, result), a miss included.
    iterator lookup(const K& key) { return iterator(lookupNode(key)); }
    const_iterator lookup(const K& key) const { return const_iterator(lookupNode(key)); }

    bool contains(const K& key) const { return lookupNode(key) != entries_.end().node(); }

    // Inserts a new entry in key order, or replaces the value of an existing
    // key in place; answers the entry and whether it is new.
    pair<iterator, bool> insert(const value_type& entry) { return insertEntry(entry); }
    // The same, taking over the entry's key and value.
    pair<iterator, bool> insert(value_type&& entry) { return insertEntry(std::move(entry)); }

    bool erase(const K& key)
    {
        ListNode<value_type>* found = findNode(key);
        if (found == entries_.end().node()) {
            return false;
        }
        unindex(found);
        entries_.erase(iterator(found));
        recordMiss(key);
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
        ListNode<value_type>* found = findNode(key);
        if (found != entries_.end().node()) {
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
    template <class Entry>
    pair<iterator, bool> insertEntry(Entry&& entry)
    {
        ListNode<value_type>* found = findNode(entry.first);
        if (found != entries_.end().node()) {
            found->value.second = std::forward<Entry>(entry).second;
            return pair<iterator, bool>(iterator(found), false);
        }
        iterator position = entries_.end();
        typename Index::iterator next = index_.end();
        if (!index_.empty()) {
            next = lowerBound(entry.first);
            if (next != index_.end()) {
                position = iterator(*next);
            }
        } else {
            for (position = entries_.begin(); position != entries_.end(); ++position) {
                if (!compare_(position->first, entry.first)) {
                    break;
                }
            }
        }
        iterator inserted = entries_.insert(position, std::forward<Entry>(entry));
        if (!index_.empty()) {
            index_.insert(next, inserted.node());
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
    typedef std::vector<ListNode<value_type>*> Index;

    // Starts the index once the map is large enough; the entries are in
    // order already.
    void buildIndex()
    {
        if (!index_.empty() || entries_.size() < kIndexedFrom) {
            return;
        }
        for (iterator it = entries_.begin(); it != entries_.end(); ++it) {
            index_.push_back(it.node());
        }
    }

    // The first indexed entry whose key is not before the key.
    typename Index::iterator lowerBound(const K& key)
    {
        return std::lower_bound(index_.begin(), index_.end(), key,
                                [this](const ListNode<value_type>* node, const K& k) { return compare_(node->value.first, k); });
    }
    typename Index::const_iterator lowerBound(const K& key) const
    {
        return std::lower_bound(index_.begin(), index_.end(), key,
                                [this](const ListNode<value_type>* node, const K& k) { return compare_(node->value.first, k); });
    }

    void unindex(const ListNode<value_type>* node)
    {
        if (!index_.empty()) {
            const typename Index::iterator found = lowerBound(node->value.first);
            if (found != index_.end() && *found == node) {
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

    // The cache holds the node of the last key found (its key is the node's
    // own) or, for a key found absent, a copy of that key.
    ListNode<value_type>* findNode(const K& key) const
    {
        const ListNode<value_type>* end = entries_.end().node();
        if (cacheValid_) {
            if (cacheNode_ != end) {
                if (sameKey(cacheNode_->value.first, key)) {
                    return cacheNode_;
                }
            } else if (sameKey(cacheKey_, key)) {
                return cacheNode_;
            }
        }
        if (!index_.empty()) {
            const typename Index::const_iterator found = lowerBound(key);
            return const_cast<ListNode<value_type>*>(
                found != index_.end() && sameKey((*found)->value.first, key) ? *found : end);
        }
        for (const_iterator it = entries_.begin(); it != entries_.end(); ++it) {
            if (sameKey(it->first, key)) {
                return const_cast<ListNode<value_type>*>(it.node());
            }
        }
        return const_cast<ListNode<value_type>*>(end);
    }

    ListNode<value_type>* lookupNode(const K& key) const
    {
        ListNode<value_type>* found = findNode(key);
        if (found == entries_.end().node()) {
            recordMiss(key);
        } else {
            cacheValid_ = true;
            cacheNode_ = found;
        }
        return found;
    }

    void recordMiss(const K& key) const
    {
        cacheValid_ = true;
        cacheKey_ = key;
        cacheNode_ = const_cast<ListNode<value_type>*>(entries_.end().node());
    }

    void invalidate()
    {
        cacheValid_ = false;
        cacheKey_ = K();
        cacheNode_ = nullptr;
    }

    entry_list entries_;
    Index index_;
    mutable bool cacheValid_;
    mutable K cacheKey_;
    mutable ListNode<value_type>* cacheNode_;
    Compare compare_;
};

} // namespace Common
