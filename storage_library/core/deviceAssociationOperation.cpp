/*
 * Links a source device with candidates of a target type found below a search root. Candidates are
 * gathered with a DeviceFinder: first upward to the mod root when no search root is given, then
 * downward for the type. link runs each predicate over them, and addAssociationMember creates or
 * extends the owner's association. A new association is published to its owner only after its
 * first member is in, since an association without members is not listed.
 */
#include "storage_library/core/deviceAssociationOperation.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceFinder.h"

namespace Core {

DeviceAssociationOperation::DeviceAssociationOperation(const std::string& targetType)
    : DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION), targetType_(targetType)
{
}

DeviceAssociationOperation::~DeviceAssociationOperation() = default;

bool DeviceAssociationOperation::matchesTarget(const Device& device) const
{
    return targetType_.empty() || device.attributeEquals(ATTR_NAME_TYPE, targetType_);
}

namespace {

// The present devices of the type at or below the search root (an empty
// root stands for the mod root above the source), depth first, the root
// itself first; false when there is no root to search.
bool collectCandidates(const DevicePtr& source, const std::string& targetType, DevicePtr searchRoot,
                       DeviceList& candidates)
{
    // A null search root means the caller gave none. The search then starts from the first
    // mod-root device found upward from the source; when there is none, the call ends with nothing
    // collected.
    if (!searchRoot) {
        // Static: the pair is built once and reused by every call.
        static const AttributePair modRoot(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_MOD_ROOT);
        DeviceFinder up(source);
        up.addAttribute(modRoot);
        searchRoot = up.findFirst(DeviceFinder::DIRECTION_UP);
        if (!searchRoot) {
            return false;
        }
    }
    DeviceFinder down(searchRoot);
    down.addAttribute(AttributePair(ATTR_NAME_TYPE, targetType));
    down.find(candidates, DeviceFinder::DIRECTION_DOWN);
    return true;
}

} // namespace

unsigned DeviceAssociationOperation::link(const DevicePtr& source, AssociationPredicate& predicate,
                                          const DeviceList& candidates)
{
    const std::string& name = predicate.getAssociationName();
    const uint32_t flags = predicate.getDirectionFlags();
    unsigned count = 0;
    for (DeviceList::const_iterator it = candidates.begin(); it != candidates.end(); ++it) {
        if (!predicate.test(source, *it)) {
            continue;
        }
        // With BOTH set, one passing candidate yields two links and adds 2 to the count; for
        // example, three passing candidates under BOTH answer 6.
        if ((flags & AssociationPredicate::FORWARD) != 0) {
            addAssociationMember(name, source, *it);
            ++count;
        }
        if ((flags & AssociationPredicate::BACKWARD) != 0) {
            addAssociationMember(name, *it, source);
            ++count;
        }
    }
    return count;
}

unsigned DeviceAssociationOperation::associate(DevicePtr source, AssociationPredicate& predicate,
                                               const std::string& targetType, DevicePtr searchRoot)
{
    DeviceList candidates;
    // A null source, or no mod root to search from, returns 0 without testing any predicate.
    if (!source || !collectCandidates(source, targetType, searchRoot, candidates)) {
        return 0;
    }
    return link(source, predicate, candidates);
}

unsigned DeviceAssociationOperation::associate(DevicePtr source, AssociationPredicate& predicate, DevicePtr searchRoot)
{
    return associate(source, predicate, targetType_, searchRoot);
}

unsigned DeviceAssociationOperation::associateAll(DevicePtr source, const PredicateList& predicates,
                                                  DevicePtr searchRoot)
{
    // Linking changes no device's presence, type or place in the tree, so
    // every predicate meets the same candidates: they are collected once.
    DeviceList candidates;
    // An empty predicate list answers 0 before any search is made.
    if (!source || predicates.empty() || !collectCandidates(source, targetType_, searchRoot, candidates)) {
        return 0;
    }
    unsigned count = 0;
    for (AssociationPredicate* predicate : predicates) {
        count += link(source, *predicate, candidates);
    }
    return count;
}

void DeviceAssociationOperation::addAssociationMember(const std::string& associationName, DevicePtr owner,
                                                      DevicePtr member)
{
    if (!owner || !member) {
        return;
    }
    if (owner->HasAssociation(associationName)) {
        Common::shared_ptr<DeviceAssociation> association = owner->GetAssociation(associationName);
        // An existing association is extended in place and not published again. A device already
        // in it (the same object) is skipped, so repeated runs add no duplicate members.
        if (association && !association->hasMember(member.get())) {
            publishDevice(*association, member);
        }
        return;
    }
    // The member goes in before publishing because the owner does not list an association without
    // members.
    Common::shared_ptr<DeviceAssociation> association(new DeviceAssociation(associationName));
    publishDevice(*association, member);
    publishAssociation(*owner, association);
}

} // namespace Core
