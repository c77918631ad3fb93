// Placeholder: declarations of the device classes of the schema, which the
// registration table names before the classes themselves exist. Each class
// keys its own operation list; the schema replaces these declarations with
// its headers.
#pragma once

namespace Schema {
class LogicalDrive;
class MirrorGroup;
class ParityGroup;
class Port;
class DiskExtent;
class Phy;
class Sensor;
class Tasks;
} // namespace Schema
