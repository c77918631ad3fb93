/*
 * Tests the caching layer that StorageApiExtension puts over the scripted double. Each non-empty
 * attribute value is fetched from the underlying API once per device and identifier, and later
 * reads are answered from the cache and counted as hits and misses. Empty values are fetched again
 * at every read. Refreshing or re-enumerating a device, or the whole tree, empties the entries it
 * covers. The tests also check the statistics and dump texts, and the create/get/destroy order of
 * the process-wide instance.
 */
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/storageApiExtension.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using hal::StorageApiInterface;
using VelaTest::ScriptedStorageApi;
// The double counts its own reads per attribute, so comparing those counts with the hit and miss
// counters shows which lookups the cache answered.
typedef hal::StorageApiExtension<ScriptedStorageApi> Cache;

namespace {

class AttributeCacheTest : public ::testing::Test {
protected:
    // c0 is a controller with no parent and d0 a physical drive under it; only firmware "1.0" and
    // slot "0" are scripted, so every other attribute of c0 reads as empty.
    AttributeCacheTest()
    {
        cache.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
        cache.AddDevice("d0", "c0", &StorageApiInterface::PhysicalDriveAttrNameType);
        cache.SetAttribute("c0", &StorageApiInterface::CtrlAttrFirmware, "1.0");
        cache.SetAttribute("c0", &StorageApiInterface::CtrlAttrSlot, "0");
    }
    // Counts only fetches that reached the double; a cached answer leaves this number unchanged.
    unsigned Reads(const std::string& id, const std::string& identifier)
    {
        return cache.GetAttributeReads(id, identifier);
    }

    // HitsAndMisses expects a new miss for the name-map text of CtrlAttrFirmware, so that text
    // must differ from the member text under this construction.
    Cache cache{true};
};

TEST_F(AttributeCacheTest, HitsAndMisses)
{
    EXPECT_EQ(cache.GetAttribute("c0", cache.CtrlAttrFirmware), "1.0");
    EXPECT_EQ(cache.GetAttribute("c0", cache.CtrlAttrFirmware), "1.0");
    // The first read is a miss that fetches once; the second read is a hit, giving 1 read, 1 hit
    // and 1 miss.
    EXPECT_EQ(Reads("c0", cache.CtrlAttrFirmware), 1u);
    EXPECT_EQ(cache.GetHits(), 1u);
    EXPECT_EQ(cache.GetMisses(), 1u);
    // "0" is a value like any other.
    cache.GetAttribute("c0", cache.CtrlAttrSlot);
    // After both slot reads the totals are 2 hits and 2 misses.
    cache.GetAttribute("c0", cache.CtrlAttrSlot);
    EXPECT_EQ(Reads("c0", cache.CtrlAttrSlot), 1u);
    // An empty value is fetched again at every read.
    for (int i = 0; i < 3; ++i) {
        // Each of the three empty reads is a miss, so the misses go from 2 to 5 and the hits stay
        // at 2.
        EXPECT_EQ(cache.GetAttribute("c0", cache.CtrlAttrSerialNumber), "");
    }
    EXPECT_EQ(Reads("c0", cache.CtrlAttrSerialNumber), 3u);
    EXPECT_EQ(cache.GetMisses(), 5u);
    EXPECT_EQ(cache.GetHits(), 2u);
    // The name-map form of the same attribute is a separate entry.
    std::string mapped;
    ASSERT_TRUE(cache.LookupIdentifier("CtrlAttrFirmware", mapped));
    // Even though the value is the same, this read is counted as miss 6, not as a hit.
    EXPECT_EQ(cache.GetAttribute("c0", mapped), "1.0");
    EXPECT_EQ(cache.GetMisses(), 6u);
}

TEST_F(AttributeCacheTest, ReadIntoATextReplacesItAndCountsAsARead)
{
    // The long starting text shows that the read replaces the whole string and leaves no tail
    // behind.
    std::string value = "a text longer than any value read here";
    cache.ReadAttribute("c0", cache.CtrlAttrFirmware, value);
    EXPECT_EQ(value, "1.0");
    cache.ReadAttribute("c0", cache.CtrlAttrFirmware, value);
    EXPECT_EQ(value, "1.0");
    EXPECT_EQ(Reads("c0", cache.CtrlAttrFirmware), 1u);
    EXPECT_EQ(cache.GetHits(), 1u);
    EXPECT_EQ(cache.GetMisses(), 1u);
    // A read that returns an empty value still counts as a miss.
    cache.ReadAttribute("c0", cache.CtrlAttrSerialNumber, value);
    EXPECT_EQ(value, "");
    EXPECT_EQ(cache.GetMisses(), 2u);
}

TEST_F(AttributeCacheTest, RefreshForgetsOnlyWhatItCovers)
{
    // At this point c0 firmware "1.0" and d0 serial "S1" are cached. Both underlying values then
    // change, which shows exactly which entries each refresh empties.
    cache.GetAttribute("c0", cache.CtrlAttrFirmware);
    cache.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrSerialNumber, "S1");
    cache.GetAttribute("d0", cache.PhysicalDriveAttrSerialNumber);
    cache.SetAttribute("c0", &StorageApiInterface::CtrlAttrFirmware, "2.0");
    cache.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrSerialNumber, "S2");

    // The refresh reaches the double, which records "c0", and it empties only c0's entries, so d0
    // still answers the stale "S1".
    cache.RefreshDevice("c0");
    EXPECT_EQ(cache.RefreshedDevices(), (std::vector<std::string>{"c0"}));
    EXPECT_EQ(cache.GetAttribute("c0", cache.CtrlAttrFirmware), "2.0");
    EXPECT_EQ(cache.GetAttribute("d0", cache.PhysicalDriveAttrSerialNumber), "S1");

    cache.ReenumerateDevice("d0");
    EXPECT_EQ(cache.GetAttribute("d0", cache.PhysicalDriveAttrSerialNumber), "S2");

    cache.SetAttribute("c0", &StorageApiInterface::CtrlAttrFirmware, "3.0");
    // Re-enumerating the tree empties every entry, and the double counts the call once.
    cache.ReenumerateDeviceTree();
    EXPECT_EQ(cache.ReenumerateTreeCount(), 1u);
    EXPECT_EQ(cache.GetAttribute("c0", cache.CtrlAttrFirmware), "3.0");
    cache.SetAttribute("c0", &StorageApiInterface::CtrlAttrFirmware, "4.0");
    cache.RefreshDeviceTree();
    EXPECT_EQ(cache.GetAttribute("c0", cache.CtrlAttrFirmware), "4.0");

    // An unknown id raises, after its entry was emptied.
    EXPECT_THROW(cache.RefreshDevice("gone"), ScriptedStorageApi::UnknownDeviceException);
    EXPECT_THROW(cache.ReenumerateDevice("gone"), ScriptedStorageApi::UnknownDeviceException);
    EXPECT_NE(cache.GetCacheStatistics().find("Devices with cached attributes: 2\n"), std::string::npos);
}

// Reading c0, d0 and c0 again in turn must not evict either device's entries. The second round is
// three hits, and each value is fetched once.
TEST_F(AttributeCacheTest, EachDeviceKeepsItsEntriesWhicheverWasReadLast)
{
    cache.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrSerialNumber, "S1");
    cache.SetAttribute("c0", &StorageApiInterface::CtrlAttrSerialNumber, "C1");
    // Reads switching between the devices, each attribute read twice.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(cache.GetAttribute("c0", cache.CtrlAttrFirmware), "1.0");
        EXPECT_EQ(cache.GetAttribute("d0", cache.PhysicalDriveAttrSerialNumber), "S1");
        EXPECT_EQ(cache.GetAttribute("c0", cache.CtrlAttrSerialNumber), "C1");
    }
    EXPECT_EQ(Reads("c0", cache.CtrlAttrFirmware), 1u);
    EXPECT_EQ(Reads("d0", cache.PhysicalDriveAttrSerialNumber), 1u);
    EXPECT_EQ(Reads("c0", cache.CtrlAttrSerialNumber), 1u);
    EXPECT_EQ(cache.GetHits(), 3u);
    // Emptying the whole cache right after a device's read: that device's
    // next read fetches again.
    cache.SetAttribute("c0", &StorageApiInterface::CtrlAttrSerialNumber, "C2");
    // After the tree is emptied, c0 serial is fetched again (read 2, then read 3 after the
    // refresh). d0 serial is fetched a second time because RefreshDeviceTree emptied it too.
    cache.ReenumerateDeviceTree();
    EXPECT_EQ(cache.GetAttribute("c0", cache.CtrlAttrSerialNumber), "C2");
    cache.SetAttribute("c0", &StorageApiInterface::CtrlAttrSerialNumber, "C3");
    cache.RefreshDeviceTree();
    EXPECT_EQ(cache.GetAttribute("c0", cache.CtrlAttrSerialNumber), "C3");
    EXPECT_EQ(cache.GetAttribute("d0", cache.PhysicalDriveAttrSerialNumber), "S1");
    EXPECT_EQ(Reads("c0", cache.CtrlAttrSerialNumber), 3u);
    EXPECT_EQ(Reads("d0", cache.PhysicalDriveAttrSerialNumber), 2u);
    EXPECT_NE(cache.GetCacheStatistics().find("Devices with cached attributes: 2\n"), std::string::npos);
}

TEST_F(AttributeCacheTest, StatisticsCountEmptiedEntries)
{
    // One hit comes from the repeated firmware read. Three misses come from the first firmware
    // read and the two empty reads. The 3 bytes are the length of "1.0". d0 is still counted as a
    // device after its refresh.
    cache.GetAttribute("c0", cache.CtrlAttrFirmware);
    cache.GetAttribute("c0", cache.CtrlAttrFirmware);
    cache.GetAttribute("c0", cache.CtrlAttrSerialNumber);
    cache.GetAttribute("d0", cache.PhysicalDriveAttrSerialNumber);
    cache.RefreshDevice("d0");
    EXPECT_EQ(cache.GetCacheStatistics(),
              "Devices with cached attributes: 2\n"
              "Total cached attributes:        2\n"
              "Total cache size (B):           3\n"
              "Cache hits:                     1\n"
              "Cache misses:                   3\n");
}

TEST(AttributeCacheDumpTest, Lines)
{
    // A default-constructed cache, with no true argument, used here for plain texts.
    Cache cache;
    std::string text = "old";
    // An empty cache dumps as an empty text, which replaces "old".
    cache.DumpCache(text);
    EXPECT_EQ(text, "");
    cache.AddDevice("c0", "", "T");
    cache.SetAttributeText("c0", "t", "v");
    cache.GetAttribute("c0", "t");
    cache.DumpCache(text);
    EXPECT_EQ(text, "[c0][t] => v");
    cache.AddDevice("c10", "", "T");
    cache.SetAttributeText("c10", "tt", "w");
    cache.GetAttribute("c10", "tt");
    cache.DumpCache(text);
    // The key column is padded to the widest key, "[c10][tt]", so the arrows line up. Lines are
    // joined by "\n" with no trailing newline, and c0 comes before c10.
    EXPECT_EQ(text, "[c0][t]   => v\n[c10][tt] => w");
}

// More names on one device than its first block holds, with long shared
// beginnings, read in one order and again in the other: each is fetched once
// and then answered from the cache, under its own name.
TEST(AttributeCacheManyNamesTest, EachNameIsFetchedOnceThenHit)
{
    Cache cache;
    cache.AddDevice("c0", "", "T");
    std::vector<std::string> names;
    // The 40 names share a 28-character beginning, so only their final digits tell them apart.
    for (int i = 0; i < 40; ++i) {
        names.push_back("::a::long::attribute::name::" + std::to_string(i));
        cache.SetAttributeText("c0", names.back(), "v" + std::to_string(i));
    }
    for (const std::string& name : names) {
        cache.GetAttribute("c0", name);
    }
    // The reverse pass gives 40 hits and no new fetches, so the totals are 40 misses and 40 hits.
    for (int i = 39; i >= 0; --i) {
        EXPECT_EQ(cache.GetAttribute("c0", names[i]), "v" + std::to_string(i));
        EXPECT_EQ(cache.GetAttributeReads("c0", names[i]), 1u);
    }
    EXPECT_EQ(cache.GetMisses(), 40u);
    EXPECT_EQ(cache.GetHits(), 40u);
}

TEST_F(AttributeCacheTest, EmptyIdentifierIsRefused)
{
    try {
        // The empty identifier is refused before any fetch, which the unchanged miss count of 0
        // confirms.
        cache.GetAttribute("c0", "");
        FAIL();
    } catch (const Cache::InvalidAttributeIdentiferException& e) {
        EXPECT_EQ(e.GetDetail(), "Attribute uninitialized. May have asked for: ");
        EXPECT_EQ(e.GetMessage(), "Invalid/uninitialized attribute identifier");
    }
    EXPECT_EQ(cache.GetMisses(), 0u);
    // The lock was released: another thread's read goes through.
    std::string value;
    // If the failed read had left the cache's lock held, this read would block and join would
    // never return.
    std::thread reader([&] { value = cache.GetAttribute("c0", cache.CtrlAttrFirmware); });
    reader.join();
    EXPECT_EQ(value, "1.0");
}

TEST(AttributeCacheHbaTest, AdapterTypeRefinesTheType)
{
    Cache cache(true);
    // The adapter type is scripted where the row gives one, and the type read must match the
    // expected member. CSMI gives CSMI and NVMe gives NVMe; VelaArray and a missing adapter type
    // both give Generic.
    const struct {
        std::string StorageApiInterface::*adapter;
        std::string StorageApiInterface::*type;
    } rows[] = {
        {&StorageApiInterface::HbaAttrAdapterTypeValueCsmi, &StorageApiInterface::HbaAttrAdapterTypeValueCsmi},
        {&StorageApiInterface::HbaAttrAdapterTypeValueNVMe, &StorageApiInterface::HbaAttrAdapterTypeValueNVMe},
        {&StorageApiInterface::HbaAttrAdapterTypeValueVelaArray,
         &StorageApiInterface::HbaAttrAdapterTypeValueGeneric},
        {nullptr, &StorageApiInterface::HbaAttrAdapterTypeValueGeneric},
    };
    int n = 0;
    for (const auto& row : rows) {
        // Ids h0 to h3, one fresh HBA per row.
        const std::string id = "h" + std::to_string(n++);
        cache.AddDevice(id, "", &StorageApiInterface::HbaAttrNameType);
        if (row.adapter != nullptr) {
            cache.SetValue(id, &StorageApiInterface::HbaAttrAdapterType, row.adapter);
        }
        EXPECT_EQ(cache.GetAttribute(id, cache.AttrType), cache.*(row.type));
        EXPECT_EQ(cache.GetAttribute(id, cache.AttrType), cache.*(row.type));
        // The refined type is fetched once and then cached.
        EXPECT_EQ(cache.GetAttributeReads(id, cache.AttrType), 1u);
    }
}

TEST(AttributeCacheInstanceTest, OneProcessWideObject)
{
    // The instance must start out null, so no earlier test in this process may leave one created.
    EXPECT_EQ(Cache::GetInstance(), nullptr);
    Cache* created = Cache::CreateInstance();
    EXPECT_EQ(Cache::GetInstance(), created);
    // A newly created instance reports zero hits.
    EXPECT_EQ(created->GetCacheStatistics().find("Cache hits:                     0\n") != std::string::npos, true);
    Cache::DestroyInstance();
    EXPECT_EQ(Cache::GetInstance(), nullptr);
}

TEST(AttributeCacheTest64, Uint64Reads)
{
    Cache cache;
    cache.AddDevice("d0", "", &StorageApiInterface::PortAttrNameType);
    cache.SetAttribute("d0", &StorageApiInterface::PortAttrID, "18446744073709551615");
    cache.SetAttribute("d0", &StorageApiInterface::PortAttrName, "x1");
    // The largest 64-bit value parses without loss. The non-numeric "x1" and the unset, empty
    // PortAttrMode both give 0.
    EXPECT_EQ(cache.GetAttributeAsUInt64("d0", cache.PortAttrID), 18446744073709551615ULL);
    EXPECT_EQ(cache.GetAttributeAsUInt64("d0", cache.PortAttrName), 0u);
    EXPECT_EQ(cache.GetAttributeAsUInt64("d0", cache.PortAttrMode), 0u);
}

} // namespace
