/*
 * Publishes the controller's sideband (I2C and MCTP) capabilities and then its sideband settings.
 * publishSidebandCapabilities takes the support and enable bits from feature page 0x0E sub-page 3.
 * When that page does not show I2C get support on a controller known to have sideband info, it
 * sends a SenseI2CInfo probe and treats success as full I2C support. publishSidebandInformation
 * decides what to read from the attributes the capabilities step publishes, so it depends on that
 * step having run first on the same device.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/commands/controllerCommands.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/attributeWriters.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/schema/arrayControllerFunctions.h"

namespace Operations {

namespace {

using namespace ReplyFields;

const char* clockSpeedText(uint8_t code)
{
    // Only the low three bits of the clock byte reach this switch; codes 5 to 7 map to empty text.
    switch (code) {
    case 0: return ATTR_VALUE_CONTROLLER_I2C_CLOCK_SPEED_DISABLED;
    case 1: return ATTR_VALUE_CONTROLLER_I2C_CLOCK_SPEED_10KHZ;
    case 2: return ATTR_VALUE_CONTROLLER_I2C_CLOCK_SPEED_100KHZ;
    case 3: return ATTR_VALUE_CONTROLLER_I2C_CLOCK_SPEED_400KHZ;
    case 4: return ATTR_VALUE_CONTROLLER_I2C_CLOCK_SPEED_800KHZ;
    default: return "";
    }
}

} // namespace

void ReadArrayControllerInfo::publishSidebandCapabilities(Core::DevicePtr controller, ReplyBytes,
                                                          ReplyBytes featurePages, bool hasFeaturePages)
{
    if (!controller) {
        return;
    }
    Core::Device& device = *controller;
    // Each flag starts as a known false, so without the page every capability is still published
    // as false.
    std::optional<bool> i2cSet = false, i2cGet = false, mctpGet = false, mctpSet = false, i2cEnabled = false,
                        mctpEnabled = false;
    const FeaturePage page(featurePages, hasFeaturePages, 0x0E, 3);
    // A page with only one data byte, or none, is treated like a missing page and leaves all flags
    // false.
    if (page.present() && page.length() > 1) {
        i2cSet = page.bit(1, 0);
        i2cGet = page.bit(1, 1);
        mctpGet = page.bit(1, 2);
        mctpSet = page.bit(1, 3);
        // A page of two data bytes ends before the enable flags.
        i2cEnabled = page.bit(2, 0);
        mctpEnabled = page.bit(2, 1);
    }
    Schema::ArrayController* array = arrayController(controller);
    // The probe is tried unless the page already proved I2C get support. A successful SenseI2CInfo
    // marks set, get and enabled all true.
    if (!i2cGet.value_or(false) && array != nullptr && Schema::IsControllerWithSidebandInfo(controller)) {
        SenseI2CInfo probe;
        // A fresh result for the probe alone, so a failed probe affects only these flags and is
        // not reported further.
        Core::OperationReturn local;
        if (sendSilently(probe, *array, local)) {
            i2cGet = i2cSet = i2cEnabled = true;
        }
    }
    setFlag(device, ATTR_NAME_CONTROLLER_I2C_SET_SUPPORTED, i2cSet);
    setFlag(device, ATTR_NAME_CONTROLLER_I2C_GET_SUPPORTED, i2cGet);
    setFlag(device, ATTR_NAME_CONTROLLER_MCTP_GET_SUPPORTED, mctpGet);
    setFlag(device, ATTR_NAME_CONTROLLER_MCTP_SET_SUPPORTED, mctpSet);
    setFlag(device, ATTR_NAME_CONTROLLER_I2C_ENABLED, i2cEnabled);
    setFlag(device, ATTR_NAME_CONTROLLER_MCTP_ENABLED, mctpEnabled);
}

void ReadArrayControllerInfo::publishSidebandInformation(Core::DevicePtr controller)
{
    Schema::ArrayController* array = arrayController(controller);
    if (array == nullptr) {
        return;
    }
    Core::Device& device = *controller;
    // I2C is read either when the published flags say get is supported and enabled, or whenever
    // the controller is one with sideband info, regardless of the flags.
    const bool i2c = (device.isAttributeTrue(ATTR_NAME_CONTROLLER_I2C_GET_SUPPORTED) &&
                      device.isAttributeTrue(ATTR_NAME_CONTROLLER_I2C_ENABLED)) ||
                     Schema::IsControllerWithSidebandInfo(controller);
    const bool mctp = device.isAttributeTrue(ATTR_NAME_CONTROLLER_MCTP_GET_SUPPORTED) &&
                      device.isAttributeTrue(ATTR_NAME_CONTROLLER_MCTP_ENABLED);
    // One result for both reads: after a failed I2C read the MCTP read is not sent.
    Core::OperationReturn local;
    if (i2c) {
        SenseI2CInfo info;
        if (sendSilently(info, *array, local)) {
            const ReplyBytes reply = receivedReply(info);
            const std::optional<uint8_t> clock = byteAt(reply, 1);
            if (clock) {
                // Bits 0 to 2 of byte 1 select the speed, so byte 0x0B gives code 3, the 400 kHz
                // value.
                publishText(device, ATTR_NAME_CONTROLLER_I2C_CLOCK_SPEED, clockSpeedText(*clock & 7u));
            }
            setNumber(device, ATTR_NAME_CONTROLLER_I2C_ADDRESS, byteAt(reply, 0));
            if (clock) {
                // Bit 3 of the same byte gives the stretching state; for 0x0B it is set, so
                // stretching is published as enabled.
                publishText(device, ATTR_NAME_CONTROLLER_I2C_CLOCK_STRETCHING,
                                  (*clock & 8u) != 0 ? ATTR_VALUE_CONTROLLER_I2C_CLOCK_STRETCHING_ENABLED
                                                     : ATTR_VALUE_CONTROLLER_I2C_CLOCK_STRETCHING_DISABLED);
            }
        }
    }
    if (mctp) {
        SenseMCTPInfo info;
        if (sendSilently(info, *array, local)) {
            const ReplyBytes reply = receivedReply(info);
            // Each of the four MCTP bytes is published only if the reply reached it, so a short
            // reply publishes just its leading fields.
            setNumber(device, ATTR_NAME_CONTROLLER_MCTP_EID, byteAt(reply, 0));
            setNumber(device, ATTR_NAME_CONTROLLER_MCTP_BUS, byteAt(reply, 1));
            setNumber(device, ATTR_NAME_CONTROLLER_MCTP_DEVICE, byteAt(reply, 2));
            setNumber(device, ATTR_NAME_CONTROLLER_MCTP_FUNCTION, byteAt(reply, 3));
        }
    }
}

} // namespace Operations
