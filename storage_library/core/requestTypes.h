// Command records that attribute values can hold by plain pointer. The
// storage model reads none of their fields; the command transport defines
// them.
#pragma once

namespace Interface {
namespace SysMod {
namespace Command {
struct SCSIRequest;
struct ATARequest;
struct BMICRequest;
struct SMPRequest;
} // namespace Command
} // namespace SysMod
} // namespace Interface

class ScsiCommand;
class BmicCommand;
class ATACommand;
class SMPCommand;
