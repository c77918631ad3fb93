/*
 * Unit tests for the Common containers and pointers: list (with its own nodes and with nodes drawn
 * from NodeBlocks), stack, map, shared_ptr with EnableSharedSelf, and copy_ptr. List and map
 * contents are read out in iteration order through the small helpers items, keys and values, so
 * each expectation compares whole sequences. The two long randomized tests replay a fixed
 * pseudo-random sequence against std::list or std::map as a model and check after every step.
 * Tracked and Counted keep static counters, so a test that counts either resets it first or reads
 * it only after its objects' scope has closed. The map tests mix lookup with find and contains, so
 * that nothing lookup records for a key outlives an insert, erase, copy, move or clear.
 */
#include "storage_library/common/copy_ptr.h"
#include "storage_library/common/list.h"
#include "storage_library/common/map.h"
#include "storage_library/common/nodeBlocks.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/common/stack.h"
#include "storage_library/core/operationReturn.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Copies a list into a vector by its iterator range, so an expectation can compare the whole
// contents and their order in one step.
template <class T>
std::vector<T> items(const Common::list<T>& list)
{
    return std::vector<T>(list.begin(), list.end());
}

// Collects the keys in the order the map iterates them; the ordering tests compare this against an
// expected or std::map order.
std::vector<std::string> keys(const Common::map<std::string, int>& map)
{
    std::vector<std::string> result;
    for (Common::map<std::string, int>::const_iterator it = map.begin(); it != map.end(); ++it) {
        result.push_back(it->first);
    }
    return result;
}

// A new list must report size zero and empty without storage, and clear on it must not allocate.
// Only begin(), which has to hand back a position, makes the list allocate.
TEST(CommonList, AllocatesNothingUntilAPositionIsNeeded)
{
    Common::list<int> list;
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(list.empty());
    list.clear();
    EXPECT_FALSE(list.hasStorage());
    list.begin();
    EXPECT_TRUE(list.hasStorage());
}

// Dereferencing end() yields a default-constructed element: a successful OperationReturn, an empty
// shared_ptr, and 0 for int. For int this still holds after push_back(5), so end never reads a
// real entry.
TEST(CommonList, EndElementReadsAsDefault)
{
    Common::list<Core::OperationReturn> results;
    EXPECT_TRUE((*results.end()).isSuccess());
    Common::list<Common::shared_ptr<int>> pointers;
    EXPECT_FALSE(*pointers.end());
    Common::list<int> numbers;
    numbers.push_back(5);
    EXPECT_EQ(*numbers.end(), 0);
}

TEST(CommonList, KeepsInsertionOrderThroughInsertAndErase)
{
    Common::list<int> list;
    list.push_back(1);
    list.push_back(3);
    // ++begin() points at 3; insert places 2 before it and returns an iterator to the new element,
    // not to 3.
    Common::list<int>::iterator three = ++list.begin();
    Common::list<int>::iterator two = list.insert(three, 2);
    EXPECT_EQ(*two, 2);
    list.push_front(0);
    EXPECT_EQ(items(list), (std::vector<int>{0, 1, 2, 3}));
    // erase returns the element that followed the erased one, here 3.
    Common::list<int>::iterator after = list.erase(two);
    EXPECT_EQ(*after, 3);
    EXPECT_EQ(items(list), (std::vector<int>{0, 1, 3}));
    std::vector<int> more{7, 8};
    list.insert(list.end(), more.begin(), more.end());
    EXPECT_EQ(items(list), (std::vector<int>{0, 1, 3, 7, 8}));
    EXPECT_EQ(list.size(), 5u);
    // Erasing the end position changes nothing.
    EXPECT_EQ(list.erase(list.end()), list.end());
    EXPECT_EQ(list.size(), 5u);
}

// A copy constructed from a list and a list assigned from it must own separate nodes: adding "c"
// to the copy leaves source with two items, and assigning over "x" discards it.
TEST(CommonList, CopiesAreIndependent)
{
    Common::list<std::string> source;
    source.push_back("a");
    source.push_back("b");
    Common::list<std::string> copy(source);
    copy.push_back("c");
    Common::list<std::string> assigned;
    assigned.push_back("x");
    assigned = source;
    const Common::list<std::string>& itself = assigned;
    assigned = itself; // assignment to itself keeps the items
    EXPECT_EQ(items(source), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(items(copy), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(items(assigned), (std::vector<std::string>{"a", "b"}));
}

// Values come out in the order they went in.
// A value that counts the live ones: every value a list makes is destroyed
// once, whatever the list does with its node.
struct Tracked {
    static int live;
    int value;
    Tracked() : value(0) { ++live; }
    explicit Tracked(int v) : value(v) { ++live; }
    Tracked(const Tracked& other) : value(other.value) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;

// A list whose nodes come from NodeBlocks rather than one allocation per node; the test below
// checks that those nodes keep their addresses.
typedef Common::list<Tracked, Common::NodeBlocks<Tracked>> BlockList;

// Reads the value field in list order, the BlockList counterpart of items.
std::vector<int> values(const BlockList& list)
{
    std::vector<int> result;
    for (BlockList::const_iterator it = list.begin(); it != list.end(); ++it) {
        result.push_back(it->value);
    }
    return result;
}

// Insertions at either end and in the middle, erasures, copies, moves and
// swaps of a list whose nodes come from blocks, checked against std::list
// after every step; the nodes of the entries already there never move while
// the list grows past several blocks, and nothing is left alive at the end.
TEST(CommonList, NodesFromBlocksStayPutAndAreReused)
{
    {
        BlockList list;
        std::list<int> model;
        std::vector<const Tracked*> addresses;
        // Seeded linear congruential sequence: every run takes the same 400 steps, so a failing
        // step number can be replayed.
        unsigned state = 99;
        const auto next = [&state]() { return (state = state * 1103515245u + 12345u) >> 16; };
        for (int n = 0; n < 400; ++n) {
            // Of the eight outcomes, 0–2 append, 3 inserts at the front, 4 inserts in the middle
            // and 5–7 erase. An empty model always appends, which keeps the later modulo by
            // model.size() from dividing by zero.
            const unsigned action = next() % 8;
            if (action < 3 || model.empty()) {
                list.push_back(Tracked(n));
                model.push_back(n);
            } else if (action == 3) {
                list.insert(list.begin(), Tracked(n));
                model.push_front(n);
            } else if (action == 4) {
                BlockList::iterator at = list.begin();
                std::list<int>::iterator modelAt = model.begin();
                // Walks both lists the same number of steps, from 0 to size−1, so the insertion
                // lands before an existing element and never at end.
                for (std::size_t step = next() % model.size(); step > 0; --step) {
                    ++at;
                    ++modelAt;
                }
                list.insert(at, Tracked(n));
                model.insert(modelAt, n);
            } else {
                BlockList::iterator at = list.begin();
                std::list<int>::iterator modelAt = model.begin();
                // The same walk for erasure; step is below size, so the position erased is always
                // a real element.
                for (std::size_t step = next() % model.size(); step > 0; --step) {
                    ++at;
                    ++modelAt;
                }
                const BlockList::iterator after = list.erase(at);
                const std::list<int>::iterator modelAfter = model.erase(modelAt);
                // Both erasures must agree on whether the erased element was the last, that is,
                // whether the returned iterator is end.
                ASSERT_EQ(after == list.end(), modelAfter == model.end());
            }
            ASSERT_EQ(values(list), std::vector<int>(model.begin(), model.end())) << "step " << n;
            // Stating the count as model size plus one also catches a node that is erased but not
            // destroyed, or destroyed twice.
            ASSERT_EQ(Tracked::live, static_cast<int>(model.size()) + 1) << "step " << n; // the sentinel too
        }
        // Records where each surviving element lives before 300 more appends make the list grow
        // past several blocks.
        for (BlockList::const_iterator it = list.begin(); it != list.end(); ++it) {
            addresses.push_back(&*it);
        }
        for (int n = 0; n < 300; ++n) {
            list.push_back(Tracked(1000 + n));
            model.push_back(1000 + n);
        }
        std::size_t index = 0;
        // The first addresses.size() elements must be at the same addresses after the growth, so
        // block allocation never relocates existing nodes.
        for (BlockList::const_iterator it = list.begin(); index < addresses.size(); ++it, ++index) {
            ASSERT_EQ(&*it, addresses[index]) << index;
        }

        BlockList copy(list);
        EXPECT_EQ(values(copy), values(list));
        // Only the copy gains −1; list must still match the model, so the copy shares no nodes
        // with it.
        copy.push_back(Tracked(-1));
        EXPECT_EQ(values(list), std::vector<int>(model.begin(), model.end()));
        BlockList moved(std::move(copy));
        // A moved-from list must be empty and usable: it takes −2 straight away.
        EXPECT_TRUE(copy.empty());
        copy.push_back(Tracked(-2));
        EXPECT_EQ(values(copy), (std::vector<int>{-2}));
        EXPECT_EQ(values(moved).back(), -1);
        moved.swap(copy);
        EXPECT_EQ(values(moved), (std::vector<int>{-2}));
        // After the swap, copy holds what moved had: the model's entries plus −1.
        EXPECT_EQ(values(copy).size(), model.size() + 1);
        BlockList assigned;
        assigned.push_back(Tracked(7));
        assigned = list;
        EXPECT_EQ(values(assigned), values(list));
        // Move assignment replaces assigned's copied entries with moved's single −2.
        assigned = std::move(moved);
        EXPECT_EQ(values(assigned), (std::vector<int>{-2}));
        list.clear();
        EXPECT_TRUE(list.empty());
        list.push_back(Tracked(5));
        EXPECT_EQ(values(list), (std::vector<int>{5}));
    }
    // Once the block has closed, every list is destroyed, and with it each element and sentinel;
    // any leaked or twice-destroyed Tracked shows here as nonzero.
    EXPECT_EQ(Tracked::live, 0);
}

// pop on an empty stack must leave it usable. The values then leave in the order they were pushed
// (7, 3, 9), as front() reads them.
TEST(CommonStack, TakesValuesFirstInFirstOut)
{
    Common::stack<unsigned short> holder;
    EXPECT_TRUE(holder.empty());
    holder.pop();
    for (unsigned short drive : {7, 3, 9}) {
        holder.push(drive);
    }
    EXPECT_EQ(holder.size(), 3u);
    std::vector<unsigned short> taken;
    while (!holder.empty()) {
        taken.push_back(holder.front());
        holder.pop();
    }
    EXPECT_EQ(taken, (std::vector<unsigned short>{7, 3, 9}));
}

TEST(CommonMap, IteratesInByteOrderWithPrefixesFirst)
{
    Common::map<std::string, int> map;
    map.insert(Common::pair<std::string, int>("b", 1));
    map.insert(Common::pair<std::string, int>("a", 2));
    map.insert(Common::pair<std::string, int>("ab", 3));
    map.insert(Common::pair<std::string, int>("\xC0", 4));
    map.insert(Common::pair<std::string, int>("B", 5));
    // Keys order by unsigned byte value, with a prefix before its extensions: "B" (0x42) before
    // "a" (0x61), "a" before "ab", and "\xC0" last, above every ASCII byte.
    EXPECT_EQ(keys(map), (std::vector<std::string>{"B", "a", "ab", "b", "\xC0"}));
}

TEST(CommonMap, InsertingAnExistingKeyReplacesInPlace)
{
    Common::map<std::string, int> map;
    map.insert(Common::pair<std::string, int>("a", 1));
    map.insert(Common::pair<std::string, int>("b", 2));
    // insert of an existing key reports false, yet the returned iterator shows the new value 9.
    // The size stays 2 and the key keeps its place.
    Common::pair<Common::map<std::string, int>::iterator, bool> result =
        map.insert(Common::pair<std::string, int>("a", 9));
    EXPECT_FALSE(result.second);
    EXPECT_EQ(result.first->second, 9);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(keys(map), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(map["a"], 9);
}

// lookup is called before the key exists, after insert, and after erase; each answer must match
// the map as it stands. erase reports false for a key already erased and for one never present.
TEST(CommonMap, CacheStaysCoherentWithInsertAndErase)
{
    Common::map<std::string, int> map;
    EXPECT_EQ(map.lookup("k"), map.end()); // miss recorded
    map.insert(Common::pair<std::string, int>("k", 4));
    ASSERT_NE(map.lookup("k"), map.end());
    EXPECT_EQ(map.lookup("k")->second, 4);
    EXPECT_TRUE(map.erase("k"));
    EXPECT_EQ(map.lookup("k"), map.end());
    EXPECT_FALSE(map.erase("k"));
    EXPECT_FALSE(map.erase("missing"));
    EXPECT_EQ(map.size(), 0u);
    map["z"] = 1;
    // After clear, find must miss a key that operator[] had added.
    map.clear();
    EXPECT_EQ(map.find("z"), map.end());
}

// Keys of one and of forty bytes (the latter beyond the text's own small
// buffer, so held in storage of its own), in a map searched along its list
// and in one large enough to keep its index.
struct EraseCase {
    const char* name;
    std::size_t keyLength;
    std::size_t entries;
};
// Each key length runs against each map size, so each form of erase below meets each combination.
const EraseCase kEraseCases[] = {
    {"short key, small map", 1, 3},
    {"short key, indexed map", 1, 12},
    {"long key, small map", 40, 3},
    {"long key, indexed map", 40, 12},
};

// Builds keys stem+'a', stem+'b', … with values 0, 1, …; with 12 entries the last key is stem+'l'
// with value 11.
Common::map<std::string, int> numbered(const std::string& stem, std::size_t entries)
{
    Common::map<std::string, int> map;
    for (std::size_t i = 0; i < entries; ++i) {
        map[stem + static_cast<char>('a' + i)] = static_cast<int>(i);
    }
    return map;
}

// Erasing forgets the entry whatever the form of the erase and whatever the
// cache held for its key: the erased key reads absent, the other entries
// stay (a positional erase answers the next one), and the key inserted again
// (after another key may have taken the erased entry's node) is found with
// its new value. Erasing by the key the entry itself holds reads that key
// only while the entry is there.
TEST(CommonMap, ErasedEntriesAreForgottenByEveryFormOfErase)
{
    typedef Common::map<std::string, int> Map;
    // Five ways to erase stem+'b'. The two "own key" forms pass a reference to the key stored
    // inside the entry being erased.
    const std::vector<std::pair<const char*, std::function<bool(Map&, const std::string&)>>> forms = {
        {"erase(key)", [](Map& map, const std::string& key) { return map.erase(std::string(key)); }},
        {"erase(the entry's own key)", [](Map& map, const std::string& key) { return map.erase(map.find(key)->first); }},
        {"erase(the recorded entry's own key)",
         [](Map& map, const std::string& key) { return map.erase(map.lookup(key)->first); }},
        {"erase(find(key))",
         [](Map& map, const std::string& key) {
             // A positional erase must return the next entry in key order: after stem+'b' (value
             // 1) comes stem+'c', whose value is 2.
             const Map::iterator after = map.erase(map.find(key));
             return after != map.end() && after->second == 2;
         }},
        {"erase(lookup(key))",
         [](Map& map, const std::string& key) {
             const Map::iterator after = map.erase(map.lookup(key));
             return after != map.end() && after->second == 2;
         }},
    };
    // 4 cases × 5 forms × 2 settings of recorded gives 40 independent runs, each on a fresh map
    // from numbered.
    for (const EraseCase& test : kEraseCases) {
        const std::string stem(test.keyLength, 'k');
        const std::string key = stem + 'b';
        for (const auto& form : forms) {
            for (const bool recorded : {false, true}) {
                SCOPED_TRACE(std::string(test.name) + ", " + form.first + (recorded ? ", looked up first" : ""));
                Map map = numbered(stem, test.entries);
                if (recorded) {
                    // With recorded set, lookup has just found the key, so the erase must also
                    // forget what lookup held for it.
                    ASSERT_NE(map.lookup(key), map.end());
                }
                EXPECT_TRUE(form.second(map, key));
                EXPECT_EQ(map.size(), test.entries - 1);
                EXPECT_FALSE(map.contains(key));
                EXPECT_EQ(map.find(key), map.end());
                EXPECT_EQ(map.lookup(key), map.end());
                EXPECT_EQ(map.find(stem + 'a')->second, 0);
                // Neighbours of the erased key keep their values: stem+'a' stays 0 and stem+'c'
                // stays 2.
                EXPECT_EQ(map.find(stem + 'c')->second, 2);
                // Another key takes the erased entry's node.
                map[stem + 'z'] = 25;
                EXPECT_FALSE(map.contains(key));
                EXPECT_EQ(map.lookup(key), map.end());
                EXPECT_EQ(map.lookup(stem + 'z')->second, 25);
                map[key] = 7;
                EXPECT_TRUE(map.contains(key));
                EXPECT_EQ(map.lookup(key)->second, 7);
                // Sizes run entries−1 after the erase, entries after stem+'z', and entries+1 once
                // the erased key returns.
                EXPECT_EQ(map.size(), test.entries + 1);
            }
        }
    }
}

// A key recorded absent and then inserted is found, by every form of
// insertion, and a key erased by key and inserted again likewise.
TEST(CommonMap, KeysRecordedAbsentAreFoundOnceInserted)
{
    typedef Common::map<std::string, int> Map;
    // Each form inserts value 5, so a stale answer recorded before the insertion cannot pass for
    // the new entry.
    const std::vector<std::pair<const char*, std::function<void(Map&, const std::string&)>>> inserts = {
        {"insert(copy)", [](Map& map, const std::string& key) { map.insert(Common::pair<std::string, int>(key, 5)); }},
        {"insert(move)",
         [](Map& map, const std::string& key) {
             Common::pair<std::string, int> entry(key, 5);
             map.insert(std::move(entry));
         }},
        {"operator[]", [](Map& map, const std::string& key) { map[key] = 5; }},
    };
    for (const EraseCase& test : kEraseCases) {
        const std::string stem(test.keyLength, 'k');
        for (const auto& insert : inserts) {
            SCOPED_TRACE(std::string(test.name) + ", " + insert.first);
            Map map = numbered(stem, test.entries);
            // stem+"bb" sorts between stem+'b' and stem+'c', so once inserted it must sit at
            // position 2 in key order.
            const std::string absent = stem + "bb";
            EXPECT_EQ(map.lookup(absent), map.end());
            insert.second(map, absent);
            EXPECT_TRUE(map.contains(absent));
            EXPECT_EQ(map.lookup(absent)->second, 5);
            EXPECT_EQ(keys(map)[2], absent);

            const std::string erased = stem + 'a';
            EXPECT_TRUE(map.erase(erased));
            // Erasing stem+'a' and inserting it again leaves the size at entries+1: the original
            // entries plus stem+"bb".
            insert.second(map, erased);
            EXPECT_TRUE(map.contains(erased));
            EXPECT_EQ(map.lookup(erased)->second, 5);
            EXPECT_EQ(map.size(), test.entries + 1);
        }
    }
}

// operator[] on a missing key inserts a default-constructed value, here the empty string, and the
// size grows to 1.
TEST(CommonMap, IndexInsertsADefaultValue)
{
    Common::map<std::string, std::string> map;
    EXPECT_EQ(map["name"], "");
    EXPECT_EQ(map.size(), 1u);
}

TEST(CommonMap, CopiesAreIndependent)
{
    Common::map<std::string, int> source;
    source["a"] = 1;
    // lookup runs before the copy, so the copy must not carry over an answer that points into
    // source.
    source.lookup("a");
    Common::map<std::string, int> copy(source);
    copy["b"] = 2;
    copy["a"] = 5;
    EXPECT_EQ(source.size(), 1u);
    EXPECT_EQ(source.lookup("a")->second, 1);
    EXPECT_EQ(copy.lookup("a")->second, 5);
    Common::map<std::string, int> assigned;
    assigned["x"] = 1;
    assigned.lookup("x");
    assigned = source;
    // Assignment drops assigned's own entries and anything lookup recorded for "x" before the
    // assignment.
    EXPECT_EQ(assigned.lookup("x"), assigned.end());
    EXPECT_EQ(assigned.lookup("a")->second, 1);
}

// A moved map keeps its entries, index and order; the map moved from is
// empty and takes new entries (twelve entries: past the indexed size).
TEST(CommonMap, MovesTakeTheEntriesAndLeaveAnEmptyMap)
{
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    Common::map<std::string, int> source;
    // Inserts "l" down to "a", so the sorted keys that moved yields show the order is kept by key,
    // not by insertion.
    for (std::size_t i = names.size(); i-- > 0;) {
        source[names[i]] = static_cast<int>(i);
    }
    // Records a miss for "zz" before the move; moved must still miss it and source must miss "a".
    source.lookup("zz");
    Common::map<std::string, int> moved(std::move(source));
    EXPECT_EQ(keys(moved), names);
    EXPECT_EQ(moved.lookup("k")->second, 10);
    EXPECT_EQ(moved.lookup("zz"), moved.end());
    moved["bb"] = 99;
    // "bb" lands between "b" and "c" in the moved map, so the moved index still places new keys.
    EXPECT_EQ(keys(moved)[2], "bb");
    EXPECT_EQ(moved.find("bb")->second, 99);
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(source.lookup("a"), source.end());
    source["q"] = 1;
    EXPECT_EQ(keys(source), (std::vector<std::string>{"q"}));

    Common::map<std::string, int> assigned;
    assigned["x"] = 1;
    assigned.lookup("x");
    assigned = std::move(moved);
    // 12 letters plus "bb" gives 13; the "x" assigned held beforehand must be gone.
    EXPECT_EQ(assigned.size(), 13u);
    EXPECT_EQ(assigned.lookup("x"), assigned.end());
    EXPECT_EQ(assigned.lookup("l")->second, 11);
    EXPECT_TRUE(moved.empty());
    // A list move must also leave its source empty and able to take 3.
    Common::list<int> list;
    list.push_back(1);
    list.push_back(2);
    Common::list<int> taken(std::move(list));
    EXPECT_EQ(items(taken), (std::vector<int>{1, 2}));
    EXPECT_TRUE(list.empty());
    list.push_back(3);
    EXPECT_EQ(items(list), (std::vector<int>{3}));
}

// A long run of insertions, replacements and removals, by key and by
// position, through copies and assignments, checked after every step
// against std::map: the order of the entries, and what find, lookup,
// contains and operator[] answer, at every size the map passes through.
TEST(CommonMap, LargeMapsKeepTheOrderAndAnswersOfSmallOnes)
{
    Common::map<std::string, int> map;
    std::map<std::string, int> model;
    // Builds key names from n*7919%61 plus "_X" when n%3 is 0. name(1) is "ATTR_50" (7919 = 61·129
    // + 50) and name(0) is "ATTR_0_X". Different numbers give keys of varied length and byte
    // order.
    const auto name = [](unsigned n) { return "ATTR_" + std::to_string(n * 7919 % 61) + (n % 3 == 0 ? "_X" : ""); };
    // Compares the whole iteration and size with the model, then probes all 70 names, absent ones
    // included, through contains, find and lookup.
    const auto check = [&](const Common::map<std::string, int>& m, const char* step, unsigned n) {
        std::vector<std::pair<std::string, int>> seen;
        for (Common::map<std::string, int>::const_iterator it = m.begin(); it != m.end(); ++it) {
            seen.emplace_back(it->first, it->second);
        }
        ASSERT_EQ(seen, (std::vector<std::pair<std::string, int>>(model.begin(), model.end())))
            << step << " at step " << n;
        ASSERT_EQ(m.size(), model.size()) << step << " at step " << n;
        for (unsigned probe = 0; probe < 70; ++probe) {
            const std::string key = name(probe);
            const auto expected = model.find(key);
            const bool present = expected != model.end();
            ASSERT_EQ(m.contains(key), present) << key << " after " << step << " at step " << n;
            ASSERT_EQ(m.find(key) != m.end(), present) << key;
            ASSERT_EQ(m.lookup(key) != m.end(), present) << key;
            if (present) {
                ASSERT_EQ(m.find(key)->first, key);
                ASSERT_EQ(m.lookup(key)->second, expected->second) << key;
            }
        }
    };
    unsigned state = 12345;
    const auto next = [&state]() { return (state = state * 1103515245u + 12345u) >> 16; };
    for (unsigned n = 0; n < 1500; ++n) {
        const std::string key = name(next() % 70);
        // Actions 0–3 insert (40%), 4–5 use operator[] (20%), 6–7 erase by key, 8 erases by
        // position, and 9 copies and assigns.
        const unsigned action = next() % 10;
        if (action < 4) {
            map.insert(Common::pair<std::string, int>(key, static_cast<int>(n)));
            model[key] = static_cast<int>(n);
            check(map, "insert", n);
        } else if (action < 6) {
            map[key] = static_cast<int>(n) + 1;
            model[key] = static_cast<int>(n) + 1;
            check(map, "operator[]", n);
        } else if (action < 8) {
            // The bool erase returns must say whether the key was there, as std::map's erase count
            // of 1 does.
            EXPECT_EQ(map.erase(key), model.erase(key) == 1) << key;
            check(map, "erase by key", n);
        } else if (action == 8) {
            // find may return end for an absent key; erasing at end must then leave the map
            // unchanged, as the check afterwards confirms.
            Common::map<std::string, int>::iterator at = map.find(key);
            const Common::map<std::string, int>::iterator after = map.erase(at);
            const auto modelAt = model.find(key);
            if (modelAt != model.end()) {
                const auto modelAfter = model.erase(modelAt);
                ASSERT_EQ(after == map.end(), modelAfter == model.end()) << key;
                if (modelAfter != model.end()) {
                    ASSERT_EQ(after->first, modelAfter->first);
                }
            }
            check(map, "erase by position", n);
        } else {
            Common::map<std::string, int> copy(map);
            check(copy, "copy", n);
            // The copy now differs from the model, so only map is checked: an edit to the copy
            // must not reach the original.
            copy[name(n % 70)] = -1; // the copy changes alone
            check(map, "copy changed", n);
            Common::map<std::string, int> assigned;
            // The "zzz" entry must vanish on assignment, since the check compares assigned with
            // the model.
            assigned["zzz"] = 1;
            assigned = map;
            check(assigned, "assignment", n);
            map = assigned;
            check(map, "assigned back", n);
        }
        // Clearing at step 1000 makes the remaining 499 steps rebuild the map from empty, through
        // every size again.
        if (n == 1000) {
            map.clear();
            model.clear();
            check(map, "clear", n);
        }
    }
}

TEST(CommonMap, LargeMapsOrderLongAndUnusualKeysByteWise)
{
    // Keys that agree on their first 24 bytes or more, keys with zero bytes
    // and bytes above 0x7F, in a map large enough to keep its index.
    const std::string stem = "ATTR_NAME_CONTROLLER_CACHE_";
    // Seventeen keys. std::map orders std::string through char_traits<char>, which compares bytes
    // as unsigned char, so the model gives the byte order expected of the map.
    const std::vector<std::string> names = {stem,
                                            stem + "A",
                                            stem + "B",
                                            stem + std::string(1, '\0'),
                                            stem + "\xC0",
                                            stem.substr(0, 23),
                                            stem.substr(0, 24),
                                            stem.substr(0, 25),
                                            std::string("ATTR\0", 5),
                                            std::string("ATTR\0\0", 6),
                                            "ATTR",
                                            "ATTR\xC0",
                                            "ATTR\x7F",
                                            "B",
                                            std::string(24, '\0'),
                                            std::string(30, '\0'),
                                            ""};
    Common::map<std::string, int> map;
    std::map<std::string, int> model;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Every other key from each end, so that new keys land between old ones.
        const std::string& key = names[i % 2 == 0 ? i / 2 : names.size() - 1 - i / 2];
        map.insert(Common::pair<std::string, int>(key, static_cast<int>(i)));
        model[key] = static_cast<int>(i);
    }
    std::vector<std::string> expected;
    for (const auto& entry : model) {
        expected.push_back(entry.first);
    }
    EXPECT_EQ(keys(map), expected);
    for (const std::string& key : names) {
        ASSERT_NE(map.find(key), map.end());
        EXPECT_EQ(map.find(key)->second, model[key]);
        // None of the names ends in "!", so each key+"!" must be absent, even though each has a
        // present key as its prefix.
        EXPECT_FALSE(map.contains(key + "!"));
    }
    // Erases every third name (indices 0, 3, 6, 9, 12, 15) and then checks that the order of the
    // rest still matches the model.
    for (std::size_t i = 0; i < names.size(); i += 3) {
        EXPECT_TRUE(map.erase(names[i]));
        model.erase(names[i]);
    }
    expected.clear();
    for (const auto& entry : model) {
        expected.push_back(entry.first);
    }
    EXPECT_EQ(keys(map), expected);
}

TEST(CommonMap, NumberKeysSortNumerically)
{
    // 0xA8 is above 0x7F, so a signed byte comparison would put it first; numeric order puts it
    // last.
    Common::map<unsigned char, unsigned int> map;
    map[0x28] = 1;
    map[0x08] = 2;
    map[0xA8] = 3;
    std::vector<unsigned> order;
    for (Common::map<unsigned char, unsigned int>::iterator it = map.begin(); it != map.end(); ++it) {
        order.push_back(it->first);
    }
    EXPECT_EQ(order, (std::vector<unsigned>{0x08, 0x28, 0xA8}));
}

// The virtual destructor lets deletion through a Counted pointer destroy a Derived whole, counting
// it once.
struct Counted {
    static int destroyed;
    virtual ~Counted() { ++destroyed; }
};
int Counted::destroyed = 0;

struct Derived : Counted {};

// A default shared_ptr is null yet has a count of 1, and copying it raises that count to 2.
TEST(CommonSharedPtr, EmptyPointerOwnsACount)
{
    Common::shared_ptr<Counted> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.use_count(), 1);
    Common::shared_ptr<Counted> copy(empty);
    EXPECT_EQ(empty.use_count(), 2);
}

TEST(CommonSharedPtr, LastReleaseDeletesOnce)
{
    Counted::destroyed = 0;
    {
        Common::shared_ptr<Counted> first(new Derived());
        Common::shared_ptr<Counted> second(first);
        Common::shared_ptr<Counted> third(first);
        EXPECT_EQ(first.use_count(), 3);
        // second and third already share first's count, so assigning one to the other leaves the
        // count at 3.
        second = third; // same count: nothing changes
        EXPECT_EQ(first.use_count(), 3);
        third.reset();
        EXPECT_EQ(first.use_count(), 2);
        EXPECT_EQ(Counted::destroyed, 0);
    }
    // Of the three owners, third was reset and the other two go out of scope; the last release
    // destroys the Derived exactly once.
    EXPECT_EQ(Counted::destroyed, 1);
}

TEST(CommonSharedPtr, ConvertsAndCastsSharingTheCount)
{
    Counted::destroyed = 0;
    {
        Common::shared_ptr<Derived> derived(new Derived());
        Common::shared_ptr<Counted> base(derived);
        EXPECT_EQ(derived.use_count(), 2);
        // A successful dynamic_pointer_cast shares the existing count, raising it to 3. A failed
        // one, on a plain Counted, yields an empty pointer.
        Common::shared_ptr<Derived> back = Common::dynamic_pointer_cast<Derived>(base);
        EXPECT_EQ(back.get(), derived.get());
        EXPECT_EQ(derived.use_count(), 3);
        Common::shared_ptr<Counted> plain(new Counted());
        EXPECT_FALSE(Common::dynamic_pointer_cast<Derived>(plain));
        EXPECT_TRUE(base == derived);
    }
    // Two objects were owned, the Derived and the plain Counted, and each is destroyed once.
    EXPECT_EQ(Counted::destroyed, 2);
}

struct Self : Common::EnableSharedSelf {
    Common::shared_ptr<Self> self() { return sharedSelf(this); }
};

TEST(CommonSharedPtr, SharedSelfSharesTheOwnersCount)
{
    Self loose;
    // A Self made on the stack has no owner, so sharedSelf yields an empty pointer.
    EXPECT_FALSE(loose.self());
    Common::shared_ptr<Self> owner(new Self());
    // For an owned Self, sharedSelf joins the owner's count instead of starting a new one, so
    // use_count becomes 2.
    Common::shared_ptr<Self> again = owner->self();
    EXPECT_EQ(again.get(), owner.get());
    EXPECT_EQ(owner.use_count(), 2);
}

struct Record {
    unsigned char bytes[8];
};

TEST(CommonCopyPtr, CopiesTransferTheByteSize)
{
    // A default copy_ptr holds one zeroed Record, with byteSize equal to sizeof(Record).
    Common::copy_ptr<Record> one;
    EXPECT_EQ(one.count(), 1u);
    EXPECT_EQ(one.byteSize(), sizeof(Record));
    EXPECT_EQ(one->bytes[3], 0);

    Common::copy_ptr<Record> three(3);
    // Three Records of 8 bytes give a byteSize of 24.
    EXPECT_EQ(three.byteSize(), 3 * sizeof(Record));
    three[2].bytes[7] = 0x5A;
    three.setByteSize(20);
    // The copy keeps three's capacity of 24 bytes and its byteSize of 20, at a different address.
    Common::copy_ptr<Record> copy(three);
    EXPECT_EQ(copy.count(), 3u);
    EXPECT_EQ(copy.capacity(), 3 * sizeof(Record));
    EXPECT_EQ(copy.byteSize(), 20u);
    EXPECT_EQ(copy[2].bytes[3], 0); // beyond the 20 bytes: not copied, zero
    EXPECT_NE(copy.get(), three.get());

    // setByteSize clamps to capacity: asking for 1000 leaves it at 3·8 = 24.
    three.setByteSize(1000); // never beyond the buffer
    EXPECT_EQ(three.byteSize(), 3 * sizeof(Record));
    copy = three;
    // Copy assignment now moves all 24 bytes, so the byte written at offset 23 arrives as 0x5A.
    EXPECT_EQ(copy[2].bytes[7], 0x5A);
}

TEST(CommonCopyPtr, RawBuffersHoldTheirByteSize)
{
    // raw(3) counts bytes, not Records: capacity is 3, and a copy keeps the 3 bytes along with
    // their contents.
    Common::copy_ptr<Record> raw = Common::copy_ptr<Record>::raw(3);
    EXPECT_TRUE(raw.isRaw());
    EXPECT_EQ(raw.capacity(), 3u);
    raw.bytes()[2] = 9;
    Common::copy_ptr<Record> copy(raw);
    EXPECT_EQ(copy.byteSize(), 3u);
    EXPECT_EQ(copy.bytes()[2], 9);
}

TEST(CommonCopyPtr, AnImpossibleCountFailsToAllocate)
{
    // Half of SIZE_MAX Records of 8 bytes each is more bytes than size_t can hold. The constructor
    // must throw std::bad_alloc rather than allocate a wrapped-around size.
    EXPECT_THROW(Common::copy_ptr<Record>(static_cast<std::size_t>(-1) / 2), std::bad_alloc);
}

} // namespace
