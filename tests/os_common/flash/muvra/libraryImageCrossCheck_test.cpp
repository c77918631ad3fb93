// The storage library's deferred-update image against the component's: for a
// drive both see the same way (an SPC-4 SAS drive, ACTIVATE MICROCODE 0, no
// unit serial number page, a model longer than 8 characters) and the same
// firmware, with the component named as the library names itself and
// offering the drive's own revision, the two builders agree byte for byte.
// The build times differ (the component's clock is fixed here): the
// library's stamp and the two CRCs over it are checked against zlib, then
// replaced by the component's for the comparison.
#include "os_common/flash/muvra/vcMuvra.h"

#include "fixtures/scriptedStorageApi.h"
#include "muvraTestSupport.h"
#include "os_common/hal/deviceBase.h"
#include "platform/clock.h"
#include "sim/machine.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/library.h"
#include "storage_library/operations/physicalDriveWriteDeferredUpdate.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hal::StorageApiInterface;
using MuvraTest::FixedLocalTime;
using MuvraTest::MemoryImage;
using MuvraTest::ZlibCrc;
using VelaTest::ScriptedStorageApi;

const char* kDrive = "ctrl/pd0";

std::string Address(const std::string& ownId, const std::string& parentId)
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
    fields[Core::SysMod::TA_PROTOCOL] = "0";
    fields[Core::SysMod::TA_OWN_ID] = ownId;
    fields[Core::SysMod::TA_PARENT_ID] = parentId;
    return Core::SysMod::FormatTransportAddress(fields);
}

uint32_t Load32(const std::vector<unsigned char>& image, std::size_t offset)
{
    return VelaComponent::Ddff::Load32(image.data() + offset);
}

class LibraryImageCrossCheck : public testing::Test {
protected:
    LibraryImageCrossCheck() : api(true), componentDrive(kDrive, &api)
    {
        sim::Machine::UseDefault();
        // The library's drive is the simulated controller's drive 0, whose
        // inquiries answer version 6 and ACTIVATE MICROCODE 0.
        root.reset(new Schema::ModRoot());
        controller.reset(new Schema::ArrayController(Address("CISS:0000000000000000", ""), 0, 0, 0, "PCI-0"));
        root->AddDevice(controller);
        libraryDrive.reset(new Schema::PhysicalDrive(Address("CISS:0000000000000041", "CISS:0000000000000000"), 0, 0));
        controller->AddDevice(libraryDrive);
        libraryDrive->setAttribute(Core::AttributePair(ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_SAS));
        libraryDrive->setAttribute(Core::AttributePair(ATTR_NAME_INTERFACE, "ATTR_VALUE_INTERFACE_SAS"));

        api.AddDevice("ctrl", "", &StorageApiInterface::CtrlAttrNameType);
        api.AddDevice(kDrive, "ctrl", &StorageApiInterface::PhysicalDriveAttrNameType);
        api.SetValue(kDrive, &StorageApiInterface::PhysicalDriveAttrInterface,
                     &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
        SetBoth(&StorageApiInterface::PhysicalDriveAttrFirmware, ATTR_NAME_FIRMWARE_REVISION, "ZVS4");
        SetBoth(&StorageApiInterface::PhysicalDriveAttrModel, ATTR_NAME_DRIVE_MODEL, "VELA    TOVRIN600SAS");
        SetBoth(&StorageApiInterface::PhysicalDriveAttrSerialNumber, ATTR_NAME_SERIAL_NUMBER, "SN0001");
        api.SetAttribute(kDrive, &StorageApiInterface::PhysicalDriveAttrSPCRev, "6");
        api.SetAttribute(kDrive, &StorageApiInterface::PhysicalDriveAttrTFWDL, "0");
        api.SetAttribute(kDrive, &StorageApiInterface::PhysicalDriveAttrActivateUcode, "0");
    }
    ~LibraryImageCrossCheck() override { sim::Machine::UseDefault(); }

    void SetBoth(ScriptedStorageApi::Identifier identifier, const char* attribute, const std::string& value)
    {
        api.SetAttribute(kDrive, identifier, value);
        libraryDrive->setAttribute(Core::AttributePair(attribute, Core::AttributeValue(value)));
    }

    platform::ScopedVirtualClock clock;
    FixedLocalTime time;
    ScriptedStorageApi api;
    hal::DeviceBase componentDrive;
    Core::DevicePtr root;
    Core::DevicePtr controller;
    Core::DevicePtr libraryDrive;
};

TEST_F(LibraryImageCrossCheck, SameInputSameImage)
{
    struct Case {
        uint8_t mode;
        std::size_t size;
    };
    const Case cases[] = {{7, 1000}, {7, 40000}, {7, 100000}, {5, 100000}, {14, 70000}};
    for (const Case& c : cases) {
        MemoryImage firmware = MemoryImage::Pattern(c.size);
        VelaComponent::VCMuvra component;
        component.BuildDiskImage(&componentDrive, "KIVOAPI " + Core::Version::getText(), firmware, "ZVS4", c.mode,
                                 false, 4096);
        const std::vector<unsigned char> expected(component.GetBuffer(),
                                                  component.GetBuffer() + component.GetAllocatedSize());

        Operations::PhysicalDriveWriteDeferredUpdate::PhysicalDriveMuvra library;
        ASSERT_TRUE(library.build(libraryDrive, firmware.Bytes().data(), static_cast<uint32_t>(c.size), c.mode, false,
                                  32768));
        std::vector<unsigned char> built(library.buffer(), library.buffer() + library.bufferSize());
        ASSERT_EQ(built.size(), expected.size()) << "mode " << unsigned(c.mode) << " size " << c.size;

        // Every CRC of both images against zlib.
        for (const std::vector<unsigned char>* image : std::vector<const std::vector<unsigned char>*>{&built, &expected}) {
            EXPECT_EQ(Load32(*image, 8), ZlibCrc(image->data() + 12, 36));
            EXPECT_EQ(Load32(*image, 20), ZlibCrc(image->data() + 48, 44));
            EXPECT_EQ(Load32(*image, 32), ZlibCrc(image->data() + 92, Load32(*image, 28)));
            EXPECT_EQ(Load32(*image, 44), ZlibCrc(image->data() + Load32(*image, 36), Load32(*image, 40)));
        }
        // The component's build time in the library's image, resealed.
        std::copy(expected.begin() + 60, expected.begin() + 68, built.begin() + 60);
        VelaComponent::Ddff::Store32(built.data() + 20, ZlibCrc(built.data() + 48, 44));
        VelaComponent::Ddff::Store32(built.data() + 8, ZlibCrc(built.data() + 12, 36));
        EXPECT_EQ(built, expected) << "mode " << unsigned(c.mode) << " size " << c.size;
    }
}

} // namespace
