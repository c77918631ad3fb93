// Decoding of controller replies and attribute values that the controller's
// operations share.
#pragma once

#include "storage_library/core/device.h"
#include "storage_library/schema/arrayController.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Schema {

// Offset of the header of the page in a sense-feature-pages reply; none when
// the page is missing or the walk would leave the declared length or the reply.
std::optional<std::size_t> FindFeaturePage(ReplyBytes reply, uint8_t page, uint8_t subPage);
bool IsExtendedIdentifyValid(ReplyBytes identify);

bool IsOFAInitiateDelayingOrPending(Core::DevicePtr controller);
bool IsOFARunning(Core::DevicePtr controller);
bool IsControllerWithSidebandInfo(Core::DevicePtr controller);
bool IsArrayDevice(Core::DevicePtr device);

std::string GetExpandPriorityText(uint16_t enabled, uint8_t priority);
std::string GetRebuildPriorityText(bool rapidRebuildSupported, uint16_t enabled, uint8_t priority);
std::string GetQlmDriveSupportText(uint8_t code);

// Little-endian words of a reply; 0 where the reply is too short.
uint32_t replyWord32(ReplyBytes reply, std::size_t offset);
uint16_t replyWord16(ReplyBytes reply, std::size_t offset);
uint8_t replyByte(ReplyBytes reply, std::size_t offset);

} // namespace Schema
