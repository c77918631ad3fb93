// The identify-physical-drive record of a drive behind an array controller:
// its reader through the controller and the texts taken from its fields and
// from link-rate codes.
#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"
#include "storage_library/commands/concreteTransports.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/sysmod/readCache.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

using Schema::IdentifyPhysicalDriveReply;

// Builds a reply by writing each 32-bit value least significant byte first at its offset, then
// each single byte. The single bytes go in last, so a byte that falls inside one of the 32-bit
// fields overrides that part of it.
IdentifyPhysicalDriveReply identify(const std::map<std::size_t, uint32_t>& fields32,
                                    const std::map<std::size_t, uint8_t>& bytes = {})
{
    IdentifyPhysicalDriveReply reply;
    for (const auto& [offset, value] : fields32) {
        for (int i = 0; i < 4; ++i) reply.bytes()[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
    for (const auto& [offset, value] : bytes) reply.bytes()[offset] = value;
    return reply;
}

TEST(PhysicalDriveTexts, InterfaceAndMediaFromTypeSpeedAndFlags)
{
    // Places each column in the record: block size as 32 bits at 2, speed as 32 bits at 116, type
    // at byte 120, and the two flag bytes at 103 and 1222.
    struct Case {
        uint8_t type;
        uint32_t blockSize;
        uint32_t speed;
        uint8_t stateFlags;  // byte 103
        uint8_t driveFlags;  // byte 1222
        std::string interfaceText;
        std::string media;
        std::string protocol;
    };
    // Type 1 with speed 0 and no flags is SATA with unknown media. A stateFlags of 1 or a speed of
    // 7200 makes it an HDD. Drive flag 0x20 makes it a SATA SSD even at 7200. A 4096 block size
    // picks a different text than 512. Type 3 with a block size of 4095 is unknown.
    const Case cases[] = {
        {2, 512, 1, 0, 0, ATTR_VALUE_INTERFACE_SAS_SSD, ATTR_VALUE_MEDIA_TYPE_SSD, ATTR_VALUE_PROTOCOL_SAS},
        {2, 4096, 1, 0, 0, "ATTR_VALUE_INTERFACE_SAS_SSD_4K", ATTR_VALUE_MEDIA_TYPE_SSD, ATTR_VALUE_PROTOCOL_SAS},
        {1, 512, 0, 0, 0, ATTR_VALUE_INTERFACE_SATA_UNKNOWN, ATTR_VALUE_MEDIA_TYPE_OTHER, ATTR_VALUE_PROTOCOL_SATA},
        {1, 512, 0, 1, 0, ATTR_VALUE_INTERFACE_SATA, ATTR_VALUE_MEDIA_TYPE_HDD, ATTR_VALUE_PROTOCOL_SATA},
        {1, 512, 7200, 0, 0, ATTR_VALUE_INTERFACE_SATA, ATTR_VALUE_MEDIA_TYPE_HDD, ATTR_VALUE_PROTOCOL_SATA},
        {1, 512, 7200, 0, 0x20, ATTR_VALUE_INTERFACE_SATA_SSD, ATTR_VALUE_MEDIA_TYPE_SSD, ATTR_VALUE_PROTOCOL_SATA},
        {9, 512, 0, 0, 0x20, ATTR_VALUE_INTERFACE_NVME_SSD, ATTR_VALUE_MEDIA_TYPE_SSD, ATTR_VALUE_PROTOCOL_NVME},
        {9, 512, 0, 0, 0, ATTR_VALUE_INTERFACE_NVME_UNKNOWN, ATTR_VALUE_MEDIA_TYPE_OTHER, ATTR_VALUE_PROTOCOL_NVME},
        {5, 4096, 1, 0, 0, "ATTR_VALUE_INTERFACE_EXPANDER_4K", ATTR_VALUE_MEDIA_TYPE_OTHER, ATTR_VALUE_PROTOCOL_OTHER},
        {255, 512, 0, 0, 0, ATTR_VALUE_INTERFACE_PHY_NOT_CONNECTED, ATTR_VALUE_MEDIA_TYPE_OTHER,
         ATTR_VALUE_PROTOCOL_OTHER},
        {3, 4095, 0, 0, 0, ATTR_VALUE_INTERFACE_UNKNOWN, ATTR_VALUE_MEDIA_TYPE_OTHER, ATTR_VALUE_PROTOCOL_OTHER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interfaceText);
        const IdentifyPhysicalDriveReply reply =
            identify({{2, c.blockSize}, {116, c.speed}}, {{120, c.type}, {103, c.stateFlags}, {1222, c.driveFlags}});
        // All three getters read the same record. In these rows the protocol follows the type
        // alone, while interface and media also depend on speed, flags and block size.
        EXPECT_EQ(Schema::GetPhysicalDriveInterfaceText(reply), c.interfaceText);
        EXPECT_EQ(Schema::GetMediaTypeText(reply), c.media);
        EXPECT_EQ(Schema::GetProtocolAttributeValue(reply), c.protocol);
    }
}

TEST(PhysicalDriveTexts, CodeTables)
{
    // Codes without a listed name (0, 4, 10, 254) give UNKNOWN. Code 9 gives NVME_HDD here,
    // whereas a full record of type 9 gave NVMe SSD or unknown above, since this lookup sees only
    // the code.
    const std::map<uint8_t, std::string> interfaces = {
        {0, ATTR_VALUE_INTERFACE_UNKNOWN},  {1, ATTR_VALUE_INTERFACE_SATA},       {2, ATTR_VALUE_INTERFACE_SAS},
        {4, ATTR_VALUE_INTERFACE_UNKNOWN},  {5, ATTR_VALUE_INTERFACE_EXPANDER},   {6, ATTR_VALUE_INTERFACE_SEP},
        {7, ATTR_VALUE_INTERFACE_CONTROLLER}, {8, ATTR_VALUE_INTERFACE_SMP},      {9, ATTR_VALUE_INTERFACE_NVME_HDD},
        {10, ATTR_VALUE_INTERFACE_UNKNOWN}, {254, ATTR_VALUE_INTERFACE_UNKNOWN},
        {255, ATTR_VALUE_INTERFACE_PHY_NOT_CONNECTED},
    };
    for (const auto& [code, text] : interfaces) EXPECT_EQ(Schema::GetProtocolInterfaceText(code), text) << int(code);

    // The 32-bit flags sit at offset 1932 of the record; the 0x4FFF row shows that a value other
    // than the three listed codes can still read as HA.
    const std::map<uint32_t, std::string> smr = {
        {0, ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_NONE},
        {0x3800, ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_HA},
        {0x3000, ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_HM},
        {0x2000, ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_DM},
        {0x4FFF, ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_HA},
    };
    for (const auto& [flags, text] : smr) EXPECT_EQ(Schema::GetSmrSupportText(identify({{1932, flags}})), text);

    // Neighbours of known codes (44 after 43, 132 after 131) and the gaps 57, 127 and 255 check
    // that unlisted codes fall back to UNKNOWN.
    const std::map<uint8_t, std::string> reasons = {
        {0, ATTR_VALUE_LAST_FAILURE_REASON_NO_FAILURE},      {43, ATTR_VALUE_LAST_FAILURE_REASON_WRITE_RETRIES_FAILED},
        {44, ATTR_VALUE_LAST_FAILURE_REASON_UNKNOWN},        {48, ATTR_VALUE_LAST_FAILURE_REASON_INVALID_TARGET_TSH},
        {57, ATTR_VALUE_LAST_FAILURE_REASON_UNKNOWN},        {66, ATTR_VALUE_LAST_FAILURE_REASON_UNEXPECTED_REPLACEMENT},
        {127, ATTR_VALUE_LAST_FAILURE_REASON_UNKNOWN},       {131, ATTR_VALUE_LAST_FAILURE_REASON_OFFLINE_ERASE_COMPLETE},
        {132, ATTR_VALUE_LAST_FAILURE_REASON_UNKNOWN},       {255, ATTR_VALUE_LAST_FAILURE_REASON_UNKNOWN},
    };
    for (const auto& [code, text] : reasons) EXPECT_EQ(Schema::GetLastFailureReasonText(code), text) << int(code);

    struct Rate {
        uint8_t code;
        const char* maximum;
        const char* negotiated;
        const char* physical;
    };
    // Each code is checked against all three getters, and they agree on every row. 0x8B is 0x80
    // plus 11, yet unlike 11 it reads as UNKNOWN, so the high bit is not dropped.
    const Rate rates[] = {
        {0, ATTR_VALUE_MAXIMUM_LINK_RATE_UNKNOWN, ATTR_VALUE_NEGOTIATED_LINK_RATE_UNKNOWN,
         ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_UNKNOWN},
        {1, ATTR_VALUE_MAXIMUM_LINK_RATE_PHY_DISABLED, ATTR_VALUE_NEGOTIATED_LINK_RATE_PHY_DISABLED,
         ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_PHY_DISABLED},
        {3, ATTR_VALUE_MAXIMUM_LINK_RATE_SATA_SPIN_UP_HOLD, ATTR_VALUE_NEGOTIATED_LINK_RATE_SATA_SPIN_UP_HOLD,
         ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_SATA_SPIN_UP_HOLD},
        {4, ATTR_VALUE_MAXIMUM_LINK_RATE_UNKNOWN, ATTR_VALUE_NEGOTIATED_LINK_RATE_UNKNOWN,
         ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_UNKNOWN},
        {8, ATTR_VALUE_MAXIMUM_LINK_RATE_1_5_GBPS, ATTR_VALUE_NEGOTIATED_LINK_RATE_1_5_GBPS,
         ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_1_5_GBPS},
        {11, ATTR_VALUE_MAXIMUM_LINK_RATE_12_0_GBPS, ATTR_VALUE_NEGOTIATED_LINK_RATE_12_0_GBPS,
         ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_12_0_GBPS},
        {0x8B, ATTR_VALUE_MAXIMUM_LINK_RATE_UNKNOWN, ATTR_VALUE_NEGOTIATED_LINK_RATE_UNKNOWN,
         ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_UNKNOWN},
    };
    for (const Rate& r : rates) {
        EXPECT_EQ(Schema::GetMaximumLinkRateText(r.code), r.maximum) << int(r.code);
        EXPECT_EQ(Schema::GetNegotiatedLinkRateText(r.code), r.negotiated) << int(r.code);
        EXPECT_EQ(Schema::GetNegotiatedPhysicalLinkRateText(r.code), r.physical) << int(r.code);
    }
}

class IdentifyOnMachine : public ::testing::Test {
protected:
    // Selects the built-in simulated machine and turns the read cache off. The tests then inspect
    // the last command the simulated controller recorded, so each identify is expected to reach
    // it.
    void SetUp() override
    {
        sim::Machine::UseDefault();
        Core::SysMod::SetReadCacheOn(false);
    }
    // Restores the default machine so the next test does not inherit this one's simulated state.
    void TearDown() override { sim::Machine::UseDefault(); }

    // The built-in machine's array controller.
    static std::string ControllerAddress()
    {
        // Value-initialised so that fields not set here format as their defaults; the three fields
        // that are set name the built-in machine's array controller.
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
        fields[Core::SysMod::TA_PROTOCOL] = "0";
        fields[Core::SysMod::TA_OWN_ID] = "CISS:0000000000000000";
        return Core::SysMod::FormatTransportAddress(fields);
    }

    static std::vector<uint8_t> LastControllerCdb()
    {
        // The command list is copied into a local. An empty list yields an empty vector, so the
        // callers' size assertion fails cleanly instead of calling back() on an empty container.
        const auto commands = sim::Machine::Current().Storage().Find("ctrl0")->Commands();
        return commands.empty() ? std::vector<uint8_t>() : commands.back().bytes;
    }

    // A member, so it is built before SetUp and destroyed after TearDown, spanning each whole
    // test.
    platform::ScopedVirtualClock clock_;
};

TEST_F(IdentifyOnMachine, TheControllerDescribesEachDeviceBehindIt)
{
    ConcreteBMICDevice controller(ControllerAddress(), 64, 256);
    struct Case {
        uint16_t index;
        const char* model;
        const char* interfaceText;
        const char* media;
    };
    // Indexes 0 and 2 are drives whose model text starts at byte 12 of the record. 512 has no
    // model check and reads with the SEP interface text.
    const Case cases[] = {
        {0, "ZV      TOVRIN600SAS", ATTR_VALUE_INTERFACE_SAS, ATTR_VALUE_MEDIA_TYPE_HDD},
        {2, "ATA     TOVRIN480SATA", ATTR_VALUE_INTERFACE_SATA_SSD, ATTR_VALUE_MEDIA_TYPE_SSD},
        {512, nullptr, ATTR_VALUE_INTERFACE_SEP, ATTR_VALUE_MEDIA_TYPE_OTHER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        IdentifyPhysicalDriveReply reply;
        const Core::OperationReturn result =
            Schema::SendIdentifyPhysicalDrive(Core::DevicePtr(), controller, c.index, reply);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
        // Asserted before the model comparison reads from byte 12 onward.
        ASSERT_EQ(reply.byteSize(), 3072u);
        if (c.model != nullptr) {
            EXPECT_EQ(0, std::memcmp(reply.bytes() + 12, c.model, std::strlen(c.model)));
        }
        EXPECT_EQ(Schema::GetPhysicalDriveInterfaceText(reply), c.interfaceText);
        EXPECT_EQ(Schema::GetMediaTypeText(reply), c.media);
        // The drive index is split across the CDB, low byte at 2 and high byte at 9, so 512
        // (0x200) gives 0x00 and 0x02.
        const std::vector<uint8_t> cdb = LastControllerCdb();
        ASSERT_GE(cdb.size(), 10u);
        EXPECT_EQ(cdb[0], 0x26);
        EXPECT_EQ(cdb[2], c.index & 0xFF);
        EXPECT_EQ(cdb[6], 0x15);
        EXPECT_EQ(cdb[9], c.index >> 8);
    }
}

TEST_F(IdentifyOnMachine, ADriveIndexWithoutADeviceFailsWithAZeroReply)
{
    ConcreteBMICDevice controller(ControllerAddress(), 64, 256);
    IdentifyPhysicalDriveReply reply;
    // Filled with 0xAA so the all-zero check below shows that the failed call cleared the record
    // rather than leaving it as it was.
    std::memset(reply.bytes(), 0xAA, reply.byteSize());
    // Index 513 has no device on the built-in machine, so the call is expected to fail, reporting
    // a SCSI status and a sense key.
    const Core::OperationReturn result = Schema::SendIdentifyPhysicalDrive(Core::DevicePtr(), controller, 513, reply);
    EXPECT_NE(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_TRUE(result.hasAttribute(ATTR_NAME_SCSI_STATUS));
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_SENSE_KEY), "5");
    ASSERT_EQ(reply.byteSize(), 3072u);
    EXPECT_EQ(std::vector<unsigned char>(reply.bytes(), reply.bytes() + 3072), std::vector<unsigned char>(3072, 0));
    const std::vector<uint8_t> cdb = LastControllerCdb();
    ASSERT_GE(cdb.size(), 10u);
    // 513 is 0x201, so 0x01 goes to byte 2 and 0x02 to byte 9, the same split used for devices
    // that exist.
    EXPECT_EQ(cdb[2], 0x01);
    EXPECT_EQ(cdb[9], 0x02);
}

} // namespace
