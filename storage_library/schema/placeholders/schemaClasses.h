// Placeholder: declarations of the device classes of the schema, which the
// registration table names before the classes themselves exist. Each class
// keys its own operation list; the schema replaces these declarations with
// its headers.
#pragma once

namespace Schema {
class ArrayController;
class HostBusAdapter;
class Array;
class LogicalDrive;
class MirrorGroup;
class ParityGroup;
class PhysicalDrive;
class NonVelaArrayPhysicalDrive;
class TapeDrive;
class DriveCage;
class Expander;
class SEP;
class Port;
class StorageEnclosure;
class StorageVolume;
class DiskExtent;
class ExternalArrayController;
class Phy;
class Sensor;
class Tasks;
} // namespace Schema
