// Several threads reading one map that nothing changes. A const map changes
// nothing when read, not even on its first read; test_storage_threads runs
// these tests under ThreadSanitizer, which reports any write a read makes.
#include "storage_library/common/map.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace {

// A map never touched, one searched along its list and one large enough to
// keep its index; keys beyond the text's small buffer, found and absent.
TEST(CommonMapThreads, ConstReadsFromTwoThreadsAtOnce)
{
    for (const std::size_t entries : {0u, 3u, 12u}) {
        SCOPED_TRACE(entries);
        const std::string stem(40, 'k');
        Common::map<std::string, int> map;
        for (std::size_t i = 0; i < entries; ++i) {
            map.insert(Common::pair<std::string, int>(stem + static_cast<char>('a' + i), static_cast<int>(i)));
        }
        const Common::map<std::string, int>& shared = map;
        // Each thread counts on its own: a shared counter would order the
        // threads' reads and hide their races.
        const auto read = [&shared, &stem, entries](std::size_t start, int& wrong) {
            for (int round = 0; round < 50; ++round) {
                std::size_t count = 0;
                for (Common::map<std::string, int>::const_iterator it = shared.begin(); it != shared.end(); ++it) {
                    ++count;
                }
                wrong += count != entries;
                // Two keys past the entries: absent.
                for (std::size_t n = 0; n < entries + 2; ++n) {
                    const std::size_t i = (start + n) % (entries + 2);
                    const std::string key = stem + static_cast<char>('a' + i);
                    const bool present = i < entries;
                    wrong += shared.contains(key) != present;
                    const Common::map<std::string, int>::const_iterator found = shared.lookup(key);
                    wrong += (found != shared.end()) != present;
                    wrong += present && found->second != static_cast<int>(i);
                    wrong += (shared.find(key) != shared.end()) != present;
                }
            }
        };
        int wrongFirst = 0;
        int wrongSecond = 0;
        std::thread first(read, 0, std::ref(wrongFirst));
        std::thread second(read, 1, std::ref(wrongSecond));
        first.join();
        second.join();
        EXPECT_EQ(wrongFirst, 0);
        EXPECT_EQ(wrongSecond, 0);
    }
}

} // namespace
