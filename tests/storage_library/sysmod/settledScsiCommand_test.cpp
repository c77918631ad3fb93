// A SCSI command of discovery is sent until its outcome is settled: sense
// data of either format is read within its length, statuses that a retry
// clears are asked again a bounded number of times, a refusal of the
// command is an answer and anything else a failure.
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "platform/windows.h"
#include "storage_library/sysmod/settledScsiCommand.h"

namespace {

using Core::SysMod::SenseCodeOf;
using Core::SysMod::SendSettledScsiCommand;
using Core::SysMod::SenseCode;
using Core::SysMod::SettledEnd;

TEST(SettledScsiCommand, SenseCodesOfBothFormatsWithinTheirLength)
{
    const unsigned char fixed[18] = {0x70, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0x01};
    const unsigned char deferred[18] = {0xF1, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x02};
    const unsigned char descriptor[8] = {0x72, 0x02, 0x04, 0x01};
    const struct Case {
        const char* what;
        const unsigned char* sense;
        size_t length;
        SenseCode expected;
    } cases[] = {
        {"fixed", fixed, sizeof(fixed), {6, 0x29, 0x01}},
        {"fixed, deferred, valid bit set", deferred, sizeof(deferred), {3, 0x11, 0x02}},
        {"descriptor", descriptor, sizeof(descriptor), {2, 0x04, 0x01}},
        {"fixed, cut before its qualifier", fixed, 13, {6, 0x29, 0}},
        {"descriptor, cut before its qualifier", descriptor, 3, {2, 0x04, 0}},
        {"fixed, cut before its code", fixed, 12, {}},
        {"none", fixed, 0, {}},
        {"no buffer", nullptr, 18, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SenseCode code = SenseCodeOf(c.sense, c.length);
        EXPECT_EQ(code.key, c.expected.key);
        EXPECT_EQ(code.asc, c.expected.asc);
        EXPECT_EQ(code.ascq, c.expected.ascq);
    }
}

// One answer of the device: whether the request went through, the status,
// the sense code.
struct Answer {
    bool sent;
    uint8_t status;
    SenseCode sense;
};

TEST(SettledScsiCommand, StatusesARetryClearsAreAskedAgainABoundedNumberOfTimes)
{
    platform::ScopedVirtualClock clock;
    const Answer good{true, 0x00, {}};
    const Answer attention{true, 0x02, {6, 0x29, 0}};
    const Answer becomingReady{true, 0x02, {2, 0x04, 0x01}};
    const Answer notReady{true, 0x02, {2, 0x04, 0x00}};
    const Answer busy{true, 0x08, {}};
    const Answer taskSetFull{true, 0x28, {}};
    const Answer invalidOpcode{true, 0x02, {5, 0x20, 0}};
    const Answer medium{true, 0x02, {3, 0x11, 0}};
    const Answer noMedium{true, 0x02, {2, 0x3A, 0}};
    const Answer conflict{true, 0x18, {}};
    const Answer failed{false, 0x00, {}};
    const struct Case {
        const char* what;
        std::vector<Answer> answers; // the last one repeats
        SettledEnd end;
        size_t sends;
    } cases[] = {
        {"good at once", {good}, SettledEnd::Good, 1},
        {"unit attention, then good", {attention, good}, SettledEnd::Good, 2},
        {"becoming ready twice, then good", {becomingReady, becomingReady, good}, SettledEnd::Good, 3},
        {"not ready, then good", {notReady, good}, SettledEnd::Good, 2},
        {"busy, task set full, then good", {busy, taskSetFull, good}, SettledEnd::Good, 3},
        {"unit attention every time", {attention}, SettledEnd::Failed, 11},
        {"becoming ready every time", {becomingReady}, SettledEnd::Failed, 11},
        {"the command refused as one the device does not take", {invalidOpcode}, SettledEnd::NotTaken, 1},
        {"unit attention, then refused", {attention, invalidOpcode}, SettledEnd::NotTaken, 2},
        {"medium error", {medium}, SettledEnd::Failed, 1},
        {"not ready for want of a medium", {noMedium}, SettledEnd::Failed, 1},
        {"reservation conflict", {conflict}, SettledEnd::Failed, 1},
        {"the request failed", {failed}, SettledEnd::Failed, 1},
        {"unit attention, then the request failed", {attention, failed}, SettledEnd::Failed, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t sends = 0;
        const SettledEnd end = SendSettledScsiCommand([&](uint8_t& status, SenseCode& sense) {
            const Answer& answer = c.answers[sends < c.answers.size() ? sends : c.answers.size() - 1];
            ++sends;
            status = answer.status;
            sense = answer.sense;
            return answer.sent;
        });
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(sends, c.sends);
    }
}

// A device busy or becoming ready is given time: the command is sent again
// after a pause each time, so a device that needs seconds before it answers
// GOOD is read within the resends, and one that needs longer is not.
TEST(SettledScsiCommand, ADeviceBecomingReadyIsGivenTimeBetweenItsResends)
{
    platform::ScopedVirtualClock clock;
    const Answer good{true, 0x00, {}};
    const Answer becomingReady{true, 0x02, {2, 0x04, 0x01}};
    const Answer busy{true, 0x08, {}};
    const Answer taskSetFull{true, 0x28, {}};
    const struct Case {
        const char* what;
        Answer waiting; // the answer until the device is ready
        ULONGLONG readyAfterMilliseconds;
        SettledEnd end;
        size_t sends;
    } cases[] = {
        {"becoming ready for one second", becomingReady, 1000, SettledEnd::Good, 2},
        {"becoming ready for three and a half seconds", becomingReady, 3500, SettledEnd::Good, 5},
        {"busy for two seconds", busy, 2000, SettledEnd::Good, 3},
        {"task set full for five seconds", taskSetFull, 5000, SettledEnd::Good, 6},
        {"becoming ready for ten seconds: the last resend", becomingReady, 10000, SettledEnd::Good, 11},
        {"becoming ready for a minute", becomingReady, 60000, SettledEnd::Failed, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ULONGLONG start = GetTickCount64();
        size_t sends = 0;
        const SettledEnd end = SendSettledScsiCommand([&](uint8_t& status, SenseCode& sense) {
            ++sends;
            const Answer& answer = GetTickCount64() - start < c.readyAfterMilliseconds ? c.waiting : good;
            status = answer.status;
            sense = answer.sense;
            return answer.sent;
        });
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(sends, c.sends);
    }
}

} // namespace
