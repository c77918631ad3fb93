#include "storage_library/operations/readSCSICommand.h"

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/commands/scsiDevice.h"
#include "storage_library/commands/scsiDriveCommands.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/passThroughFilter.h"
#include "storage_library/operations/privateSCSICommand.h"
#include "storage_library/operations/settledCommand.h"
#include "storage_library/sysmod/timedOutTargets.h"

namespace Operations {

namespace {

constexpr uint32_t kRequestSenseLength = 128;
constexpr unsigned char kInquiry = 0x12;

// The device's transport for one pass-through, which keeps whether the last
// command it sent was a standard INQUIRY (no vital product data page): read
// while the command's CDB is sure to live.
class InquiryWatch : public SCSIDevice {
public:
    explicit InquiryWatch(SCSIDevice& device) : device_(device) {}

    bool send(ScsiCommand& command) override
    {
        const Interface::SysMod::Command::SCSIRequest& request = command.getRequest();
        standardInquiry_ = request.cdb != nullptr && request.cdbLength >= 2 && request.cdb[0] == kInquiry &&
                           (request.cdb[1] & 0x01) == 0;
        return device_.send(command);
    }
    bool isQueryTransport() override { return device_.isQueryTransport(); }
    bool rescanBus() override { return device_.rescanBus(); }
    bool canSendSMP() override { return device_.canSendSMP(); }
    bool sendSMP(SMPCommand& command) override { return device_.sendSMP(command); }
    bool sendAACAPIRequest(uint32_t value) override { return device_.sendAACAPIRequest(value); }

    bool sentStandardInquiry() const { return standardInquiry_; }

private:
    SCSIDevice& device_;
    bool standardInquiry_ = false;
};

// Sends the command settled (SendSettledScsiCommand): a status a retry
// clears (a unit attention, a device busy or becoming ready) is asked again.
// Every SCSI device answers its standard INQUIRY: one whose standard INQUIRY
// still failed, whatever the failure, could not be read, and the pass says
// so. A failure is published in the result.
void sendSettled(Core::Device& device, SCSIDevice& transport, ScsiCommand& command, Core::OperationReturn& result)
{
    InquiryWatch watch(transport);
    if (sendSettledCommand(command, watch) == Core::SysMod::SettledEnd::Good) {
        return;
    }
    // The last send's failure is the one the result reports.
    publishCommandFailure(command, result);
    if (watch.sentStandardInquiry()) {
        if (const auto* scsi = dynamic_cast<const ConcreteSCSIDevice*>(&device)) {
            Core::SysMod::NoteDiscoveryGaveUp(scsi->getAddress(), "its standard INQUIRY failed; it could not be read");
        }
    }
}

void publishDecimal(Core::OperationReturn& result, const char* name, unsigned value)
{
    result.setAttribute(Core::AttributePair(name, Core::AttributeValue(Common::toString(value))));
}

// Sends the caller's record past the read cache, publishes its SCSI status
// and, after a non-zero status, the sense a REQUEST SENSE returns.
void sendRequest(Interface::SysMod::Command::SCSIRequest& request, Core::Device& device, SCSIDevice& transport,
                 Core::OperationReturn& result)
{
    PrivateSCSICommand command(&request, true);
    sendSettled(device, transport, command, result);
    const uint8_t scsiStatus = command.getRequest().scsiStatus;
    publishDecimal(result, ATTR_NAME_SCSI_STATUS, scsiStatus);
    if (scsiStatus == 0) {
        return;
    }
    unsigned char sense[kRequestSenseLength] = {};
    SCSIRequestSense requestSense(sense, sizeof(sense));
    if (requestSense.execute(transport)) {
        publishDecimal(result, ATTR_NAME_SCSI_SENSE_KEY, sense[2] & 0x0Fu);
        publishDecimal(result, ATTR_NAME_SCSI_ASC, sense[12]);
        publishDecimal(result, ATTR_NAME_SCSI_ASCQ, sense[13]);
    }
}

} // namespace

ReadSCSICommand::ReadSCSICommand() : Core::DeviceOperation(0) {}

std::string ReadSCSICommand::nameImpl() const
{
    return OPERATION_READ_SCSI_COMMAND;
}

Common::shared_ptr<Core::Filter> ReadSCSICommand::pFilterImpl() const
{
    return scsiPassThroughFilter();
}

Core::OperationReturn ReadSCSICommand::visit(Core::Device& device)
{
    using Interface::SysMod::Command::SCSIRequest;
    SCSIDevice* transport = dynamic_cast<SCSIDevice*>(&device);
    if (transport == nullptr) {
        return invalidScsiDeviceResult();
    }
    Core::OperationReturn result;
    if (hasArgument(constantText(ATTR_NAME_SCSI_REQUEST))) {
        if (SCSIRequest* request = argumentPointer<SCSIRequest>(*this, ATTR_NAME_SCSI_REQUEST, result)) {
            sendRequest(*request, device, *transport, result);
        }
    } else if (hasArgument(constantText(ATTR_NAME_SCSI_COMMAND))) {
        if (ScsiCommand* command = argumentPointer<ScsiCommand>(*this, ATTR_NAME_SCSI_COMMAND, result)) {
            sendSettled(device, *transport, *command, result);
        }
    } else {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SCSI_COMMAND, result);
    }
    return result;
}

} // namespace Operations
