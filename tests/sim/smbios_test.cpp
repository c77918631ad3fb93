// The machine's SMBIOS table: its description section, read strictly, and
// the firmware-table call that hands it out.
#include "storageRequests.h"

#include "platform/windows.h"

#include <vector>

namespace simtest {
namespace {

using Smbios = MachineTest;

// The table-provider signature passed to GetSystemFirmwareTable for the raw SMBIOS table.
constexpr DWORD kRawSmbios = 0x52534D42;

std::vector<unsigned char> ReadTable()
{
    // The first call, with no buffer, answers the size needed; the second fills a buffer of
    // exactly that size and must report the same count.
    const UINT size = GetSystemFirmwareTable(kRawSmbios, 0, nullptr, 0);
    std::vector<unsigned char> table(size);
    EXPECT_EQ(GetSystemFirmwareTable(kRawSmbios, 0, table.data(), size), size);
    return table;
}

TEST_F(Smbios, ErrorsNameThePathAndWhatWasExpected)
{
    using nlohmann::json;
    const json ctrl = {{"adapters", {{{"kind", "array_controller"}, {"model", "Tarvik72"}}}}};
    struct Case {
        json description;
        const char* error;
    };
    const Case cases[] = {
        {{{"smbios", {{"slots", {{{"adapter", "ctrl7"}}}}}}},
         "smbios/slots/0/adapter: expected the id of a storage adapter, not 'ctrl7'"},
        {{{"storage", ctrl}, {"smbios", {{"slots", {{{"adapter", "ctrl0.d0"}}}}}}},
         "smbios/slots/0/adapter: expected the id of a storage adapter, not 'ctrl0.d0'"},
        {{{"smbios", {{"slots", {{{"device", 32}}}}}}}, "smbios/slots/0/device: expected a whole number from 0 to 31"},
        {{{"smbios", {{"slots", {{{"colour", "red"}}}}}}}, "smbios/slots/0/colour: unknown key"},
        {{{"smbios", {{"system", {{"product", std::string("a\0b", 3)}}}}}},
         "smbios/system/product: expected a text without NUL characters"},
        {{{"smbios", {{"bios", {{"vendor", 7}}}}}}, "smbios/bios/vendor: expected text, found a number"},
        {{{"smbios", {{"major", 256}}}}, "smbios/major: expected a whole number from 0 to 255"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadError(c.description), c.error) << c.description.dump();
    }
    // The controller is listed without an id and answers to "ctrl0". So "ctrl0" is accepted, while
    // "ctrl0.d0" above is refused: a slot names an adapter, not a device under it.
    EXPECT_EQ(LoadError({{"storage", ctrl}, {"smbios", {{"slots", {{{"adapter", "ctrl0"}}}}}}}), "(loaded)");
}

TEST_F(Smbios, TheFirmwareTableCallAnswersTheRawTable)
{
    const std::vector<unsigned char> table = ReadTable();
    ASSERT_GT(table.size(), 8u);
    EXPECT_EQ(table[1], 3);
    EXPECT_EQ(table[2], 2);
    // Bytes 4-7 hold the little-endian length of what follows the 8-byte header; for example, a
    // 100-byte answer must give 92.
    const uint32_t length = table[4] | (table[5] << 8) | (table[6] << 16) | (static_cast<uint32_t>(table[7]) << 24);
    EXPECT_EQ(length, table.size() - 8);
    EXPECT_EQ(table[8], 0);                // the BIOS record first
    EXPECT_EQ(table[table.size() - 6], 127); // end of table: 4 bytes and two NULs

    // Too small a buffer: nothing copied, the size needed answered.
    std::vector<unsigned char> small(8, 0xAA);
    // A buffer smaller than the table gets back the full size needed, and its bytes are left as
    // they were.
    EXPECT_EQ(GetSystemFirmwareTable(kRawSmbios, 0, small.data(), 8), table.size());
    EXPECT_EQ(small, std::vector<unsigned char>(8, 0xAA));

    SetLastError(0);
    EXPECT_EQ(GetSystemFirmwareTable(0x41435049 /* 'ACPI' */, 0, small.data(), 8), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
}

TEST_F(Smbios, WithoutTheSectionTheDefaultsServeAndUnavailableMeansNoTable)
{
    // The fixture's machine describes slots, so its table must be longer than the one built from
    // the defaults.
    const size_t withSlots = ReadTable().size();
    UseOverlay({{"smbios", nullptr}});
    const std::vector<unsigned char> defaults = ReadTable();
    EXPECT_GT(defaults.size(), 8u);
    EXPECT_LT(defaults.size(), withSlots);

    // With available set to false there is no table at all: the call answers 0 with
    // ERROR_NOT_FOUND, not the invalid-function error of an unknown provider.
    UseOverlay({{"smbios", {{"available", false}}}});
    SetLastError(0);
    unsigned char buffer[64] = {};
    EXPECT_EQ(GetSystemFirmwareTable(kRawSmbios, 0, buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
}

} // namespace
} // namespace simtest
