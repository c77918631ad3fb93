// A reply source installed on the storage machine alters what the devices
// answer, as a caller of the layer sees it: the scripted source of the
// hostile-device fuzz target, record by record.
#include "storageRequests.h"

#include "fuzz/reply_script.h"
#include "sim/storage/storage_machine.h"

#include <optional>

namespace simtest {
namespace {

using StorageReplySource = MachineTest;

// The built-in machine's SAS drive behind the host bus adapter.
const std::u16string kDrivePath = u"\\\\.\\PhysicalDrive2";

// Installs a script for the lifetime of the object.
class Installed {
public:
    explicit Installed(const std::vector<uint8_t>& script) : script_(script), source_(script_.data(), script_.size())
    {
        sim::Machine::Current().Storage().SetReplySource(&source_);
    }
    ~Installed() { sim::Machine::Current().Storage().SetReplySource(nullptr); }

private:
    std::vector<uint8_t> script_;
    vela_fuzz::ReplyScript source_;
};

TEST_F(StorageReplySource, ScriptRecordsChangeWhatAnInquiryReturns)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> script;
        DWORD error;
        uint8_t status;
        uint32_t transferred;
        std::optional<std::string> vendor; // bytes 8..11 of the data
        uint8_t senseKey;
    };
    std::vector<uint8_t> longData = {vela_fuzz::kData, 200, 0};
    longData.resize(longData.size() + 200, 'L');
    const Case cases[] = {
        {"no script: the model answers", {}, 0, 0, 96, "ZV", 0},
        {"keep", {vela_fuzz::kKeep}, 0, 0, 96, "ZV", 0},
        {"data replaces the reply and sets the count",
         {vela_fuzz::kData, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'B', 'C', 'D'}, 0, 0, 12, "ABCD", 0},
        {"data cut by the end of the script", {vela_fuzz::kData, 0xFF, 0xFF, 'Z'}, 0, 0, 1, "ZV", 0},
        {"data longer than the area fills it", longData, 0, 0, 96, "LLLL", 0},
        {"check condition with the sense given",
         {vela_fuzz::kSense, 18, 0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0}, 0, 2, 96, "ZV",
         0x05},
        {"a status", {vela_fuzz::kStatus, 0x08, 0, 0, 1}, 0, 0x08, 96, "ZV", 0},
        {"an SRB failure fails the request", {vela_fuzz::kStatus, 0, 0, 0, 4}, ERROR_IO_DEVICE, 0, 0, {}, 0},
        {"a Windows error", {vela_fuzz::kError, 0}, ERROR_IO_DEVICE, 0, 0, {}, 0},
        {"a short transfer", {vela_fuzz::kShort, 10, 0}, 0, 0, 10, "ZV", 0},
        {"a count beyond what moved is cut", {vela_fuzz::kShort, 0xFF, 0}, 0, 0, 0xFF % 97, "ZV", 0},
        {"a patch", {vela_fuzz::kPatch, 2, 9, 0, 'X', 0xFF, 0xFF, 0}, 0, 0, 96, "ZX", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installed installed(c.script);
        Device drive(kDrivePath);
        ASSERT_TRUE(drive.Open());
        Spt inquiry(Inquiry(), 1, 96);
        ASSERT_EQ(drive.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, inquiry.request), c.error);
        if (c.error != 0) continue;
        EXPECT_EQ(inquiry.Status(), c.status);
        EXPECT_EQ(inquiry.Transferred(), c.transferred);
        EXPECT_EQ(Text(inquiry.data.data() + 8, 4), *c.vendor);
        if (c.status == 2) {
            EXPECT_EQ(inquiry.SenseKey(), c.senseKey);
        }
    }
}

// A request that reached a device takes one record: the I/O control that
// carried it takes none; one that reached none takes its own.
TEST_F(StorageReplySource, RecordsGoOnePerDeviceAnswer)
{
    Installed installed({vela_fuzz::kShort, 10, 0, vela_fuzz::kData, 4, 0, 4, 0, 42, 0, 0, 0, vela_fuzz::kError, 0});
    Device drive(kDrivePath);
    ASSERT_TRUE(drive.Open());
    Spt inquiry(Inquiry(), 1, 96);
    ASSERT_EQ(drive.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, inquiry.request), 0u);
    EXPECT_EQ(inquiry.Transferred(), 10u);

    // The device number's second field, from the record's offset 4.
    std::vector<uint8_t> number(12, 0);
    DWORD returned = 0;
    ASSERT_EQ(drive.Control(IOCTL_STORAGE_GET_DEVICE_NUMBER, number, &returned), 0u);
    EXPECT_EQ(GetLe(number, 4, 4), 42u);
    EXPECT_EQ(returned, 12u);

    std::vector<uint8_t> again(12, 0);
    EXPECT_EQ(drive.Control(IOCTL_STORAGE_GET_DEVICE_NUMBER, again), static_cast<DWORD>(ERROR_IO_DEVICE));
    // The script is spent: the devices answer for themselves.
    Spt after(Inquiry(), 1, 96);
    ASSERT_EQ(drive.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, after.request), 0u);
    EXPECT_EQ(after.Transferred(), 96u);
}

} // namespace
} // namespace simtest
