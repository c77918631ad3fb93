// The readers behind the drive attribute publishers, the external
// controller's identity, and the storage volume's attributes, over crafted
// replies; the filters of the discoveries.
#include "storage_library/operations/discoverExternalArrayController.h"
#include "storage_library/operations/discoverNonVelaArrayPhysicalDrive.h"
#include "storage_library/operations/discoverStorageVolume.h"
#include "storage_library/operations/driveAttributePublishers.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/nonVelaArrayPhysicalDrive.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Operations;

// Each case gets a new drive, so no attribute published in one case can satisfy the next case's
// checks.
Core::DevicePtr newDrive()
{
    return Core::DevicePtr(new Schema::NonVelaArrayPhysicalDrive("drive", "adapter"));
}

// Copies the bytes of text, embedded NULs included, with no terminator. The caller keeps at plus
// the text's size within the buffer; every offset used in this file leaves that room.
void put(std::vector<uint8_t>& data, size_t at, const std::string& text)
{
    std::memcpy(data.data() + at, text.data(), text.size());
}

TEST(DriveAttributePublishers, ScsiWorldWideIdChoice)
{
    // Builds a designator from the given code set and type, a zero third field, and the
    // identifier's length.
    auto d = [](uint8_t codeSet, uint8_t type, std::string identifier) {
        return VPDPage83::Designator{codeSet, type, 0, static_cast<uint8_t>(identifier.size()), identifier};
    };
    // Eight-byte binary identifiers whose expected text is their bytes in uppercase hex, in stored
    // order.
    const std::string naaA("\x50\x00\x00\x00\x00\x00\x00\x01", 8);
    const std::string naaB("\x60\x00\x00\x00\x00\x00\x00\x02", 8);
    const std::string naaC("\x60\x00\x00\x00\x00\x00\x00\x03", 8);
    // The cases fix an order of choice. A binary NAA (type 3, code set 1) beats a name string, and
    // of several NAAs the second is taken. An ASCII NAA is passed over for a binary type 2
    // designator, which prints as hex. A name string beats type 2 and stops at its first NUL, and
    // a type 1 alone gives an empty id.
    struct Case {
        const char* what;
        VPDPage83::DesignatorList designators;
        std::string expected;
    } cases[] = {
        {"one NAA and a name string", {d(3, 8, "naa.name"), d(1, 3, naaA)}, "5000000000000001"},
        {"the second of two NAA", {d(1, 3, naaA), d(1, 3, naaB), d(1, 3, naaC)}, "6000000000000002"},
        {"ASCII NAA is not binary", {d(2, 3, "abcdefgh"), d(1, 2, "\x01\x02\x03\x04\x05\x06\x07\x08")},
         "0102030405060708"},
        {"the first name string", {d(3, 8, std::string("iqn.x\0\0", 7)), d(1, 2, "\x01\x02")}, "iqn.x"},
        {"nothing usable", {d(1, 1, "vendor")}, ""},
    };
    // The case text labels any failure.
    for (const Case& c : cases) EXPECT_EQ(scsiWorldWideId(c.designators), c.expected) << c.what;
}

TEST(DriveAttributePublishers, AtaIdentify)
{
    // Bit 12 of word 106 alone yields 4096-byte blocks and a 4K interface. Word 217 equal to 1
    // yields an SSD interface, while 7200 or 0 yield a rotating one. Eight firmware characters
    // publish only the last four; seven or fewer, once blanks and zeros are dropped, publish
    // whole.
    struct Case {
        const char* what;
        uint16_t word106;
        uint16_t word217;
        std::string firmware;
        bool zeroWwn;
        const char* interface;
        const char* blockSize;
        const char* publishedFirmware;
    } cases[] = {
        {"SSD 4K, eight-character firmware", 0x1000, 1, "ABCD1234", false, ATTR_VALUE_INTERFACE_SATA_SSD_4K, "4096",
         "1234"},
        {"SSD, seven characters whole", 0, 1, "ABC1234 ", false, ATTR_VALUE_INTERFACE_SATA_SSD, "512", "ABC1234"},
        {"rotating 4K", 0x1000, 7200, "ZVT2    ", true, ATTR_VALUE_INTERFACE_SATA_4K, "4096", "ZVT2"},
        {"rotating", 0, 0, "ZVT2", false, ATTR_VALUE_INTERFACE_SATA, "512", "ZVT2"},
    };
    for (const Case& c : cases) {
        // Each case fills a 512-byte identify block in which a word's byte offset is twice its
        // number. The serial sits at 20, the firmware at 46, the model at 54, the block count at
        // 200, word 106 at 212, the WWN at 216 and word 217 at 434.
        std::vector<uint8_t> data(512, 0);
        // Text is placed in plain character order, and the publisher is expected to return it with
        // leading and trailing blanks removed.
        put(data, 20, "  SERIAL42  ");
        put(data, 46, c.firmware);
        put(data, 54, "TOVRIN480SATA");
        // The count is stored low byte first.
        data[200] = 0xB0; // 1953525168 blocks (74706DB0h)
        data[201] = 0x6D;
        data[202] = 0x70;
        data[203] = 0x74;
        // Word 106 is written low byte first, like every word in this block.
        data[212] = static_cast<uint8_t>(c.word106);
        data[213] = static_cast<uint8_t>(c.word106 >> 8);
        // With zeroWwn the WWN bytes stay zero and no WWID attribute is published. Otherwise the
        // bytes 0x50 to 0x57 read back in stored order as 5051525354555657.
        if (!c.zeroWwn) {
            for (int i = 0; i < 8; ++i) data[216 + i] = static_cast<uint8_t>(0x50 + i);
        }
        data[434] = static_cast<uint8_t>(c.word217);
        data[435] = static_cast<uint8_t>(c.word217 >> 8);
        const Core::DevicePtr drive = newDrive();
        publishATAIdentify(*drive, data.data());
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_INTERFACE), c.interface) << c.what;
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_BLOCK_SIZE), c.blockSize) << c.what;
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_FIRMWARE_REVISION), c.publishedFirmware) << c.what;
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_WWID), c.zeroWwn ? "" : "5051525354555657") << c.what;
        // hasAttribute tells an absent WWID from an empty one, which getAttributeString alone
        // could not.
        EXPECT_EQ(drive->hasAttribute(ATTR_NAME_WWID), !c.zeroWwn) << c.what;
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_SERIAL_NUMBER), "SERIAL42");
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_DRIVE_MODEL), "TOVRIN480SATA");
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_PROTOCOL), ATTR_VALUE_PROTOCOL_SATA);
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_TOTAL_BLOCKS), "1953525168");
        // The table takes the raw count whatever the block size.
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_MARKETING_BLOCKS), "2147483648");
        // Total KB is blocks times block size over 1024. For example, 1953525168 × 512 / 1024 =
        // 976762584, and 1953525168 × 4096 / 1024 = 7814100672.
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_TOTAL_KB),
                  std::to_string(1953525168ull * std::stoull(c.blockSize) / 1024));
    }
}

TEST(DriveAttributePublishers, NvmeIdentifyControllerAndNamespace)
{
    // The firmware-update byte at 260 is read bit by bit: bit 0 is slot 1 read-only, bits 1 to 3
    // are the slot count and bit 4 is activation without reset. 0xE7 gives read-only, 3 slots and
    // no activation; 0x0E gives 7 slots and nothing else; 0x10 gives only activation.
    struct Case {
        uint8_t firmwareUpdates;
        const char* activation;
        const char* slots;
        const char* slot1ReadOnly;
    } cases[] = {
        {0x10, ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_TRUE, "0", ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_FALSE},
        // Bits 5-7 are not the activation capability.
        {0xE7, ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_FALSE, "3", ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_TRUE},
        {0x0E, ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_FALSE, "7", ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_FALSE},
    };
    for (const Case& c : cases) {
        // The serial sits at 4, the model at 24 and the firmware at 64. The serial comes back
        // without its trailing blanks.
        std::vector<uint8_t> identify(4096, 0);
        put(identify, 4, "SN123   ");
        put(identify, 24, "VELA Nevra16");
        put(identify, 64, "VDV10131");
        identify[260] = c.firmwareUpdates;
        const Core::DevicePtr drive = newDrive();
        publishNVMeIdentifyController(*drive, identify.data());
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT), c.activation);
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_NVME_FW_SLOT_COUNT), c.slots);
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_NVME_FW_SLOT_1_READ_ONLY), c.slot1ReadOnly);
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_SERIAL_NUMBER), "SN123");
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_FIRMWARE_REVISION), "VDV10131");
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_MEDIA_TYPE), ATTR_VALUE_MEDIA_TYPE_SSD);
    }

    // Each namespace case writes the size 1000 at byte 0, low byte first, and the format byte at
    // 26. The block-size exponent goes into the format entry chosen by the low four bits; entries
    // are four bytes each from 128, with the exponent as the third byte. Block size is two to that
    // power and total KB is 1000 × size / 1024, so exponent 12 gives 4096 and 4000, and 9 gives
    // 512 and 500. Exponent 16 would give 65536, and both values are published as 0.
    struct Namespace {
        uint8_t format;
        uint8_t exponent;
        const char* blockSize;
        const char* kb;
    } spaces[] = {
        {1, 12, "4096", "4000"},
        {0, 9, "512", "500"},
        {0x11, 9, "512", "500"}, // the high bits of the format byte are not the index
        {2, 16, "0", "0"},       // no 16-bit block size
    };
    for (const Namespace& s : spaces) {
        std::vector<uint8_t> ns(4096, 0);
        ns[0] = 0xE8; // 1000 blocks
        ns[1] = 0x03;
        ns[26] = s.format;
        // For format 0x11 the index is 1, so the exponent lands at 128 + 4 + 2 = 134.
        ns[128 + 4 * (s.format & 0x0F) + 2] = s.exponent;
        // Bytes 120 to 127 come back as the WWID in stored order.
        for (int i = 0; i < 8; ++i) ns[120 + i] = static_cast<uint8_t>(0xA0 + i);
        const Core::DevicePtr drive = newDrive();
        publishNVMeIdentifyNamespace(*drive, ns.data());
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_BLOCK_SIZE), s.blockSize) << int(s.exponent);
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_TOTAL_KB), s.kb) << int(s.exponent);
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_TOTAL_BLOCKS), "1000");
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_WWID), "A0A1A2A3A4A5A6A7");
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_INTERFACE), ATTR_VALUE_INTERFACE_NVME_SSD);
    }
}

TEST(ExternalArrayControllerIdentity, IdentifyRecordFields)
{
    struct Case {
        std::string port;
        uint8_t mask;
        uint8_t path;
        const char* publishedPort; // nullptr: none
        const char* activePort;    // nullptr: none
    } cases[] = {
        {"??", 0x08, 3, ATTR_VALUE_CONTROLLER_PORT_UNKNOWN, "4E"},
        {"  ", 0x00, 3, nullptr, nullptr},
        {"1E", 0xFF, 9, "1E", nullptr},
        {std::string("\0\0", 2), 0x01, 0, nullptr, "1E"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> record(3072, 0);
        put(record, 12, "VELA");
        put(record, 20, "HOLLEN 25 SAS   ");
        put(record, 92, "VL270R01");
        put(record, 112, c.port);
        const uint8_t wwid[8] = {0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D};
        std::memcpy(record.data() + 142, wwid, 8);
        record[1736] = c.mask;
        record[1738] = c.path;
        // The names "1E" to "8E" sit two bytes apart, the last at 1753.
        for (int i = 0; i < 8; ++i) put(record, 1739 + 2 * i, std::to_string(i + 1) + "E");
        Core::AttributeSource device;
        DiscoverExternalArrayController::publishIdentity(device, record.data());
        // The eight WWID bytes print as sixteen hex digits in stored order.
        EXPECT_EQ(device.getAttributeString(ATTR_NAME_WWID), "010203040A0B0C0D");
        EXPECT_EQ(device.getAttributeString(ATTR_NAME_PRODUCT_ID), "HOLLEN 25 SAS   "); // trailing blanks kept
        EXPECT_EQ(device.hasAttribute(ATTR_NAME_CONTROLLER_PORT), c.publishedPort != nullptr) << c.port;
        if (c.publishedPort) {
            EXPECT_EQ(device.getAttributeString(ATTR_NAME_CONTROLLER_PORT), c.publishedPort);
        }
        EXPECT_EQ(device.hasAttribute(ATTR_NAME_ACTIVE_PORT), c.activePort != nullptr) << int(c.path);
        if (c.activePort) {
            EXPECT_EQ(device.getAttributeString(ATTR_NAME_ACTIVE_PORT), c.activePort);
        }
    }
}

TEST(ExternalArrayControllerIdentity, DesignatorsGiveTbmAndEnclosureAddresses)
{
    // Every designator here uses code set 1; only the type varies.
    auto d = [](uint8_t type, std::string identifier) {
        return VPDPage83::Designator{1, type, 0, static_cast<uint8_t>(identifier.size()), identifier};
    };
    // A 20-byte type 0 designator whose last four bytes, 192, 168, 0 and 5, are printed dotted as
    // the TBM address.
    std::string vendor20(20, '\0');
    vendor20[16] = static_cast<char>(192);
    vendor20[17] = static_cast<char>(168);
    vendor20[18] = 0;
    vendor20[19] = 5;
    const std::string naa1("\x50\x01\x02\x03\x04\x05\x06\x07", 8);
    const std::string naa2("\x50\x0A\x0B\x0C\x0D\x0E\x0F\x10", 8);

    Core::AttributeSource both;
    // With two NAA designators the enclosure address is taken from the second, not the first.
    DiscoverExternalArrayController::publishDesignators(both, {d(0, vendor20), d(3, naa1), d(3, naa2)});
    EXPECT_EQ(both.getAttributeString(ATTR_NAME_TBM_ADDRESS), "192.168.0.5");
    EXPECT_EQ(both.getAttributeString(ATTR_NAME_ENCLOSURE_ADDRESS), "500A0B0C0D0E0F10");

    Core::AttributeSource single;
    // A vendor designator one byte short of 20 gives no TBM address, and a single NAA gives no
    // enclosure address.
    DiscoverExternalArrayController::publishDesignators(single, {d(0, vendor20.substr(0, 19)), d(3, naa1)});
    EXPECT_FALSE(single.hasAttribute(ATTR_NAME_TBM_ADDRESS));
    EXPECT_FALSE(single.hasAttribute(ATTR_NAME_ENCLOSURE_ADDRESS));
}

TEST(StorageVolumeAttributes, BusTypesAndGeometryInOrder)
{
    // Matching is exact and case-sensitive, so "Sas", "raid" and the empty text all fall to OTHER.
    // SCSIPT maps to SCSI.
    const std::pair<const char*, const char*> types[] = {
        {"RAID", ATTR_VALUE_VOLUME_BUS_TYPE_RAID}, {"SCSI", ATTR_VALUE_VOLUME_BUS_TYPE_SCSI},
        {"SCSIPT", ATTR_VALUE_VOLUME_BUS_TYPE_SCSI}, {"ATA", ATTR_VALUE_VOLUME_BUS_TYPE_ATA},
        {"NVME", ATTR_VALUE_VOLUME_BUS_TYPE_NVME}, {"Sas", ATTR_VALUE_VOLUME_BUS_TYPE_OTHER},
        {"raid", ATTR_VALUE_VOLUME_BUS_TYPE_OTHER}, {"", ATTR_VALUE_VOLUME_BUS_TYPE_OTHER},
    };
    for (const auto& [text, value] : types) EXPECT_STREQ(volumeBusType(text), value) << text;

    // Flags 0x103 publish the block size, useable blocks and LUN, exactly three attributes. The
    // cylinder count is set but is not published.
    Core::SysMod::VolumeGeometryRecord geometry;
    geometry.validFlags = 0x103;
    geometry.blockCount = 1000;
    geometry.blockSize = 512;
    geometry.cylinders = 9;
    geometry.lun = 3;
    Core::AttributeSource volume;
    setVolumeGeometry(volume, geometry);
    EXPECT_EQ(volume.getAttributeString(ATTR_NAME_BLOCK_SIZE), "512");
    EXPECT_EQ(volume.getAttributeString(ATTR_NAME_USEABLE_BLOCKS), "1000");
    EXPECT_EQ(volume.getAttributeString(ATTR_NAME_VOLUME_LUN_ID), "3");
    EXPECT_EQ(volume.attributeCount(), 3u);

    Core::AttributeSource none;
    // A default-constructed record publishes nothing.
    setVolumeGeometry(none, Core::SysMod::VolumeGeometryRecord());
    EXPECT_EQ(none.attributeCount(), 0u);
}

} // namespace

namespace {

TEST(DiscoveryFilters, MegaRaidAdaptersAndActiveActivationsAreRefused)
{
    // A marketing name containing "megaraid" in any case is refused as not supported. "Mega RAID",
    // with its space, passes, and so does an adapter with no marketing name.
    const struct {
        const char* marketingName; // nullptr: none
        bool passes;
    } names[] = {
        {"Vela MegaRAID 9361-8i", false}, {"megaraid sas", false}, {"Mega RAID", true}, {nullptr, true}};
    for (const auto& c : names) {
        Core::DevicePtr adapter(new Schema::HostBusAdapter("address"));
        if (c.marketingName) adapter->setAttribute(Core::AttributePair(ATTR_NAME_MARKETING_NAME, c.marketingName));
        Operations::DiscoverNonVelaArrayPhysicalDriveFilter filter;
        const Core::FilterReturn verdict = filter.filter(adapter);
        EXPECT_EQ(verdict.isAvailable(), c.passes) << (c.marketingName ? c.marketingName : "-");
        if (!c.passes) {
            EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), ATTR_VALUE_UNAVAILABLE_REASON_NOT_SUPPORTED);
        }
    }

    // Storage volumes: refused below a controller whose activation runs, not
    // below one where it is only pending, and never for an adapter alone.
    Core::DevicePtr controller(new Schema::ArrayController("address", 0, 1, 2, "C"));
    Core::DevicePtr adapter(new Schema::HostBusAdapter("address"));
    Operations::DiscoverStorageVolumeFilter volumes;
    controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_FLUSHING));
    // A running activation (flushing) refuses the controller with the OFA-active reason.
    EXPECT_FALSE(volumes.filter(controller).isAvailable());
    EXPECT_EQ(volumes.filter(controller).getAttributeString(ATTR_NAME_UNAVAILABLE_REASON),
              ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE);
    controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_INITIATE_PENDING));
    EXPECT_TRUE(volumes.filter(controller).isAvailable());
    // The adapter carries no activation status and passes.
    EXPECT_TRUE(volumes.filter(adapter).isAvailable());
}

} // namespace
