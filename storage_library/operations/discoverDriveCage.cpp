/*
 * For each (bus, box) place of a storage enclosure, sends Sense Bus Parameters over the
 * enclosure's own transport. When it answers, the code builds a DriveCage with its port name,
 * drive map, product, vendor, firmware, bay count and OK status, and publishes it under the
 * enclosure. A failed sense records, on the enclosure, that the listing of drives and enclosures
 * gave up, then moves on to the next place. The visit answers success whatever the commands
 * return. The filter checks only online firmware activation on the visited device.
 */
#include "storage_library/operations/discoverDriveCage.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/boxSensing.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/listingGaveUp.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/schema/driveCage.h"
#include "storage_library/operations/setText.h"

namespace Operations {

namespace {

class DiscoverDriveCageFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        FilterOFAStatus activation(false);
        return activation.filter(device);
    }
};

} // namespace

DiscoverDriveCage::DiscoverDriveCage() : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverDriveCage::nameImpl() const
{
    return OPERATION_DISCOVER_DRIVE_CAGES;
}

Common::shared_ptr<Core::Filter> DiscoverDriveCage::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverDriveCageFilter());
}

Core::OperationReturn DiscoverDriveCage::visit(Schema::StorageEnclosure& enclosure)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    // The parent controller feeds only the port name; an enclosure without a parent hands a null
    // controller to BoxPortName.
    const Core::DevicePtr controller =
        enclosure.HasParent() ? findParentController(enclosure.GetParent()) : Core::DevicePtr();
    BMICDevice& transport = enclosure;
    const Schema::StorageEnclosure::BusBoxList places = enclosure.GetBusBoxMap();
    for (auto it = places.begin(); it != places.end(); ++it) {
        const uint8_t bus = it->first;
        const uint8_t box = it->second;
        // The address puts the box in the second byte and the bus in the low byte: bus 2 and box 3
        // give 0x0302, that is 770.
        SenseBusParametersCommand command(static_cast<uint32_t>(box) << 8 | bus, 0, 0);
        const std::string reason = "Sense Bus Parameters of the drive cage at bus " + Common::toString(bus) +
                                   ", box " + Common::toString(box) + " failed; its drives were not listed";
        // The reason text is built before the command runs because both the gave-up and the
        // answered note take the same text.
        if (!command.execute(transport)) {
            // The cage is not listed, nor the drives found through it.
            NoteListingGaveUp(enclosure, reason,
                              Core::SysMod::UnreadPart::Drives | Core::SysMod::UnreadPart::Enclosures);
            continue;
        }
        NoteListingAnswered(enclosure, reason);
        const Schema::ReplyBytes reply = ReceivedReply(command);
        // The cage is owned by device from the next line on; the raw pointer is kept only as a
        // typed handle for setText.
        auto* cage = new Schema::DriveCage(bus, box, BoxPortName(controller.get(), reply), BoxDriveMap(transport, command));
        const Core::DevicePtr device(cage);
        setText(*cage, ATTR_NAME_PRODUCT_ID, ReplyText(reply, BusParametersField::PRODUCT_ID, 16));
        setText(*cage, ATTR_NAME_VENDOR_ID, ReplyText(reply, BusParametersField::VENDOR_ID, 8));
        setText(*cage, ATTR_NAME_FIRMWARE_REVISION, ReplyText(reply, BusParametersField::FIRMWARE_REVISION, 4));
        // The bay count is a single reply byte written as decimal text.
        setText(*cage, ATTR_NAME_DRIVE_BAYS,
                Common::toDecimalString(Schema::replyByte(reply, BusParametersField::DRIVE_BAYS)));
        setText(*cage, ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK);
        publishDevice(enclosure, device);
    }
    return result;
}

} // namespace Operations
