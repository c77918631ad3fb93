// Flash of a backplane PIC through the enclosure's array controller on the
// simulated machine: the command, a refused image, the buffer arguments and
// the filter with its activation gate.
#include "maintenanceTree.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/firmware_image.h"
#include "storage_library/operations/writeFlashBackplanePIC.h"
#include "storage_library/schema/storageEnclosure.h"

using namespace maintenance_test;

namespace {

using Arguments = std::vector<std::pair<std::string, Core::AttributeValue>>;

class BackplanePicFlashTest : public MaintenanceTree {
protected:
    // Enclosure box 2 hangs under the controller and is marked as having a PIC. The simulated
    // controller gets a PIC at box 2 running application 3, so each test can see whether a flash
    // changed it.
    BackplanePicFlashTest()
    {
        enclosure.reset(new Schema::StorageEnclosure(2, "SERIAL2", "box2"));
        enclosure->setAttribute(Core::AttributePair(ATTR_NAME_BOX_INDEX, "2"));
        enclosure->setAttribute(Core::AttributePair(ATTR_NAME_BACKPLANE_PIC_PRESENT, "ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE"));
        controller->AddDevice(enclosure);
        sim::storage::BackplanePic pic;
        pic.application = 3;
        Pics()[2] = pic;
    }
    static std::map<uint8_t, sim::storage::BackplanePic>& Pics()
    {
        // The static_cast relies on ctrl0 being a ControllerModel. The map is keyed by box index
        // and is the live simulator state.
        return sim::storage::BackplanePics(*static_cast<sim::storage::ControllerModel*>(Storage().Find("ctrl0")));
    }
    static Arguments Buffer(const std::vector<uint8_t>& image, size_t size)
    {
        // The buffer address travels as the pointer's decimal text. The image must outlive the
        // call, and the size is passed on its own so tests can give sizes that differ from the
        // image.
        return {{ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<uintptr_t>(image.data()))},
                {ATTR_NAME_BUFFER_SIZE, std::to_string(size)}};
    }
    Core::OperationReturn Flash(const Arguments& arguments)
    {
        Operations::WriteFlashBackplanePIC operation;
        return Run(operation, enclosure, arguments);
    }

    Core::DevicePtr enclosure;
};

TEST_F(BackplanePicFlashTest, ImageGoesToTheBoxThroughTheController)
{
    const std::vector<uint8_t> image = sim::storage::BuildImage("VELAPIC", "4", std::vector<uint8_t>(40000, 0x5A));
    const Core::OperationReturn result = Flash(Buffer(image, image.size()));
    EXPECT_TRUE(result.isSuccess());
    const auto command = Commands("ctrl0").back();
    EXPECT_EQ(command.bytes[0], 0x27);
    EXPECT_EQ(command.bytes[6], 0x6C);
    // Bytes 2 to 5 must be 2, 2, 0, 0. The first of them follows the box index, as the later case
    // without an index shows by naming box 0.
    EXPECT_EQ((std::vector<uint8_t>(command.bytes.begin() + 2, command.bytes.begin() + 6)),
              (std::vector<uint8_t>{2, 2, 0, 0}));
    // Bytes 7 and 8 carry the length of the whole built image, high byte first. This limits a
    // flash to 65535 bytes.
    EXPECT_EQ((command.bytes[7] << 8) | command.bytes[8], static_cast<int>(image.size()));
    EXPECT_EQ(command.length, image.size());
    // The PIC now runs version 4, the version the image was built with, and it has left its boot
    // loader.
    EXPECT_EQ(Pics()[2].application, 4);
    EXPECT_FALSE(Pics()[2].inBootloader);
}

TEST_F(BackplanePicFlashTest, RefusedImageIsAFailureAndLeavesThePicInItsBootLoader)
{
    std::vector<uint8_t> image = sim::storage::BuildImage("VELAPIC", "5", std::vector<uint8_t>(1000, 1));
    image[100] ^= 0xFF; // CRC no longer matches
    const Core::OperationReturn result = Flash(Buffer(image, image.size()));
    EXPECT_FALSE(result.isSuccess());
    // The refusal carries the device's sense key as the string "5". The PIC keeps application 3
    // and stays waiting in its boot loader.
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_SENSE_KEY), "5");
    EXPECT_EQ(Pics()[2].application, 3);
    EXPECT_TRUE(Pics()[2].inBootloader);

    // Without a box index the command names box 0, which has no PIC.
    enclosure->removeAttribute(ATTR_NAME_BOX_INDEX);
    // This image is valid, so the failure can only come from the box: box 0 has no PIC.
    const std::vector<uint8_t> good = sim::storage::BuildImage("VELAPIC", "5", {1, 2, 3});
    EXPECT_FALSE(Flash(Buffer(good, good.size())).isSuccess());
    const auto command = Commands("ctrl0").back();
    EXPECT_EQ((std::vector<uint8_t>(command.bytes.begin() + 2, command.bytes.begin() + 6)),
              (std::vector<uint8_t>{0, 2, 0, 0}));
}

TEST_F(BackplanePicFlashTest, BufferArgumentsAreCheckedBeforeAnythingIsSent)
{
    // The buffer is larger than 16 bits can express, so any size rejected below is refused for its
    // own value, not for the buffer.
    const std::vector<uint8_t> image(70000, 0);
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(image.data()));
    struct Case {
        const char* name;
        Arguments arguments;
        const char* status;
        const char* argument;
    };
    // The order of the checks shows in the first two cases: size is checked first, so a request
    // with neither argument names the size and a request with only a size names the address. Zero,
    // 65536 and an address with trailing letters are all invalid.
    const Case cases[] = {
        {"size only", {{ATTR_NAME_BUFFER_SIZE, "10"}}, ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_ADDRESS},
        {"neither", {}, ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_SIZE},
        {"length 0", {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "0"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"beyond 16 bits", {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "65536"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"address with letters", {{ATTR_NAME_BUFFER_ADDRESS, address + "x"}, {ATTR_NAME_BUFFER_SIZE, "10"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_ADDRESS},
    };
    for (const Case& c : cases) {
        const size_t before = Commands("ctrl0").size();
        const Core::OperationReturn result = Flash(c.arguments);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.name;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), c.argument) << c.name;
        // No case may put a command on the controller.
        EXPECT_EQ(Commands("ctrl0").size(), before) << c.name;
    }
    // The largest image the command carries is sent (and refused by the PIC
    // as no image).
    EXPECT_FALSE(Flash({{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "65535"}}).isSuccess());
    EXPECT_EQ(Commands("ctrl0").back().length, 65535u);
}

TEST_F(BackplanePicFlashTest, FilterNeedsAPicAndNoActivationOnTheController)
{
    Operations::WriteFlashBackplanePIC operation;
    // The enclosure starts available: its PIC is marked present and the controller has no OFA
    // status.
    EXPECT_TRUE(operation.getFilter()->filter(enclosure).isAvailable());
    // An explicit false and an absent attribute both give the same reason and comment.
    for (const char* present : {"ATTR_VALUE_BACKPLANE_PIC_PRESENT_FALSE", ""}) {
        enclosure->removeAttribute(ATTR_NAME_BACKPLANE_PIC_PRESENT);
        if (*present) enclosure->setAttribute(Core::AttributePair(ATTR_NAME_BACKPLANE_PIC_PRESENT, present));
        const Core::FilterReturn verdict = operation.getFilter()->filter(enclosure);
        EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON),
                  ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE);
        EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON_COMMENT),
                  "The operation is only supported for when the backplane has PIC present.");
    }
    enclosure->setAttribute(Core::AttributePair(ATTR_NAME_BACKPLANE_PIC_PRESENT, "ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE"));
    // An OFA status pending on the parent controller makes the enclosure unavailable, so the
    // filter reads the controller above it as well as the enclosure.
    controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_INITIATE_PENDING));
    EXPECT_EQ(operation.getFilter()->filter(enclosure).getAttributeString(ATTR_NAME_UNAVAILABLE_REASON),
              ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE);
}

} // namespace
