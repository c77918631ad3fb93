// Box sensing: the controller records that the drive, cage, expander and
// tape discoveries share.
//
// - Sense bus parameters (BMIC 65h) describes one drive box of an array
//   controller: identity, connector, bays, drive map, expanders and the
//   devices on its bus. Its send asks with 1536 bytes first and remembers
//   the real length the reply gives at offset 412.
// - Special inquiry (BMIC 92h) is the controller's copy of a device's
//   standard inquiry data, addressed by drive index.
// - The identify-physical-drive reply (BMIC 15h) gives a device's connector,
//   box, bay and paths.
//
// Every reader below looks only at the bytes a reply actually brought; a
// field beyond them reads as 0 or as the empty text.
#pragma once

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/core/device.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/schema/arrayController.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Operations {

typedef SenseControllerCommand<SenseBusParametersTrait> SenseBusParametersCommand;
typedef SensePhysicalDriveCommand<PassThroughSpecialInquiryTrait, 0> SpecialInquiryCommand;

// Offsets of the sense-bus-parameters reply.
namespace BusParametersField {
constexpr std::size_t VENDOR_ID = 8;           // 8 characters
constexpr std::size_t PRODUCT_ID = 16;         // 16 characters
constexpr std::size_t FIRMWARE_REVISION = 32;  // 4 characters
constexpr std::size_t BOX_PRESENT = 36;
constexpr std::size_t BOX_NUMBER = 105;
constexpr std::size_t FAULT_BITS = 107;
constexpr std::size_t TEMPERATURE_BITS = 108;
constexpr std::size_t MONITORING_BITS = 109;
constexpr std::size_t FLAGS = 128;             // 16 bits
constexpr std::size_t CONNECTOR = 214;         // 2 characters
constexpr std::size_t DRIVE_BAYS = 266;
constexpr std::size_t EXPANDER_COUNT = 267;
constexpr std::size_t SERIAL_NUMBER = 268;     // 24 characters
constexpr std::size_t BUS_DEVICE_COUNT = 324;
constexpr std::size_t BUS_DEVICE_TYPES = 325;  // one byte per entry
constexpr std::size_t BUS_DEVICE_INDEXES = 341; // 16 bits per entry
constexpr std::size_t EXPANDER_INDEXES = 373;  // 16 bits per expander
constexpr std::size_t PRESENT_PATHS = 423;
constexpr std::size_t FAILED_PATHS = 424;
constexpr std::size_t ACTIVE_PATH = 425;
constexpr std::size_t PATH_CONNECTORS = 426;   // 2 characters per path
constexpr std::size_t PATH_BOXES = 442;        // 1 byte per path
constexpr std::size_t PATH_DATA_LENGTH = 482;  // 32 bits
constexpr std::size_t LONG_CONNECTOR_NAMES = 1210; // 8 characters per path
constexpr std::size_t MORE_ACTIVE_PATHS = 1274;
constexpr std::size_t MORE_PRESENT_PATHS = 1275;
} // namespace BusParametersField

// Offsets of the special-inquiry reply.
namespace SpecialInquiryField {
constexpr std::size_t INQUIRY_DATA = 14;       // standard inquiry data from its byte 0
constexpr std::size_t VENDOR_ID = 22;          // inquiry bytes 8-15
constexpr std::size_t PRODUCT_ID = 30;         // inquiry bytes 16-31
constexpr std::size_t PRODUCT_REVISION = 46;   // inquiry bytes 32-35
constexpr std::size_t VENDOR_SPECIFIC = 58;    // inquiry bytes 44-46
constexpr std::size_t DEVICE_TYPE = 280;       // bits 0-6
constexpr std::size_t SERIAL_NUMBER = 284;     // 64 characters
constexpr std::size_t MAKER_VENDOR_ID = 554;   // 8 characters
constexpr std::size_t MAKER_PRODUCT_ID = 562;  // 16 characters
constexpr std::size_t MAKER_REVISION = 578;    // 4 characters
} // namespace SpecialInquiryField

// Offsets of the identify-physical-drive reply that discovery reads.
namespace IdentifyDriveField {
constexpr std::size_t BLOCK_SIZE = 2;          // 16 bits
constexpr std::size_t VENDOR_ID = 12;          // 8 characters
constexpr std::size_t EXPANDER_PRODUCT_ID = 52; // 16 characters
constexpr std::size_t FIRMWARE_REVISION = 92;  // 8 characters
constexpr std::size_t CONNECTOR = 112;         // 2 characters
constexpr std::size_t BOX = 114;               // 0xFF: unknown
constexpr std::size_t BAY = 115;               // 0xFF: unknown
constexpr std::size_t WWID = 142;              // 8 bytes
constexpr std::size_t BOX_INDEX = 1220;
constexpr std::size_t PRESENT_PATHS = 1736;
constexpr std::size_t FAILED_PATHS = 1737;
constexpr std::size_t ACTIVE_PATH = 1738;
constexpr std::size_t PATH_CONNECTORS = 1739;  // 2 characters per path
constexpr std::size_t PATH_BOXES = 1755;       // 1 byte per path
constexpr std::size_t LONG_CONNECTOR_NAMES = 1951; // 8 characters per path
} // namespace IdentifyDriveField

// Paths 0 to 7 have a place in the path tables; a connector name has 2
// characters, a long connector name 8.
constexpr unsigned PATH_COUNT = 8;
constexpr std::size_t CONNECTOR_WIDTH = 2;
constexpr std::size_t LONG_CONNECTOR_WIDTH = 8;

// The bytes a controller command's reply brought.
template <class Trait>
Schema::ReplyBytes ReceivedReply(const ControllerCommand<Trait>& command)
{
    return Schema::ReplyBytes(command.getBuffer().bytes(), command.replyLength());
}

// A fixed-width text field cut at its first NUL; the part beyond the reply
// is left out.
std::string ReplyText(Schema::ReplyBytes reply, std::size_t offset, std::size_t width);
// The same field taken as it stands, blanks and NUL bytes included.
std::string ReplyField(Schema::ReplyBytes reply, std::size_t offset, std::size_t width);

// The drives of a box: the sense-bus-parameters reply's drive map in the
// controller's layout.
PhysicalDriveMap BoxDriveMap(BMICDevice& controller, const SenseBusParametersCommand& command);

// The drives in boxes, as seen from the visited device: a drive cage's own
// map, or for a controller the union of the maps of the boxes that answer
// with a presence byte (bytes 36, 266, 267), asking box indexes 0 to 15
// until as many boxes were found as the identify-controller reply's byte
// 160 counts.
PhysicalDriveMap BoxMap(Core::Device& visited, BMICDevice& transport, Schema::ReplyBytes identifyController);

// Whether a drive belongs directly to the visited device: to a controller
// when no box holds it, to a drive cage when its box does; never to any
// other device.
bool DriveBelongsTo(const Core::Device& visited, const DriveMap& boxMap, uint16_t driveIndex);

// The long connector name of one path (8 characters, cut at the first NUL,
// not trimmed), from a table of such names at `table`; empty for a path
// beyond the table.
std::string LongConnectorName(Schema::ReplyBytes reply, std::size_t table, unsigned path);

// The port of a box from its sense-bus-parameters reply: the trimmed long
// name of the active path where the controller (may be null) supports long
// names, else (or when that is empty) the 2-character connector name.
std::string BoxPortName(const Core::Device* controller, Schema::ReplyBytes busParameters);

// The value of ATTR_NAME_PORT of a device from its identify-physical-drive
// reply: the trimmed long name of the active path where the controller
// supports long names, else the 2-character connector; "??" becomes
// ATTR_VALUE_PORT_UNKNOWN. Empty: nothing to publish.
std::string PortName(const Core::Device& controller, Schema::ReplyBytes identifyDrive);

// The 2-character connector of path i of an identify-physical-drive reply.
std::string PathConnector(Schema::ReplyBytes identifyDrive, unsigned path);

} // namespace Operations
