/*
 * Builds the tree root, numbering each newly constructed root from a process-wide atomic counter
 * and storing its id as an attribute at construction; copies and clones keep that number.
 */
#include "storage_library/schema/modRoot.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/library.h"
#include "storage_library/schema/schemaDevice.h"

#include <atomic>

namespace Schema {

namespace {
// fetch_add returns the old value, so the first root gets 0 and the id "MR:0", the next "MR:1";
// concurrent constructions still get distinct numbers.
std::atomic<uint32_t> g_instances{0};
} // namespace

ModRoot::ModRoot() : instance_(g_instances.fetch_add(1))
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_MOD_ROOT));
    setAttribute(Core::AttributePair(ATTR_NAME_KIVOMOD_VERSION,
                                     Core::Version::getText() + " " + Core::Version::getBuildDate()));
    // instance_ is already set by the initializer list when this runs, which GetUniqueIdImpl
    // needs.
    setAttribute(Core::AttributePair(ATTR_NAME_UNIQUE_ID, GetUniqueIdImpl()));
}

ModRoot::ModRoot(const ModRoot& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, ModRoot>(other),
      DeviceOperationRegistry<ModRoot>(),
      instance_(other.instance_)
{
}

ModRoot::~ModRoot() = default;

Core::DevicePtr ModRoot::GetSharedSelf() const
{
    return sharedSelf<Core::Device>(const_cast<ModRoot*>(this));
}

bool ModRoot::Equals(const Core::Device& other) const
{
    // Any two roots are equal, whatever their instance numbers.
    return dynamic_cast<const ModRoot*>(&other) != nullptr;
}

std::string ModRoot::GetUniqueIdImpl() const
{
    return "MR:" + Common::toString(static_cast<unsigned long long>(instance_));
}

Core::DevicePtr ModRoot::Clone() const
{
    return Core::DevicePtr(new ModRoot(*this));
}

Core::OperationReturn ModRoot::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorModRoot>(visitor, *this);
}

} // namespace Schema
