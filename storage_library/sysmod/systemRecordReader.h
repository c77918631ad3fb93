// The process-wide reader of the platform's named system records, through
// which the boot-order table reads its record. It is created once at load.
// A platform that can read such records installs its source; this platform
// has none, so every read fails and nothing that needs a record is offered.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace Core::SysMod {

class SystemRecordReader {
public:
    // Fills up to `count` bytes of the named record into the buffer and sets
    // count to the bytes read; false when the record could not be read.
    using Source = std::function<bool(const char* name, uint8_t* buffer, int32_t& count)>;

    SystemRecordReader() = default;
    SystemRecordReader(const SystemRecordReader&) = delete;
    SystemRecordReader& operator=(const SystemRecordReader&) = delete;

    static SystemRecordReader& instance();

    // Whether a source is installed.
    bool canRead() const { return static_cast<bool>(source_); }
    // The record through the source; without one it fails and reads nothing
    // (count 0).
    bool read(const char* name, uint8_t* buffer, int32_t& count) const;
    // Installs the platform's source (none removes it).
    void setSource(Source source) { source_ = std::move(source); }

private:
    Source source_;
};

} // namespace Core::SysMod
