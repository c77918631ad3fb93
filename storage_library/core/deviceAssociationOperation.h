// Base of the association operations: they link a device with others of a
// target type under an ASSOCIATION_<X> name. A visit builds predicates that
// decide, pair by pair, which candidates to link; associate finds the
// candidates below a search root and records the links.
#pragma once

#include "storage_library/core/deviceAssociation.h"
#include "storage_library/core/deviceOperation.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Core {

class DeviceAssociationOperation : public DeviceOperation, public DeviceAssociationPublisher {
public:
    // Decides whether a source and a candidate are linked, and which way.
    class AssociationPredicate {
    public:
        // Direction flags: FORWARD gives the source (or extends) the
        // association with the candidate as member; BACKWARD gives the
        // candidate one with the source as member.
        enum Direction : uint32_t { BACKWARD = 1, FORWARD = 2, BOTH = 3 };

        AssociationPredicate(const std::string& associationName, uint32_t directionFlags)
            : associationName_(associationName), directionFlags_(directionFlags)
        {
        }
        virtual ~AssociationPredicate() = default;
        // A predicate that cannot decide (a missing attribute, a failed
        // command) answers false.
        virtual bool test(DevicePtr source, DevicePtr candidate) = 0;

        const std::string& getAssociationName() const { return associationName_; }
        uint32_t getDirectionFlags() const { return directionFlags_; }

    private:
        std::string associationName_;
        uint32_t directionFlags_;
    };
    // The caller's predicates, in the order they are applied.
    typedef std::vector<AssociationPredicate*> PredicateList;

    // targetType "" matches devices of any type.
    explicit DeviceAssociationOperation(const std::string& targetType);
    ~DeviceAssociationOperation() override;

    int kindImpl() const override { return KIND_ASSOCIATION; }

    const std::string& getTargetType() const { return targetType_; }
    // The device is of the target type (any device when the target is "").
    bool matchesTarget(const Device& device) const;

    // Tests every present device of the type at or below the search root
    // (depth first, the root itself first; an empty root stands for the
    // mod root above the source) against the source and records a link for
    // each direction of the predicate that passes. Answers the number of
    // links recorded, those already present included.
    unsigned associate(DevicePtr source, AssociationPredicate& predicate, const std::string& targetType,
                       DevicePtr searchRoot);
    // The same with the operation's own target type.
    unsigned associate(DevicePtr source, AssociationPredicate& predicate, DevicePtr searchRoot);
    // associate with the operation's own target type for each predicate in
    // list order; the sum of the counts.
    unsigned associateAll(DevicePtr source, const PredicateList& predicates, DevicePtr searchRoot);

    // Adds member to the owner's association of that name, creating and
    // listing the association when the owner has none; a device already a
    // member (the same object) is not added again.
    void addAssociationMember(const std::string& associationName, DevicePtr owner, DevicePtr member);

private:
    // Tests each candidate in order against the source and records the
    // links the predicate's directions ask for; the number recorded.
    unsigned link(const DevicePtr& source, AssociationPredicate& predicate, const DeviceList& candidates);

    std::string targetType_;
};

} // namespace Core
