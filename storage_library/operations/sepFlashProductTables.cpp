/*
 * Holds the flash description of each SEP product, and answers product questions for the flash
 * code. kRows is the single source. sepFlashProductTable fills a map from key to a pointer at each
 * row's info. sepMinimumFirmwareRevisionTable fills a map from key to each non-negative minimum
 * revision. Both maps are function-local statics and are filled only on first use. Each query
 * calls its builder before reading. sepFlashProductKey turns a SEP into its key and moves unknown
 * products to the generic key when the AnySepFlash capability is on. The smaller lists mark extra
 * traits by exact key.
 */
#include "storage_library/operations/sepFlashProductTables.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/normalizedEnclosureProductId.h"
#include "storage_library/operations/writeSetCapabilityMask.h"

#include <cstdlib>
#include <cstring>

namespace Operations {

namespace {

// A row's key is matched exactly, trailing spaces included.
struct ProductRow {
    const char* key;
    FlashProductInfo info;
    // Negative: no minimum row (the generic key only).
    float minimum;
};

constexpr FlashProductInfo kMode7{SEP_FLASH_MODE_7, 0, 0, 0, 1};
constexpr FlashProductInfo kModeE4kSingle{SEP_FLASH_MODE_E, 4096, 0, 0, 1};
constexpr FlashProductInfo kModeE4k{SEP_FLASH_MODE_E, 4096, 0, 0, 255};
constexpr FlashProductInfo kModeE256{SEP_FLASH_MODE_E, 256, 0, 0, 255};
constexpr FlashProductInfo kModeEF{SEP_FLASH_MODE_EF, 0, 135000, 0, 255};
constexpr FlashProductInfo kModeEFResetOnError{SEP_FLASH_MODE_EF, 0, 135000, 1, 255};
constexpr FlashProductInfo kModeEFResetOnErrorSingle{SEP_FLASH_MODE_EF, 0, 135000, 1, 1};
constexpr FlashProductInfo kModeEFLongSingle{SEP_FLASH_MODE_EF, 0, 255000, 1, 1};
constexpr FlashProductInfo kModeEFLongest{SEP_FLASH_MODE_EF, 0, 375000, 0, 255};

// The maker's products that carry a SEP; the generic key last. The table
// points at these records.
ProductRow kRows[] = {
    {"VTS7 SWITCH     ", kMode7, 1.0f},
    {"VEX24 EXPCARD   ", kModeE4kSingle, 0.02f},
    {"VEX36 EXPCARD   ", kModeE4k, 0.02f},
    {"VEX48 EXPCARD   ", kModeE4k, 0.02f},
    {"VBP8 BACKPLANE  ", kModeE256, 0.02f},
    {"VSEP12 SEP      ", kModeEF, 0.02f},
    {"VSEP24 SEP      ", kModeEF, 0.02f},
    {"VBP25 SFF       ", kModeEF, 0.02f},
    {"VBP12 LFF       ", kModeEF, 0.02f},
    {"VBP16 SFF       ", kModeEF, 0.02f},
    {"VBP4 LFF        ", kModeEF, 0.02f},
    {"VBP6 SFF        ", kModeEF, 0.02f},
    {"VBP8 NVME       ", kModeEF, 0.01f},
    {"VBP10 SFF       ", kModeEF, 0.01f},
    {"VBP2 M2         ", kModeEF, 0.01f},
    {"VBP3 M2         ", kModeEF, 0.01f},
    {"VEN12 LFF       ", kModeEF, 1.2f},
    {"VEN24 SFF       ", kModeEF, 1.2f},
    {"MELK26 SEP", kModeEF, 0.0f},
    {"VSW6 SASSWITCH  ", kModeEFResetOnError, 0.02f},
    {"VSW12 SASSWITCH ", kModeEFResetOnError, 0.02f},
    {"VEN60 LFF       ", kModeEFResetOnError, 0.02f},
    {"VEN70 SFF       ", kModeEFResetOnError, 0.02f},
    {"VEN40 LFF       ", kModeEFResetOnError, 0.02f},
    {"VEN25 SFF       ", kModeEFResetOnError, 0.02f},
    {"VEN48 SFF       ", kModeEFResetOnError, 0.02f},
    {"VEN84 LFF       ", kModeEFResetOnError, 0.01f},
    {"VBL4 BLADEBP    ", kModeEFResetOnErrorSingle, 0.02f},
    {"VBL8 BLADEBP    ", kModeEFResetOnErrorSingle, 0.02f},
    {"VBL2 BLADEBP    ", kModeEFResetOnErrorSingle, 0.02f},
    {"VBL6 BLADEBP    ", kModeEFResetOnErrorSingle, 1.2f},
    {"VFR16 FRAMEMOD  ", kModeEFLongSingle, 0.02f},
    {"VEN90 JBOD      ", kModeEFLongest, 0.02f},
    {GENERIC_SEP_PRODUCT_KEY, kModeEF, -1.0f},
};

// Entries in the trait lists are compared exactly, padding included, so they must be written just
// as the matching key appears in kRows.
const char* const kBatchedFlashProducts[] = {"VSW6 SASSWITCH  ", "VSW12 SASSWITCH ", "VEN60 LFF       ",
                                             "VEN70 SFF       "};
const char* const kDeviceNumberOrderedProducts[] = {"VBL4 BLADEBP    ", "VBL8 BLADEBP    ", "VBL2 BLADEBP    "};
// Mode-0xEF products whose image is Motorola S-record text; every other
// mode-0xEF product, the generic key among them, takes a binary image.
const char* const kSRecordImageProducts[] = {"VEN40 LFF       ", "VEN25 SFF       ", "VEN48 SFF       ",
                                             "VEN84 LFF       ", "VEN90 JBOD      "};
const char* const kProductIdMatchProducts[] = {"VFR16 FRAMEMOD  ", "VBL6 BLADEBP    "};
const char* const kAddressShiftProduct = "VEN12 LFF       ";

// Scans the list linearly and returns true on the first exact string match.
template <std::size_t N>
bool listed(const char* const (&keys)[N], const std::string& key)
{
    for (const char* listedKey : keys) {
        if (key == listedKey) {
            return true;
        }
    }
    return false;
}

} // namespace

SEPFlashProductMap& sepFlashProducts()
{
    // Empty until sepFlashProductTable fills it.
    static SEPFlashProductMap table;
    return table;
}

SEPMinimumRevisionMap& sepMinimumFirmwareRevisions()
{
    static SEPMinimumRevisionMap table;
    return table;
}

void sepFlashProductTable()
{
    SEPFlashProductMap& table = sepFlashProducts();
    // A non-empty map is taken as already built, so each later call returns at once.
    if (!table.empty()) {
        return;
    }
    for (ProductRow& row : kRows) {
        // The map stores the address of the info copy inside kRows, which has static storage, so
        // the pointers stay valid for the program's life. A repeated key would keep its last row.
        table[row.key] = &row.info;
    }
}

void sepMinimumFirmwareRevisionTable()
{
    SEPMinimumRevisionMap& table = sepMinimumFirmwareRevisions();
    if (!table.empty()) {
        return;
    }
    for (const ProductRow& row : kRows) {
        // Only a negative minimum is skipped. The generic key therefore has no entry, and
        // sepMeetsMinimumFirmwareRevision always passes it.
        if (row.minimum >= 0.0f) {
            table[row.key] = row.minimum;
        }
    }
}

std::string sepFlashProductKey(Core::DevicePtr sep)
{
    std::string key = normalizedEnclosureProductId(sep);
    sepFlashProductTable();
    // An unlisted product keeps its own key, and so stays unknown, unless the AnySepFlash
    // capability is enabled; then it takes the generic row.
    if (!sepFlashProducts().contains(key) && IsCapabilityEnabled(CapabilityFlag::AnySepFlash)) {
        key = GENERIC_SEP_PRODUCT_KEY;
    }
    return key;
}

bool isKnownSEPProduct(Core::DevicePtr sep)
{
    sepFlashProductTable();
    return sepFlashProducts().contains(sepFlashProductKey(sep));
}

float leadingDecimal(const std::string& text)
{
    // strtod reads the leading decimal and stops at the first character it cannot use. Example:
    // "1.10" gives 1.1, and text that does not start with a number gives 0.
    return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

bool sepMeetsMinimumFirmwareRevision(Core::DevicePtr sep)
{
    sepMinimumFirmwareRevisionTable();
    const std::string key = sepFlashProductKey(sep);
    SEPMinimumRevisionMap& table = sepMinimumFirmwareRevisions();
    SEPMinimumRevisionMap::iterator entry = table.find(key);
    if (entry == table.end()) {
        return true;
    }
    const float minimum = entry->second;
    float revision = 0.0f;
    if (sep->hasAttribute(ATTR_NAME_FIRMWARE_REVISION)) {
        revision = leadingDecimal(sep->getAttributeString(ATTR_NAME_FIRMWARE_REVISION));
    }
    // A minimum of 0 always passes. Example: a minimum of 1.2 with revision "1.10" gives 1.2 > 1.1
    // and fails. A missing revision counts as 0 and fails any non-zero minimum.
    return !(minimum > revision && minimum != 0.0f);
}

bool isModeEFSEP(Core::DevicePtr sep)
{
    // An unknown product, or one below its minimum revision, is never reported as mode 0xEF,
    // whatever its row's mode.
    if (!isKnownSEPProduct(sep) || !sepMeetsMinimumFirmwareRevision(sep)) {
        return false;
    }
    SEPFlashProductMap& table = sepFlashProducts();
    SEPFlashProductMap::iterator entry = table.find(sepFlashProductKey(sep));
    return entry != table.end() && entry->second->mode == SEP_FLASH_MODE_EF;
}

void getSEPFlashProductInfo(Core::DevicePtr sep, FlashProductInfo& info)
{
    sepFlashProductTable();
    SEPFlashProductMap& table = sepFlashProducts();
    SEPFlashProductMap::iterator entry = table.find(sepFlashProductKey(sep));
    if (entry != table.end()) {
        // When the key is not found, info is left exactly as the caller passed it.
        info = *entry->second;
    }
}

bool isBatchedFlashProduct(const std::string& key)
{
    return listed(kBatchedFlashProducts, key);
}

bool isDeviceNumberOrderedProduct(const std::string& key)
{
    return listed(kDeviceNumberOrderedProducts, key);
}

bool isBinaryImageProduct(const std::string& key)
{
    // Takes a key rather than a device. The key must be in the table with mode 0xEF and must not
    // be on the S-record list; an unknown key gives false.
    sepFlashProductTable();
    SEPFlashProductMap::iterator entry = sepFlashProducts().find(key);
    return entry != sepFlashProducts().end() && entry->second->mode == SEP_FLASH_MODE_EF &&
           !listed(kSRecordImageProducts, key);
}

bool isProductIdMatchProduct(const std::string& key)
{
    return listed(kProductIdMatchProducts, key);
}

bool isAddressShiftProduct(const std::string& key)
{
    // Only this one product has the trait, and its key is compared exactly, padding included.
    return key == kAddressShiftProduct;
}

} // namespace Operations
