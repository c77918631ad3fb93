#include "storage_library/sysmod/systemRecordReader.h"

namespace Core::SysMod {

namespace {

// Constructed by the static initialisation, once at load.
SystemRecordReader processReader;

} // namespace

SystemRecordReader& SystemRecordReader::instance()
{
    return processReader;
}

bool SystemRecordReader::read(const char* name, uint8_t* buffer, int32_t& count) const
{
    if (!source_) {
        count = 0;
        return false;
    }
    return source_(name, buffer, count);
}

} // namespace Core::SysMod
