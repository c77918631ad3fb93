// Which enclosure processors (SEPs) may be flashed and how: the flash
// parameters of each product, the lowest firmware revision that may be
// flashed, and the product-key sets the SEP flash treats apart.
#pragma once

#include "storage_library/common/map.h"
#include "storage_library/core/device.h"

#include <cstdint>
#include <string>

namespace Operations {

// The flash parameters of one SEP product.
struct FlashProductInfo {
    // 7: WRITE BUFFER mode 7; 0x0E: mode 0x0E in segments of transferSize;
    // 0xEF: mode 0x0E, then the activation with mode 0x0F (a restart).
    uint8_t mode;
    uint32_t transferSize;
    // Milliseconds the flash of several SEPs waits after their resets.
    uint32_t rescanDelay;
    // 1: a mode-0xEF SEP is reset also after a download that ended with
    // ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR.
    uint8_t resetOnFlashError;
    // Above 1: the SEPs below a controller are ordered before flashing.
    uint8_t parallelLimit;
};

inline constexpr uint8_t SEP_FLASH_MODE_7 = 0x07;
inline constexpr uint8_t SEP_FLASH_MODE_E = 0x0E;
inline constexpr uint8_t SEP_FLASH_MODE_EF = 0xEF;

// The key that stands for every SEP whose product is not listed.
inline constexpr const char* GENERIC_SEP_PRODUCT_KEY = "GENERIC SEP     ";
// The key of a selection without a product.
inline constexpr const char* UNKNOWN_SEP_PRODUCT_KEY = "UNKNOWN";

typedef Common::map<std::string, FlashProductInfo*> SEPFlashProductMap;
typedef Common::map<std::string, float> SEPMinimumRevisionMap;
typedef Common::map<std::string, unsigned long long> SEPCountMap;

// The process-wide tables, filled on first use and constant afterwards.
SEPFlashProductMap& sepFlashProducts();
SEPMinimumRevisionMap& sepMinimumFirmwareRevisions();
// Fill the tables when they are empty.
void sepFlashProductTable();
void sepMinimumFirmwareRevisionTable();

// The SEP's product key: its normalised product id when listed, else the
// generic key while any SEP may be flashed.
std::string sepFlashProductKey(Core::DevicePtr sep);
bool isKnownSEPProduct(Core::DevicePtr sep);
// The SEP's ATTR_NAME_FIRMWARE_REVISION reaches the product's minimum.
bool sepMeetsMinimumFirmwareRevision(Core::DevicePtr sep);
bool isModeEFSEP(Core::DevicePtr sep);
// Overwrites the record with the product's when the key is listed.
void getSEPFlashProductInfo(Core::DevicePtr sep, FlashProductInfo& info);

// The leading decimal number of a text in single precision (0 without one).
float leadingDecimal(const std::string& text);

// Product-key sets.
bool isBatchedFlashProduct(const std::string& key);
bool isDeviceNumberOrderedProduct(const std::string& key);
bool isBinaryImageProduct(const std::string& key);
bool isProductIdMatchProduct(const std::string& key);
bool isAddressShiftProduct(const std::string& key);

} // namespace Operations
