/*
 * These tests check the adapter's static request helpers and its direct ATA path.
 * CheckScsiRequestStatus and CheckAtaRequestStatus judge hand-built sense and status areas.
 * DumpBytes, DumpSenseData and DumpOperationReturn write into the engineering and setup sinks that
 * the fixture publishes. The last test builds a generic HBA with a drive whose ATA operation is
 * scripted, then sends IDENTIFY DEVICE through GetRequestRoute and SendAtaRequest. Each test
 * clears process and test-class state on both ends.
 */
#include "os_common/hal/command/ataRequest.h"
#include "fixtures/collectingSink.h"
#include "os_common/hal/storageApiKivo.h"
#include "os_common/installer/libraryContext.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/attributeValue.h"
#include "storage_library/core/device.h"
#include "storage_library/core/library.h"
#include "storage_library/core/operationReturn.h"
#include "storage_library/core/testTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <string>

using hal::StorageApiKivo;
using Interface::SysMod::Command::ATARequest;
using Interface::SysMod::Command::SCSIRequest;

namespace {

class LibraryRequestsTest : public ::testing::Test {
protected:
    // The sinks are published before any helper runs; the dump helpers and SendAtaRequest log into
    // them.
    LibraryRequestsTest()
    {
        Core::resetProcessState();
        TestTree::resetTestClasses();
        VelaComponent::LibraryContext::Publish(&engineering, &setup, nullptr);
    }
    ~LibraryRequestsTest() override
    {
        VelaComponent::LibraryContext::Withdraw();
        Core::resetProcessState();
        TestTree::resetTestClasses();
    }
    VelaTest::CollectingSink engineering;
    VelaTest::CollectingSink setup;
};

// scsiVerdict is what CheckScsiRequestStatus must answer for a good transport result and SCSI
// status 0.
struct SenseCase {
    const char* name;
    std::vector<unsigned char> sense;
    bool scsiVerdict;
};

// Builds 32 bytes of descriptor-format sense (response code 0x72, additional length 14) holding
// one ATA Status Return descriptor (code 0x09, length 0x0C) from byte 8, so the error register
// lands at byte 11 and the status register at byte 21.
std::vector<unsigned char> AtaDescriptor(unsigned char error, unsigned char status)
{
    std::vector<unsigned char> sense(32, 0);
    sense[0] = 0x72;
    sense[7] = 0x0E;
    sense[8] = 0x09;
    sense[9] = 0x0C;
    sense[11] = error;
    sense[21] = status;
    return sense;
}

TEST_F(LibraryRequestsTest, ScsiVerdictReadsSenseAndStatus)
{
    // Fixed-format sense (0x70) with nothing else set still fails the SCSI verdict, unlike
    // all-zero sense.
    std::vector<unsigned char> fixed(32, 0);
    fixed[0] = 0x70;
    // Error 0x01 alone passes the SCSI verdict; only the abort bit 0x04 in error, or the error bit
    // in status 0x51, fails it.
    const SenseCase cases[] = {
        {"clean", std::vector<unsigned char>(32, 0), true},
        {"ata descriptor without abort", AtaDescriptor(0x01, 0x50), true},
        {"ata descriptor with abort", AtaDescriptor(0x04, 0x50), false},
        {"ata descriptor with error status", AtaDescriptor(0x00, 0x51), false},
        {"fixed format", fixed, false},
    };
    for (const SenseCase& c : cases) {
        std::vector<unsigned char> sense = c.sense;
        SCSIRequest record{};
        record.senseBuffer = sense.data();
        record.senseLength = static_cast<uint32_t>(sense.size());
        // A false transport result fails whatever the sense says, and SCSI status 2 fails even
        // clean sense; the zeroed record starts at status 0.
        EXPECT_EQ(StorageApiKivo::CheckScsiRequestStatus(true, record), c.scsiVerdict) << c.name;
        EXPECT_FALSE(StorageApiKivo::CheckScsiRequestStatus(false, record)) << c.name;
        record.scsiStatus = 2;
        EXPECT_FALSE(StorageApiKivo::CheckScsiRequestStatus(true, record)) << c.name;
    }
}

TEST_F(LibraryRequestsTest, AtaVerdictReadsTheStatusArea)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> area;
        bool verdict;
        bool dataRequest;
    };
    std::vector<unsigned char> fixedClean(32, 0);
    fixedClean[0] = 0x70;
    // The ATA verdict reads an error bit at byte 4 of fixed-format sense.
    std::vector<unsigned char> fixedError = fixedClean;
    fixedError[4] = 0x01;
    // Areas without a sense response code are read as a register image: status in byte 6, error in
    // byte 0. 0x58 is 0x50 plus DRQ (0x08); 0x04 in byte 0 with status 0x51 is an abort.
    std::vector<unsigned char> drq(32, 0);
    drq[6] = 0x58;
    std::vector<unsigned char> ready(32, 0);
    ready[6] = 0x50;
    std::vector<unsigned char> aborted(32, 0);
    aborted[0] = 0x04;
    aborted[6] = 0x51;
    // Unlike the SCSI verdict, a descriptor with error register 0x01 fails the ATA verdict.
    const Case cases[] = {
        {"fixed sense without error bit", fixedClean, true, false},
        {"fixed sense with error bit", fixedError, false, false},
        {"descriptor clean", AtaDescriptor(0, 0x50), true, false},
        {"descriptor with error register", AtaDescriptor(0x01, 0x50), false, false},
        {"register image with DRQ", drq, false, true},
        {"register image ready", ready, true, false},
        {"register image aborted", aborted, false, false},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> area = c.area;
        ATARequest record{};
        record.outputBuffer = area.data();
        record.outputLength = static_cast<uint32_t>(area.size());
        // dataRequest starts as the opposite of the expected value, so the check proves the call
        // wrote it in each case.
        bool dataRequest = !c.dataRequest;
        EXPECT_EQ(StorageApiKivo::CheckAtaRequestStatus(record, &dataRequest), c.verdict) << c.name;
        EXPECT_EQ(dataRequest, c.dataRequest) << c.name;
    }
    // A record with no output buffer is judged good, and a null dataRequest pointer is accepted.
    ATARequest unset{};
    EXPECT_TRUE(StorageApiKivo::CheckAtaRequestStatus(unset, nullptr));
}

TEST_F(LibraryRequestsTest, DumpsHexLinesAndSenseWords)
{
    const unsigned char cdb[10] = {0x28, 0, 0, 0, 0, 1, 0, 0, 8, 0};
    // Each dump line is the label, the first and last index as two hex digits, then every byte as
    // two upper-case hex digits followed by a space, the last byte included.
    StorageApiKivo::DumpBytes("CDB", cdb, sizeof(cdb));
    EXPECT_NE(engineering.text_.find(": CDB[00:09] 28 00 00 00 00 01 00 00 08 00 \n"), std::string::npos)
        << engineering.text_;
    const unsigned char letters[4] = {0xFA, 0x3B, 0x9C, 0xE0};
    StorageApiKivo::DumpBytes("Data", letters, sizeof(letters));
    EXPECT_NE(engineering.text_.find(": Data[00:03] FA 3B 9C E0 \n"), std::string::npos) << engineering.text_;

    engineering.text_.clear();
    unsigned char sense[32] = {};
    // All-zero sense prints nothing at all.
    StorageApiKivo::DumpSenseData(sense, sizeof(sense));
    EXPECT_EQ(engineering.text_, "");
    // With byte 13 set, each word is printed low byte first, so bytes 12 to 15 (00 3A 00 00) read
    // 0x00003A00; the expected text holds four words, bytes 0 to 15 of the 32.
    sense[13] = 0x3A;
    StorageApiKivo::DumpSenseData(sense, sizeof(sense));
    EXPECT_EQ(engineering.text_, "    senseData 03:00 ..... 0x00000000\n"
                                "    senseData 07:04 ..... 0x00000000\n"
                                "    senseData 11:08 ..... 0x00000000\n"
                                "    senseData 15:12 ..... 0x00003A00\n");
}

TEST_F(LibraryRequestsTest, DumpsOperationResultsToBothLogsOnFailure)
{
    // A success goes to the engineering log only; setup stays empty.
    StorageApiKivo::DumpOperationReturn(Core::OperationReturn(), "Flash", nullptr);
    EXPECT_NE(engineering.text_.find(": Flash request succeeded\n"), std::string::npos);
    EXPECT_EQ(setup.text_, "");

    engineering.text_.clear();
    Core::OperationReturn failedEntry(ATTR_VALUE_STATUS_FAILURE);
    Core::OperationReturnList nested;
    nested.push_back(Core::OperationReturn());
    nested.push_back(failedEntry);
    // The failure sits one level down, in an operation return list. The request is still reported
    // as failed in both logs, and only the failing entry's status appears between the list's Begin
    // and End lines.
    Core::OperationReturn outer(ATTR_VALUE_STATUS_OPERATION_RETURN_LIST);
    outer.setAttribute(Core::AttributePair(ATTR_NAME_OPERATION_RETURN_LIST, Core::AttributeValue(nested)));
    StorageApiKivo::DumpOperationReturn(outer, "Flash", nullptr);
    EXPECT_NE(setup.text_.find(": Flash request failed\n"), std::string::npos);
    EXPECT_NE(setup.text_.find("\t\t** Operation Return List Begin**\n\t" + std::string(ATTR_NAME_STATUS) + " = " +
                              ATTR_VALUE_STATUS_FAILURE + "\n\t\t** Operation Return List End **\n"),
              std::string::npos)
        << setup.text_;
    EXPECT_NE(engineering.text_.find("Operation Return List End"), std::string::npos);
}

// A drive behind a generic HBA that takes ATA commands directly; the
// scripted pass-through writes the status area the test gives it.
TEST_F(LibraryRequestsTest, DirectAtaRequestsTravelAsTheAtaOperation)
{
    StorageApiKivo adapter;
    bool sent = false;
    std::vector<unsigned char> reply(32, 0);
    // Until sent is true the scripted operation fails without touching the record; after that it
    // copies reply into the output buffer as the status area.
    DeviceOperationRegistry<TestTree::TestDrive>::classOperations().push_back(
        Common::shared_ptr<Core::DeviceOperation>(new TestTree::ScriptedOperation(
            OPERATION_SEND_ATA_COMMAND, Core::DeviceOperation::KIND_WRITE, 7,
            [&](Core::Device&, TestTree::ScriptedOperation& operation) {
                if (!sent) {
                    return Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
                }
                ATARequest* record = operation.getArgument(ATTR_NAME_ATA_REQUEST).toATARequest();
                std::memcpy(record->outputBuffer, reply.data(), reply.size());
                return Core::OperationReturn();
            })));
    Core::DevicePtr hba(new TestTree::TestController(2));
    hba->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA));
    // The HBA is marked generic, the kind that takes ATA commands directly.
    hba->setAttribute(Core::AttributePair(ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_GENERIC_HBA));
    adapter.FindLibraryDevice("")->AddDevice(hba);
    Core::DevicePtr drive(new TestTree::TestDrive(5));
    hba->AddDevice(drive);
    // Only the drive is rebuilt with the scripted operation; the HBA never gets it, which the last
    // check relies on.
    drive->RebuildOperationLists();
    const std::string id = drive->getAttributeString(ATTR_NAME_UNIQUE_ID);

    int protocol = -1;
    // The drive's route comes back as 2 with protocol 17; an empty id gives 0 and also sets
    // protocol to 0.
    EXPECT_EQ(adapter.GetRequestRoute(id, protocol), 2);
    EXPECT_EQ(protocol, 17);
    EXPECT_EQ(adapter.GetRequestRoute("", protocol), 0);
    EXPECT_EQ(protocol, 0);

    unsigned char identify[512] = {};
    hal::AtaRequest request;
    // 0xEC is IDENTIFY DEVICE, with a 512-byte data buffer.
    request.Setup(0xEC, 0, 0, 1, identify, sizeof(identify));
    // An operation that failed before sending leaves the record untouched.
    EXPECT_FALSE(adapter.SendAtaRequest(drive, request, "ATA Identify", nullptr));
    EXPECT_NE(engineering.text_.find(": Sending direct ATA Identify request to device " + id), std::string::npos);
    // The operation failing before sending logs the failure line with two spaces and no marker;
    // the DRQ case below ends in "*".
    EXPECT_NE(engineering.text_.find(": ATA Identify command failed  \n"), std::string::npos) << engineering.text_;

    sent = true;
    // Status 0x58 in byte 6 has DRQ set: the verdict is false and dataRequest comes back true.
    // 0x50 then passes and clears it.
    reply[6] = 0x58;
    bool dataRequest = false;
    EXPECT_FALSE(adapter.SendAtaRequest(drive, request, "ATA Identify", &dataRequest));
    EXPECT_TRUE(dataRequest);
    EXPECT_NE(engineering.text_.find(": ATA Identify command failed *\n"), std::string::npos);
    reply[6] = 0x50;
    EXPECT_TRUE(adapter.SendAtaRequest(drive, request, "ATA Identify", &dataRequest));
    EXPECT_FALSE(dataRequest);

    hal::AtaRequest unset;
    // A request never set up has no record, so the adapter logs that and refuses it.
    EXPECT_FALSE(adapter.SendAtaRequest(drive, unset, "ATA Identify", nullptr));
    EXPECT_NE(engineering.text_.find("NULL ATARequest structure, cannot issue request\n"), std::string::npos);
    // The HBA was never given the ATA operation.
    EXPECT_FALSE(adapter.SendAtaRequest(hba, request, "ATA Identify", nullptr));
    EXPECT_NE(engineering.text_.find("does not support OPERATION_SEND_ATA_COMMAND\n"), std::string::npos);
}

} // namespace
