#include "storage_library/sysmod/passAnswers.h"

#include "storage_library/sysmod/deviceIoControl.h"
#include "storage_library/sysmod/timedOutTargets.h"

#include "platform/windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

namespace SM = Core::SysMod;
using Interface::SysMod::Command::BMICRequest;
using Interface::SysMod::Command::EnTransferDirection;
using Interface::SysMod::Command::SCSIRequest;

BMICRequest Read(unsigned char* data, uint32_t length, uint8_t opcode = 0x15)
{
    BMICRequest request{};
    request.direction = EnTransferDirection::In;
    request.opcode = opcode;
    request.dataBuffer = data;
    request.transferLength = length;
    return request;
}

// The inventory's pass keeps what a read answered: a later send of the same
// read that gets no answer, or an error status, takes that answer as a
// success; another read, a write, a flash's own command and any other pass
// do not.
TEST(PassAnswers, AReadThatFailsTakesTheAnswerAnEarlierSendOfItGot)
{
    const struct Case {
        const char* name;
        bool inventory;          // the pass keeps answers
        bool flash;              // the second send is a flash's own
        uint8_t secondOpcode;    // the second read's command
        EnTransferDirection direction;
        bool usedEarlier;        // the second send takes the first's answer
    } cases[] = {
        {"the same read in the inventory's pass", true, false, 0x15, EnTransferDirection::In, true},
        {"another read", true, false, 0x11, EnTransferDirection::In, false},
        {"a write", true, false, 0x15, EnTransferDirection::Out, false},
        {"a flash's own command", true, true, 0x15, EnTransferDirection::In, false},
        {"another pass", false, false, 0x15, EnTransferDirection::In, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SM::BeginCommandPass();
        SM::KeepAnswers(c.inventory);
        unsigned char first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        BMICRequest answered = Read(first, sizeof(first));
        const SM::PassRead firstRead = SM::PassReadOf(answered);
        answered.transferLength = 6; // a short transfer
        EXPECT_FALSE(SM::SettleFromPass("target", firstRead, answered, true));

        const bool mark = SM::MarkFlashCommands(c.flash);
        unsigned char second[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        unsigned char sense[18] = {0x70};
        BMICRequest failed = Read(second, sizeof(second), c.secondOpcode);
        failed.direction = c.direction;
        failed.senseBuffer = sense;
        failed.senseLength = sizeof(sense);
        const SM::PassRead secondRead = SM::PassReadOf(failed);
        failed.lowLevelStatus = 1117;
        failed.scsiStatus = 2;
        failed.transferLength = 0;
        EXPECT_EQ(SM::SettleFromPass("target", secondRead, failed, false), c.usedEarlier);
        SM::MarkFlashCommands(mark);
        if (c.usedEarlier) {
            const unsigned char expected[8] = {1, 2, 3, 4, 5, 6, 0, 0};
            EXPECT_EQ(std::memcmp(second, expected, sizeof(second)), 0);
            EXPECT_EQ(failed.transferLength, 6u);
            EXPECT_EQ(failed.lowLevelStatus, 0u);
            EXPECT_EQ(failed.scsiStatus, 0);
            EXPECT_EQ(sense[0], 0);
        } else {
            EXPECT_EQ(second[0], 9);
            EXPECT_EQ(failed.lowLevelStatus, 1117u);
        }
        // Another target's same read knows nothing of it.
        unsigned char other[8] = {};
        BMICRequest elsewhere = Read(other, sizeof(other));
        EXPECT_FALSE(SM::SettleFromPass("another target", SM::PassReadOf(elsewhere), elsewhere, false));
    }
    SM::BeginCommandPass();
}

// A SCSI read that got a CHECK CONDITION takes the GOOD answer an earlier
// send of the same CDB got; one whose CDB differs does not.
TEST(PassAnswers, AScsiReadIsKnownByItsCdbAndLength)
{
    SM::BeginCommandPass();
    SM::KeepAnswers(true);
    const unsigned char cdb[6] = {0x12, 0, 0, 0, 4, 0};
    unsigned char first[4] = {0x0D, 0, 5, 0};
    SCSIRequest answered{};
    answered.direction = EnTransferDirection::In;
    answered.cdb = cdb;
    answered.cdbLength = sizeof(cdb);
    answered.dataBuffer = first;
    answered.dataLength = sizeof(first);
    EXPECT_FALSE(SM::SettleFromPass("drive", SM::PassReadOf(answered), answered, true));

    unsigned char second[4] = {};
    SCSIRequest failed = answered;
    failed.dataBuffer = second;
    failed.scsiStatus = 2;
    EXPECT_TRUE(SM::SettleFromPass("drive", SM::PassReadOf(failed), failed, false));
    EXPECT_EQ(second[0], 0x0D);
    EXPECT_EQ(failed.scsiStatus, 0);

    const unsigned char page[6] = {0x12, 1, 0x83, 0, 4, 0};
    unsigned char third[4] = {};
    SCSIRequest otherPage = failed;
    otherPage.cdb = page;
    otherPage.dataBuffer = third;
    otherPage.scsiStatus = 2;
    EXPECT_FALSE(SM::SettleFromPass("drive", SM::PassReadOf(otherPage), otherPage, false));
    SM::BeginCommandPass();
}

// A controller that let a read time out is not asked again in the pass; it
// was read in part only where a read got no answer since (the one that timed
// out, or one refused after it) and no earlier send of the pass answered the
// same request.
TEST(PassAnswers, ATimeOutLeavesUnreadOnlyWhatNoSendOfThePassAnswered)
{
    const struct Case {
        const char* name;
        uint8_t timedOut;        // the read that timed out
        uint8_t refused;         // a read sent after it (0: none)
        bool unread;             // the controller was read in part
    } cases[] = {
        {"a timed-out read an earlier send answered", 0x15, 0, false},
        {"a timed-out read no send answered", 0x27, 0, true},
        {"a read refused since that an earlier send answered", 0x15, 0x11, false},
        {"a read refused since that no send answered", 0x15, 0x27, true},
    };
    SM::TransportAddress fields{};
    fields[SM::TA_NODE_PATH] = "\\\\.\\Scsi0:";
    fields[SM::TA_INSTANCE_ID] = "PCI\\C0";
    const std::string address = SM::FormatTransportAddress(fields);
    const std::string target = SM::TargetIdentity(fields);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SM::BeginCommandPass();
        SM::KeepAnswers(true);
        // The walk read the drive's identify and the controller's own
        // identify.
        for (const uint8_t opcode : {uint8_t{0x15}, uint8_t{0x11}}) {
            unsigned char data[4] = {opcode, 1, 2, 3};
            BMICRequest read = Read(data, sizeof(data), opcode);
            EXPECT_FALSE(SM::SettleFromPass(target, SM::PassReadOf(read), read, true));
        }
        EXPECT_EQ(SM::UnreadParts(address), 0u);

        // The reply tells the read timed out.
        unsigned char late[4] = {};
        BMICRequest timedOut = Read(late, sizeof(late), c.timedOut);
        SM::NoteTimeOutInReply(target);
        timedOut.commandStatus = 0x0B;
        SM::SettleFromPass(target, SM::PassReadOf(timedOut), timedOut, false);
        if (c.refused != 0) {
            unsigned char data[4] = {};
            BMICRequest read = Read(data, sizeof(data), c.refused);
            const SM::PassRead key = SM::PassReadOf(read);
            uint32_t error = 0;
            EXPECT_FALSE(SM::SendTargetIoControl(target, INVALID_HANDLE_VALUE, 0, nullptr, 0, data, sizeof(data),
                                                 nullptr, &error, 1));
            EXPECT_EQ(error, static_cast<uint32_t>(ERROR_SEM_TIMEOUT));
            read.lowLevelStatus = error;
            SM::SettleFromPass(target, key, read, false);
        }
        EXPECT_NE(SM::TimedOutTargetError(target), 0u);
        EXPECT_EQ(SM::UnreadParts(address), c.unread ? SM::Bit(SM::UnreadPart::Device) : 0u);
    }
    SM::BeginCommandPass();
}

} // namespace
