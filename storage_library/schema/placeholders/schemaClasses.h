// Placeholder: declarations of the device classes of the schema, which the
// registration table names before the classes themselves exist. Each class
// keys its own operation list; the schema replaces these declarations with
// its headers.
#pragma once

namespace Schema {
class MirrorGroup;
class ParityGroup;
class DiskExtent;
} // namespace Schema
