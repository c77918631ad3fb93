/*
 * Checks how hal::SCSIRequestSupport validates a CDB builder, a direction code and a data buffer,
 * and how it copies them into a SCSIRequest through FillRequest. It also checks the
 * ScsiDataCommand and ScsiNoDataCommand types, which bind the same way and are sent to a
 * ScriptedScsiDevice that records each send. Outcome turns every refusal exception into a short
 * name, so the table-driven cases compare plain strings. The later tests script the device's
 * replies to pin down when execute makes a second attempt, what each attempt offers the transport,
 * and which status stays readable afterwards.
 */
#include "os_common/hal/command/scsiRequestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "os_common/hal/command/ataPassThrough.h"
#include "os_common/hal/command/scsiCdbBuilders.h"
#include "tests/storage_library/commands/scriptedScsiDevice.h"

namespace {

using Interface::SysMod::Command::EnTransferDirection;
using Interface::SysMod::Command::SCSIRequest;
using testing_support::FixedSense;
using testing_support::ScriptedReply;
using testing_support::ScriptedScsiDevice;
using Support = hal::SCSIRequestSupport;

// Runs the call and returns the name of the refusal it threw, or "accepted" when it returned
// normally. An exception of any other type is not caught here and fails the test.
std::string Outcome(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Support::NullCDBPointerException&) {
        return "NullCDBPointer";
    } catch (const Support::InvalidCDBSizeException& e) {
        // Every size refusal must carry this exact detail text, so the 5-byte case and the 17-byte
        // case both check the message.
        EXPECT_EQ("CDB size must be between 6 and 16 bytes\n", e.GetDetail());
        return "InvalidCDBSize";
    } catch (const Support::DataBufferUnsupportedException&) {
        return "DataBufferUnsupported";
    } catch (const Support::SegmentSizeNonZeroException&) {
        return "SegmentSizeNonZero";
    } catch (const Support::SegmentOffsetNonZeroException&) {
        return "SegmentOffsetNonZero";
    } catch (const Support::DataBufferRequiredException&) {
        return "DataBufferRequired";
    } catch (const Support::SegmentSizeZeroException&) {
        return "SegmentSizeZero";
    } catch (const Support::BufferOverRunException&) {
        return "BufferOverRun";
    } catch (const Support::BadSenseBufferOrSizeException&) {
        return "BadSenseBufferOrSize";
    } catch (const Support::UnneededSenseBufferException&) {
        return "UnneededSenseBuffer";
    }
    return "accepted";
}

// A builder with any CDB length and data segment.
class FreeBuilder : public hal::CDBInterface {
public:
    // dataLength and dataOffset are not declared here, so they belong to hal::CDBInterface.
    // Setting them gives the binding an arbitrary data segment to check against the buffer it is
    // given.
    FreeBuilder(uint32_t length, uint64_t dataLength_, uint64_t dataOffset_) : length(length)
    {
        // Filling every byte with 0x11 makes GetCdb non-null and GetOpcode return 0x11, whatever
        // length is reported. Only the reported length varies between cases.
        std::memset(cdb, 0x11, sizeof(cdb));
        dataLength = dataLength_;
        dataOffset = dataOffset_;
    }
    const unsigned char* GetCdb() const override { return cdb; }
    uint8_t GetOpcode() const override { return cdb[0]; }
    uint32_t GetCdbLength() const override { return length; }

private:
    unsigned char cdb[32];
    uint32_t length;
};

// Builds one WRITE BUFFER segment in mode 0x0F with nothing remaining. The tests below expect it
// to bind only without a buffer, and to send a 10-byte CDB with no data.
hal::WriteBuffer ActivationBuilder()
{
    hal::WriteBuffer builder(32768);
    uint64_t offset = 0;
    uint64_t remaining = 0;
    builder.NextSegment(0x0F, offset, remaining, 0);
    return builder;
}

TEST(SCSIRequestSupportTest, BindingChecks)
{
    unsigned char buffer[256];
    hal::ModeSense10 modeSense;
    modeSense.BuildCdb(255, 0x08, 0);
    hal::WriteBuffer activation = ActivationBuilder();
    // No NextSegment call was made on this builder. The first case expects it to be refused as
    // NullCDBPointer, like a null builder, even though a buffer is supplied.
    hal::WriteBuffer fresh(32768);
    hal::TestUnitReady testUnitReady;
    hal::ATADeviceReset reset;
    FreeBuilder five(5, 0, 0), seventeen(17, 0, 0), sixteen(16, 0, 0);
    FreeBuilder noDataWithLength(6, 4, 0), noDataWithOffset(6, 0, 4);
    // The offset plus the length is (2^64 - 9) + 16, which wraps to 7 in 64 bits. A plain sum
    // would fall inside the 256-byte buffer, so the expected BufferOverRun shows that the bounds
    // check does not rely on the wrapped sum.
    FreeBuilder wrapping(6, 16, UINT64_MAX - 8);

    struct Case {
        const char* name;
        hal::CDBInterface* builder;
        // The codes used here are 0 for data in, 2 for data out and 5 for no data. The later tests
        // map them to EnTransferDirection In, Out and None.
        int32_t direction;
        unsigned char* buffer;
        uint64_t length;
        const char* outcome;
    };
    // Each case isolates one rule. "length only" shows that a non-zero length counts as a data
    // buffer even when the pointer is null. "data command with no segment" uses a 16-byte CDB with
    // a zero segment and direction 0. The two mode sense cases bracket the limit: a 255-byte
    // request fits a 255-byte buffer but not a 254-byte one.
    const Case cases[] = {
        {"fresh WRITE BUFFER", &fresh, 2, buffer, 256, "NullCDBPointer"},
        {"no builder", nullptr, 5, nullptr, 0, "NullCDBPointer"},
        {"CDB of 5 bytes", &five, 5, nullptr, 0, "InvalidCDBSize"},
        {"CDB of 17 bytes", &seventeen, 5, nullptr, 0, "InvalidCDBSize"},
        {"CDB of 16 bytes", &sixteen, 5, nullptr, 0, "accepted"},
        {"activation bound out without buffer", &activation, 2, nullptr, 0, "accepted"},
        {"activation bound out with buffer", &activation, 2, buffer, 256, "DataBufferUnsupported"},
        {"activation bound out with length only", &activation, 2, nullptr, 16, "DataBufferUnsupported"},
        {"no-data with a length", &noDataWithLength, 5, nullptr, 0, "SegmentSizeNonZero"},
        {"no-data with an offset", &noDataWithOffset, 5, nullptr, 0, "SegmentOffsetNonZero"},
        {"TEST UNIT READY", &testUnitReady, 5, nullptr, 0, "accepted"},
        {"DEVICE RESET", &reset, 5, nullptr, 0, "accepted"},
        {"mode sense without buffer", &modeSense, 0, nullptr, 255, "DataBufferRequired"},
        {"data command with no segment", &sixteen, 0, buffer, 256, "SegmentSizeZero"},
        {"mode sense 255 into 254", &modeSense, 0, buffer, 254, "BufferOverRun"},
        {"mode sense 255 into 255", &modeSense, 0, buffer, 255, "accepted"},
        {"offset + length wraps", &wrapping, 0, buffer, 256, "BufferOverRun"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All the checks run in the constructor, so building the binding inside the lambda is the
        // whole test of each case.
        EXPECT_EQ(c.outcome, Outcome([&] { Support binding(c.builder, c.direction, c.buffer, c.length); }));
    }
}

// The request must point at the builder's current segment rather than the start of the buffer. The
// timeout of 30, the cdbLength of 10 and the sense buffer must be copied as given.
TEST(SCSIRequestSupportTest, FillRequestFromTheBinding)
{
    std::vector<unsigned char> buffer(100000);
    hal::WriteBuffer builder(32768);
    uint64_t offset = 0;
    uint64_t remaining = buffer.size();
    // The remaining count starts at the 100000-byte buffer size. The 32768-byte chunk therefore
    // fits twice, and the second call yields a full 32768-byte segment.
    builder.NextSegment(0x07, offset, remaining, 0);
    builder.NextSegment(0x07, offset, remaining, 0); // second segment, at 32768

    const Support binding(&builder, 2, buffer.data(), buffer.size());
    SCSIRequest request{};
    unsigned char sense[32];
    binding.FillRequest(request, sense, sizeof(sense));
    EXPECT_EQ(EnTransferDirection::Out, request.direction);
    EXPECT_EQ(30u, request.timeout);
    EXPECT_EQ(builder.GetCdb(), request.cdb);
    EXPECT_EQ(10, request.cdbLength);
    EXPECT_EQ(buffer.data() + 32768, request.dataBuffer);
    EXPECT_EQ(32768u, request.dataLength);
    EXPECT_EQ(sense, request.senseBuffer);
    EXPECT_EQ(32u, request.senseLength);
}

// A sense buffer and its size must be given together or not at all. A request that already holds a
// sense buffer accepts no second one.
TEST(SCSIRequestSupportTest, FillRequestSenseRules)
{
    unsigned char sense[32];
    hal::TestUnitReady builder;
    const Support binding(&builder, 5, nullptr, 0);

    SCSIRequest request{};
    EXPECT_EQ("BadSenseBufferOrSize", Outcome([&] { binding.FillRequest(request, sense, 0); }));
    EXPECT_EQ("BadSenseBufferOrSize", Outcome([&] { binding.FillRequest(request, nullptr, 32); }));
    // Both refusals leave the request untouched: the cdb is still null, so the check runs before
    // any field is written.
    EXPECT_EQ(nullptr, request.cdb); // a refusal changes nothing

    unsigned char other[32];
    request.senseBuffer = other;
    request.senseLength = 18;
    // The record already carries its own 18-byte sense buffer. Offering a second buffer is refused
    // rather than replacing it.
    EXPECT_EQ("UnneededSenseBuffer", Outcome([&] { binding.FillRequest(request, sense, 32); }));
    EXPECT_EQ(nullptr, request.cdb);

    // Without a sense buffer the record's own stays.
    binding.FillRequest(request, nullptr, 0);
    // A binding with direction 5 fills the request as None, with a null data pointer and a zero
    // length.
    EXPECT_EQ(other, request.senseBuffer);
    EXPECT_EQ(18u, request.senseLength);
    EXPECT_EQ(EnTransferDirection::None, request.direction);
    EXPECT_EQ(nullptr, request.dataBuffer);
    EXPECT_EQ(0u, request.dataLength);
}

// The binding is accepted while the first segment of 0..32768 fits the 40000-byte buffer. After
// that, the builder is advanced past the end.
TEST(SCSIRequestSupportTest, FillRequestRechecksABuilderMovedOn)
{
    std::vector<unsigned char> buffer(40000);
    hal::WriteBuffer builder(32768);
    uint64_t offset = 0;
    uint64_t remaining = 100000; // more than the buffer holds
    builder.NextSegment(0x07, offset, remaining, 0);
    const Support binding(&builder, 2, buffer.data(), buffer.size());
    builder.NextSegment(0x07, offset, remaining, 0); // now at 32768 + 32768 > 40000
    SCSIRequest request{};
    // FillRequest checks the builder's current segment again instead of trusting the
    // construction-time check. It throws before setting dataBuffer.
    EXPECT_EQ("BufferOverRun", Outcome([&] { binding.FillRequest(request, nullptr, 0); }));
    EXPECT_EQ(nullptr, request.dataBuffer);
}

// ---- commands sent through a transport --------------------------------------

TEST(ScsiCommandBaseTest, DataInCommandThroughTheExecution)
{
    unsigned char buffer[95];
    hal::Inquiry builder;
    // An allocation length of 95 is 0x5F, which appears in byte 4 of the expected INQUIRY CDB (12
    // 00 00 00 5F 00).
    builder.BuildCdb(95, false, 0);
    // The template argument is the direction code, so 0 yields an In transfer into the given
    // buffer.
    hal::ScsiDataCommand<0> command(&builder, buffer, sizeof(buffer));
    EXPECT_EQ(30u, command.getTimeout());

    ScriptedScsiDevice device;
    // The device answers this send with success, so exactly one send is recorded.
    ASSERT_TRUE(command.execute(device));
    ASSERT_EQ(1u, device.sends.size());
    const auto& sent = device.sends[0];
    EXPECT_EQ((std::vector<uint8_t>{0x12, 0, 0, 0, 0x5F, 0}), sent.cdb);
    EXPECT_EQ(EnTransferDirection::In, sent.direction);
    EXPECT_EQ(buffer, sent.dataBuffer);
    EXPECT_EQ(95u, sent.dataLength);
    EXPECT_EQ(30u, sent.timeout);
    // The execution's own sense buffer is kept.
    EXPECT_EQ(command.getSenseData(), sent.senseBuffer);
    // 32 is the size of the command's own sense buffer.
    EXPECT_EQ(32u, sent.senseCapacity);
}

TEST(ScsiCommandBaseTest, DirectionsOfTheCommandKinds)
{
    std::vector<unsigned char> image(1000);
    hal::WriteBuffer builder(32768);
    uint64_t offset = 0;
    uint64_t remaining = image.size();
    // Only 1000 bytes remain, fewer than the 32768-byte chunk, so the segment is 1000 bytes long.
    // The recorded dataLength confirms this.
    builder.NextSegment(0x07, offset, remaining, 0);
    hal::ScsiDataCommand<2> write(&builder, image.data(), image.size());
    ScriptedScsiDevice device;
    ASSERT_TRUE(write.execute(device));

    hal::WriteBuffer activation = ActivationBuilder();
    hal::ScsiNoDataCommand activate(&activation);
    ASSERT_TRUE(activate.execute(device));

    // Both commands share one device, so its sends are recorded in execution order.
    ASSERT_EQ(2u, device.sends.size());
    EXPECT_EQ(EnTransferDirection::Out, device.sends[0].direction);
    EXPECT_EQ(1000u, device.sends[0].dataLength);
    EXPECT_EQ(EnTransferDirection::None, device.sends[1].direction);
    EXPECT_EQ(nullptr, device.sends[1].dataBuffer);
    EXPECT_EQ(0u, device.sends[1].dataLength);
    EXPECT_EQ((std::vector<uint8_t>{0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0}), device.sends[1].cdb);
}

// firstReply becomes the device's fallback, so every attempt gets the same reply. sends is the
// number of attempts expected.
struct RetryCase {
    const char* name;
    ScriptedReply firstReply;
    size_t sends;
};

// Every case fails. Only sense key 5 with ASC 0x24 or 0x20 and qualifier 0, in fixed or descriptor
// format, stops after one send. Any other qualifier or code, another sense key, a short sense, a
// busy status or a transport failure leads to a second attempt.
TEST(ScsiCommandBaseTest, SecondAttemptUnlessTheDriveRefusedTheCommand)
{
    ScriptedReply transportFailure;
    // A reply with sent false stands for a transport that could not deliver the command. It
    // carries only a low-level status.
    transportFailure.sent = false;
    transportFailure.lowLevelStatus = 31;
    ScriptedReply busy;
    busy.scsiStatus = 0x08;
    ScriptedReply shortSense = ScriptedReply::CheckCondition(FixedSense(5, 0x24, 0));
    // Cutting the sense to 13 bytes ends it before index 13, where fixed-format sense holds the
    // qualifier. The expected second send shows that such a reply is not read as a refusal.
    shortSense.sense.resize(13);
    // In descriptor format the sense key, ASC and ASCQ sit in bytes 1, 2 and 3: here 5, 0x20 and
    // 0.
    std::vector<uint8_t> descriptorSense = {0x72, 0x05, 0x20, 0x00, 0, 0, 0, 0};

    const RetryCase cases[] = {
        {"invalid field in CDB", ScriptedReply::CheckCondition(FixedSense(5, 0x24, 0)), 1},
        {"invalid operation code", ScriptedReply::CheckCondition(FixedSense(5, 0x20, 0)), 1},
        {"descriptor-format invalid operation code", ScriptedReply::CheckCondition(descriptorSense), 1},
        {"qualifier not 0", ScriptedReply::CheckCondition(FixedSense(5, 0x24, 0x01)), 2},
        {"other additional sense code", ScriptedReply::CheckCondition(FixedSense(5, 0x26, 0)), 2},
        {"unit attention", ScriptedReply::CheckCondition(FixedSense(6, 0x29, 0)), 2},
        {"sense of 13 bytes", shortSense, 2},
        {"busy status", busy, 2},
        {"transport failure", transportFailure, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hal::TestUnitReady builder;
        hal::ScsiNoDataCommand command(&builder);
        ScriptedScsiDevice device;
        // The fallback answers every send, so a retry fails the same way and execute returns false
        // either way.
        device.fallback = c.firstReply;
        EXPECT_FALSE(command.execute(device));
        EXPECT_EQ(c.sends, device.sends.size());
    }
}

TEST(ScsiCommandBaseTest, SecondAttemptMaySucceed)
{
    hal::TestUnitReady builder;
    hal::ScsiNoDataCommand command(&builder);
    ScriptedScsiDevice device;
    // Only the first reply is scripted. The second attempt gets the device's successful default.
    device.replies.push_back(ScriptedReply::CheckCondition(FixedSense(6, 0x29, 0)));
    EXPECT_TRUE(command.execute(device));
    ASSERT_EQ(2u, device.sends.size());
    // The second attempt offers the whole, cleared sense buffer again.
    EXPECT_EQ(32u, device.sends[1].senseCapacity);
    EXPECT_TRUE(device.sends[1].senseZeroed);
    // The status and sense key come from the last attempt, which succeeded, so both read 0.
    EXPECT_EQ(0u, command.getScsiStatus());
    EXPECT_EQ(0, command.senseKey());
}

// A transport that, as the real ones do, shortens the request's data length
// to the bytes that came back.
class ShorteningScsiDevice : public ScriptedScsiDevice {
public:
    // Records the send through the base class, then zeroes the request's data length to stand for
    // zero bytes returned.
    bool send(ScsiCommand& command) override
    {
        const bool sent = ScriptedScsiDevice::send(command);
        // Zeroing after the base records the send keeps the recorded dataLength at what this
        // attempt offered.
        command.getRequest().dataLength = 0;
        return sent;
    }
};

// The data-in command met a unit attention that returned no data: its
// second attempt offers the whole data buffer again, not the length the
// first attempt got back.
TEST(ScsiCommandBaseTest, SecondAttemptOffersTheWholeDataBufferAgain)
{
    unsigned char buffer[95];
    hal::Inquiry builder;
    builder.BuildCdb(95, false, 0);
    hal::ScsiDataCommand<0> command(&builder, buffer, sizeof(buffer));
    ShorteningScsiDevice device;
    device.replies.push_back(ScriptedReply::CheckCondition(FixedSense(6, 0x29, 0)));
    EXPECT_TRUE(command.execute(device));
    ASSERT_EQ(2u, device.sends.size());
    EXPECT_EQ(95u, device.sends[0].dataLength);
    // The second attempt still offers 95 bytes, so the retry fills the request's data length again
    // rather than reusing the shortened one.
    EXPECT_EQ(95u, device.sends[1].dataLength);
}

TEST(ScsiCommandBaseTest, StatusOfTheLastAttemptStaysReadable)
{
    hal::TestUnitReady builder;
    hal::ScsiNoDataCommand command(&builder);
    ScriptedScsiDevice device;
    device.replies.push_back(ScriptedReply::CheckCondition(FixedSense(6, 0x29, 0)));
    device.replies.push_back(ScriptedReply::CheckCondition(FixedSense(2, 0x04, 0x01)));
    EXPECT_FALSE(command.execute(device));
    // Both scripted replies are CHECK CONDITION replies. The status, sense key, ASC and ASCQ all
    // come from the second, sense key 2 with 0x04 and 0x01.
    EXPECT_EQ(2u, command.getScsiStatus());
    EXPECT_EQ(2, command.senseKey());
    EXPECT_EQ(0x04, command.asc());
    EXPECT_EQ(0x01, command.ascq());

    // A transport failure leaves the SCSI status at 0.
    ScriptedReply failure;
    failure.sent = false;
    failure.lowLevelStatus = 170;
    // The scripted SCSI status of 2 is set on a reply that was not sent. The command is reused
    // from the previous run, and the expectation of 0 shows that a failed send replaces the
    // earlier status instead of keeping 2.
    failure.scsiStatus = 2;
    device.fallback = failure;
    EXPECT_FALSE(command.execute(device));
    EXPECT_EQ(0u, command.getScsiStatus());
    EXPECT_EQ(170u, command.getLowLevelStatus());
}

TEST(ScsiCommandBaseTest, ExtraOperations)
{
    hal::TestUnitReady builder;
    hal::ScsiNoDataCommand command(&builder);
    EXPECT_TRUE(command.IsRequestBound());
    // TranslateStatus returns 0x28 unchanged.
    EXPECT_EQ(0x28, command.TranslateStatus(0x28));
    EXPECT_EQ(&builder, command.GetBuilder());
    EXPECT_EQ(5, command.GetDirection());
}

// The commands run the binding checks in their constructors, so the refusal exceptions come out of
// construction itself.
TEST(ScsiCommandBaseTest, BindingRefusalsComeFromConstruction)
{
    hal::WriteBuffer fresh(32768);
    unsigned char buffer[16];
    EXPECT_EQ("NullCDBPointer", Outcome([&] { hal::ScsiDataCommand<2> c(&fresh, buffer, sizeof(buffer)); }));
    hal::WriteBuffer activation = ActivationBuilder();
    EXPECT_EQ("DataBufferUnsupported",
              Outcome([&] { hal::ScsiDataCommand<2> c(&activation, buffer, sizeof(buffer)); }));
}

} // namespace
