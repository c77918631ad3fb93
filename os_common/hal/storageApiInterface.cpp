/*
 * Builds the fixed identifier table from the identifier list macro and gives each object its
 * identifier members' default texts (prefix plus name). It also gives each object a name map that
 * all objects share until one of them changes an entry. Defaults are made once, when the first
 * object is constructed. SetNameMapValue copies the map before its first write, so a shared map is
 * never altered. The file also supplies base answers for optional pass queries and commands, and
 * builds the echo-buffer test from the abstract write and read buffer commands.
 */
#include "os_common/hal/storageApiInterface.h"

#include "os_common/threads/heartbeatStub.h"
#include "storage_library/sysmod/unreadPart.h"

#include <cstring>
#include <vector>

namespace hal {

namespace {

// A kind of external value sets both flags: isValue covers the value and external-value kinds,
// isExternal the external and external-value kinds.
#define HAL_IDENTIFIER_INFO(name, kind)                                                        \
    {#name, &StorageApiInterface::name, (kind) == HAL_ID_VALUE || (kind) == HAL_ID_EXTERNAL_VALUE, \
     (kind) == HAL_ID_EXTERNAL || (kind) == HAL_ID_EXTERNAL_VALUE},

const StorageApiInterface::IdentifierInfo kIdentifiers[] = {
    HAL_ATTRIBUTE_IDENTIFIERS(HAL_IDENTIFIER_INFO)
};

#undef HAL_IDENTIFIER_INFO

// Defaults and the constructor loop up to kIdentifierCount over this table, so the two sizes must
// agree.
static_assert(sizeof(kIdentifiers) / sizeof(kIdentifiers[0]) == StorageApiInterface::kIdentifierCount,
              "identifier table size");

struct IdentifierDefaults {
    std::string texts[StorageApiInterface::kIdentifierCount];
    std::shared_ptr<const std::map<std::string, std::string>> nameMap;
};

const IdentifierDefaults& Defaults()
{
    // A function-local static, built on first use. For a name X, the text is
    // "::hal::STORAGE_API::X", which is also stored in the map under key "X".
    static const IdentifierDefaults defaults = [] {
        IdentifierDefaults made;
        auto nameMap = std::make_shared<std::map<std::string, std::string>>();
        for (std::size_t i = 0; i < StorageApiInterface::kIdentifierCount; ++i) {
            made.texts[i] = std::string(StorageApiInterface::kIdentifierPrefix) + kIdentifiers[i].name;
            (*nameMap)[kIdentifiers[i].name] = made.texts[i];
        }
        made.nameMap = std::move(nameMap);
        return made;
    }();
    return defaults;
}

} // namespace

const StorageApiInterface::IdentifierInfo* StorageApiInterface::Identifiers()
{
    return kIdentifiers;
}

StorageApiInterface::StorageApiInterface()
{
    const IdentifierDefaults& defaults = Defaults();
    for (std::size_t i = 0; i < kIdentifierCount; ++i) {
        // The member pointer selects the member to write, and texts[i] was built from the same
        // kIdentifiers[i] entry.
        this->*(kIdentifiers[i].member) = defaults.texts[i];
    }
    nameMap_ = defaults.nameMap;
}

StorageApiInterface::~StorageApiInterface() = default;

bool StorageApiInterface::LookupIdentifier(const std::string& name, std::string& text) const
{
    auto found = nameMap_->find(name);
    if (found == nameMap_->end()) {
        return false;
    }
    text = found->second;
    return true;
}

void StorageApiInterface::SetNameMapValue(const std::string& name, const std::string& text)
{
    // The first change copies whatever map is current, whether the shared default or one from
    // ShareNameMap. Pointing nameMap_ at the copy leaves other holders of the old map unaffected.
    if (!ownNameMap_) {
        ownNameMap_ = std::make_shared<std::map<std::string, std::string>>(*nameMap_);
        nameMap_ = ownNameMap_;
    }
    (*ownNameMap_)[name] = text;
}

void StorageApiInterface::ShareNameMap(std::shared_ptr<const std::map<std::string, std::string>> map)
{
    // Dropping the private copy makes the next SetNameMapValue copy the newly shared map rather
    // than edit a map that is no longer in use.
    ownNameMap_.reset();
    nameMap_ = std::move(map);
}

void StorageApiInterface::BeginCommandPass()
{
}

void StorageApiInterface::BeginInventoryPass()
{
    BeginCommandPass();
}

bool StorageApiInterface::MarkFlashCommands(bool)
{
    return false;
}

bool StorageApiInterface::IsNotAnswering(const std::string&)
{
    return false;
}

unsigned StorageApiInterface::UnreadParts(const std::string& id)
{
    // Derived from IsNotAnswering, so an implementation that overrides only that query still
    // reports the Device bit.
    return IsNotAnswering(id) ? Core::SysMod::Bit(Core::SysMod::UnreadPart::Device) : 0;
}

long StorageApiInterface::ListedCount(const std::string&, unsigned)
{
    return -1;
}

bool StorageApiInterface::OffersBackgroundActivityPause(const std::string&)
{
    return true;
}

void StorageApiInterface::ReadAttribute(const std::string& id, const std::string& identifier, std::string& value)
{
    value = GetAttribute(id, identifier);
}

bool StorageApiInterface::SCSI_WriteBuffer(const std::string& id, const unsigned char* data,
                                           unsigned long long size, unsigned char mode,
                                           unsigned char modeSpecific, bool immediate)
{
    // The heartbeat that does nothing lives only for this call.
    HeartbeatStub heartbeat;
    return SCSI_WriteBuffer(id, data, size, mode, modeSpecific, immediate, heartbeat);
}

bool StorageApiInterface::NVME_GetFirmwareSlotLog(const std::string&, unsigned char*, unsigned long long& size)
{
    // Zeroed to keep the rule that size is 0 on failure.
    size = 0;
    return false;
}

bool StorageApiInterface::SCSI_EchoBufferTest(const std::string& id, unsigned long long& size)
{
    const unsigned long long kEchoBufferLimit = 4096;
    // A size of 5000 is clamped to 4096, 1000 rounds down to 512, and 300 becomes 0, so the test
    // returns false with size 0.
    if (size > kEchoBufferLimit) {
        size = kEchoBufferLimit;
    }
    size -= size % 512;
    if (size == 0) {
        return false;
    }
    const unsigned long long tested = size;
    // Lower half: read back; upper half: written.
    std::vector<unsigned char> buffer(tested * 2);
    std::memset(buffer.data(), 'R', tested);
    std::memset(buffer.data() + tested, 'W', tested);
    if (!SCSI_WriteBuffer(id, buffer.data() + tested, tested, 0x0A, 0, false)) {
        return false;
    }
    unsigned long long readSize = tested;
    if (!SCSI_ReadBuffer(id, 0x0A, buffer.data(), readSize)) {
        return false;
    }
    // The halves start with different bytes, so they match only if the read replaced the lower
    // half with the pattern that was written.
    return std::memcmp(buffer.data(), buffer.data() + tested, tested) == 0;
}

} // namespace hal
