// The library's ordered map: a list of key/value pairs kept in ascending key
// order, with a one-entry lookup cache. A small map is searched along its
// list; from kIndexedFrom entries on, an index beside the list (key to list
// node, in the same order) answers lookups and finds where an entry goes.
#pragma once

#include "storage_library/common/convertible.h"
#include "storage_library/common/list.h"
#include "storage_library/common/pair.h"

#include <cstddef>
#include <map>
#include <memory>
#include <type_traits>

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
    map& operator=(const map& other)
    {
        if (this != &other) {
            invalidate();
            entries_ = other.entries_;
            index_.reset();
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
    pair<iterator, bool> insert(const value_type& entry)
    {
        ListNode<value_type>* found = findNode(entry.first);
        if (found != entries_.end().node()) {
            found->value.second = entry.second;
            return pair<iterator, bool>(iterator(found), false);
        }
        iterator position = entries_.end();
        if (index_) {
            const typename Index::iterator next = index_->lower_bound(entry.first);
            if (next != index_->end()) {
                position = iterator(next->second);
            }
        } else {
            for (position = entries_.begin(); position != entries_.end(); ++position) {
                if (!compare_(position->first, entry.first)) {
                    break;
                }
            }
        }
        iterator inserted = entries_.insert(position, entry);
        if (index_) {
            index_->emplace(&inserted->first, inserted.node());
        } else {
            buildIndex();
        }
        cacheValid_ = true;
        cacheKey_ = entry.first;
        cacheNode_ = inserted.node();
        return pair<iterator, bool>(inserted, true);
    }

    bool erase(const K& key)
    {
        ListNode<value_type>* found = findNode(key);
        if (found == entries_.end().node()) {
            return false;
        }
        cacheValid_ = true;
        cacheKey_ = key;
        cacheNode_ = entries_.end().node();
        unindex(found);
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
            cacheNode_ = entries_.end().node();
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
        index_.reset();
        invalidate();
    }

private:
    // The index points at the keys where the entries hold them (list nodes
    // stay put), so that each key is stored once.
    struct IndexOrder {
        using is_transparent = void;
        Compare compare;
        bool operator()(const K* a, const K* b) const { return compare(*a, *b); }
        bool operator()(const K* a, const K& b) const { return compare(*a, b); }
        bool operator()(const K& a, const K* b) const { return compare(a, *b); }
    };
    typedef std::map<const K*, ListNode<value_type>*, IndexOrder> Index;

    // Starts the index once the map is large enough; the entries are in
    // order, so each goes in at the index's end.
    void buildIndex()
    {
        if (index_ || entries_.size() < kIndexedFrom) {
            return;
        }
        index_ = std::make_unique<Index>(IndexOrder{compare_});
        for (iterator it = entries_.begin(); it != entries_.end(); ++it) {
            index_->emplace_hint(index_->end(), &it->first, it.node());
        }
    }

    void unindex(const ListNode<value_type>* node)
    {
        if (index_) {
            const typename Index::iterator found = index_->find(node->value.first);
            if (found != index_->end() && found->second == node) {
                index_->erase(found);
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

    ListNode<value_type>* findNode(const K& key) const
    {
        if (cacheValid_ && sameKey(cacheKey_, key)) {
            return cacheNode_;
        }
        const ListNode<value_type>* end = entries_.end().node();
        if (index_) {
            const typename Index::const_iterator found = index_->find(key);
            return const_cast<ListNode<value_type>*>(found != index_->end() ? found->second : end);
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
        cacheValid_ = true;
        cacheKey_ = key;
        cacheNode_ = found;
        return found;
    }

    void invalidate()
    {
        cacheValid_ = false;
        cacheKey_ = K();
        cacheNode_ = nullptr;
    }

    entry_list entries_;
    std::unique_ptr<Index> index_;
    mutable bool cacheValid_;
    mutable K cacheKey_;
    mutable ListNode<value_type>* cacheNode_;
    Compare compare_;
};

} // namespace Common
