/*
 * Reads fields of controller replies by offset, bounded by the bytes each reply brought, and
 * builds the map of drives held in boxes. BoxMap either takes a drive cage's own map or asks each
 * box index with sense bus parameters. It unites the drive maps of boxes that report presence and
 * notes on the visited device whether a box could not be read. DriveBelongsTo then splits drives
 * between a controller and its cages by that map. The port readers prefer a long connector name
 * where it is supported and fall back to the 2-character connector.
 */
#include "storage_library/operations/boxSensing.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/listingGaveUp.h"
#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/schema/driveCage.h"

namespace Operations {

namespace {

// Box indexes a controller can report.
constexpr uint32_t MAX_BOXES = 16;
constexpr std::size_t IDENTIFY_BOX_COUNT = 160;

// The part of [offset, offset + width) that the reply holds.
std::size_t heldWidth(Schema::ReplyBytes reply, std::size_t offset, std::size_t width)
{
    // With a 300-byte reply, offset 268 and width 24 give 24, offset 290 and width 24 give 10, and
    // offset 300 gives 0.
    if (offset >= reply.size()) return 0;
    return std::min(width, reply.size() - offset);
}

bool anyPresenceByte(Schema::ReplyBytes reply)
{
    // A box counts as present when any one of these bytes is nonzero, so a reply that ends before
    // byte 36 counts as no box.
    return Schema::replyByte(reply, BusParametersField::BOX_PRESENT) != 0 ||
           Schema::replyByte(reply, BusParametersField::DRIVE_BAYS) != 0 ||
           Schema::replyByte(reply, BusParametersField::EXPANDER_COUNT) != 0;
}

} // namespace

std::string ReplyText(Schema::ReplyBytes reply, std::size_t offset, std::size_t width)
{
    const std::size_t held = heldWidth(reply, offset, width);
    // Returning early keeps the pointer arithmetic below within the reply.
    if (held == 0) return std::string();
    return Common::stringFromCharArray(reinterpret_cast<const char*>(reply.data() + offset), held);
}

std::string ReplyField(Schema::ReplyBytes reply, std::size_t offset, std::size_t width)
{
    const std::size_t held = heldWidth(reply, offset, width);
    if (held == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(reply.data() + offset), held);
}

PhysicalDriveMap BoxDriveMap(BMICDevice& controller, const SenseBusParametersCommand& command)
{
    return PhysicalDriveMap(DriveMaps::BoxDrives(controller, command.getBuffer(), command.replyLength()));
}

PhysicalDriveMap BoxMap(Core::Device& visited, BMICDevice& transport, Schema::ReplyBytes identifyController)
{
    // A drive cage that is not a Schema::DriveCage object gets a map built from the transport
    // alone, with no box united into it.
    if (visited.getAttributeString(ATTR_NAME_TYPE) == ATTR_VALUE_TYPE_DRIVE_CAGE) {
        auto* cage = dynamic_cast<Schema::DriveCage*>(&visited);
        if (cage != nullptr) return PhysicalDriveMap(cage->GetDriveMap());
        return PhysicalDriveMap(transport);
    }
    PhysicalDriveMap boxes(transport);
    const uint8_t expected = Schema::replyByte(identifyController, IDENTIFY_BOX_COUNT);
    uint32_t found = 0;
    // The scan stops at MAX_BOXES or once found reaches expected, and with expected 0 no box is
    // asked. With expected 2 and boxes at 0 and 3, indexes 0 to 3 are asked, and 1 and 2 add
    // nothing.
    for (uint32_t box = 0; box < MAX_BOXES && found < expected; ++box) {
        SenseBusParametersCommand command(box, 0, 0);
        const std::string reason =
            "Sense Bus Parameters of box " + Common::toString(box) + " failed; which drives it holds is not known";
        // A failed box does not count toward found, so a later index can still fill the expected
        // count.
        if (!command.execute(transport)) {
            // What the map tells is which drives the visited device lists:
            // without the box, its drives may be left out (or listed where
            // they are not).
            NoteListingGaveUp(visited, reason, Core::SysMod::UnreadPart::Drives);
            continue;
        }
        // Passes the same reason text as the failure note, so both calls name the same box.
        NoteListingAnswered(visited, reason);
        // A box that answers with all presence bytes 0 is skipped and not counted.
        if (!anyPresenceByte(ReceivedReply(command))) continue;
        boxes.unite(BoxDriveMap(transport, command));
        ++found;
    }
    return boxes;
}

bool DriveBelongsTo(const Core::Device& visited, const DriveMap& boxMap, uint16_t driveIndex)
{
    const std::string type = visited.getAttributeString(ATTR_NAME_TYPE);
    // The map holds drives in boxes, so for a controller a drive outside it is its own; drive 5
    // set in the map belongs to a cage, not to the controller.
    if (type == ATTR_VALUE_TYPE_ARRAY_CONTROLLER) return !boxMap.isSet(driveIndex);
    if (type == ATTR_VALUE_TYPE_DRIVE_CAGE) return boxMap.isSet(driveIndex);
    return false;
}

std::string LongConnectorName(Schema::ReplyBytes reply, std::size_t table, unsigned path)
{
    // A path at PATH_COUNT or beyond has no slot in the table, so the result is empty rather than
    // read from the bytes past it.
    if (path >= PATH_COUNT) return std::string();
    return ReplyText(reply, table + LONG_CONNECTOR_WIDTH * path, LONG_CONNECTOR_WIDTH);
}

std::string BoxPortName(const Core::Device* controller, Schema::ReplyBytes busParameters)
{
    std::string name;
    // A null controller takes the 2-character connector directly.
    if (controller != nullptr && controller->isAttributeTrue(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED)) {
        // An active path beyond the table has no long name.
        name = Common::trim(LongConnectorName(busParameters, BusParametersField::LONG_CONNECTOR_NAMES,
                                              Schema::replyByte(busParameters, BusParametersField::ACTIVE_PATH)));
    }
    if (name.empty()) name = ReplyText(busParameters, BusParametersField::CONNECTOR, CONNECTOR_WIDTH);
    return name;
}

std::string PortName(const Core::Device& controller, Schema::ReplyBytes identifyDrive)
{
    std::string name;
    const uint8_t active = Schema::replyByte(identifyDrive, IdentifyDriveField::ACTIVE_PATH);
    if (controller.isAttributeTrue(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED) && active < PATH_COUNT) {
        name = Common::trim(LongConnectorName(identifyDrive, IdentifyDriveField::LONG_CONNECTOR_NAMES, active));
    }
    // A long name of two blanks also falls back to the connector.
    if (name.empty() || name == "  ") {
        name = ReplyText(identifyDrive, IdentifyDriveField::CONNECTOR, CONNECTOR_WIDTH);
    }
    return name == "??" ? std::string(ATTR_VALUE_PORT_UNKNOWN) : name;
}

std::string PathConnector(Schema::ReplyBytes identifyDrive, unsigned path)
{
    // Path 3 reads the 2 characters at offset 1739 + 2 × 3 = 1745.
    if (path >= PATH_COUNT) return std::string();
    return ReplyText(identifyDrive, IdentifyDriveField::PATH_CONNECTORS + CONNECTOR_WIDTH * path,
                     CONNECTOR_WIDTH);
}

} // namespace Operations
