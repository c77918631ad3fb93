// A RAID controller of our own family that answered identification: the
// device under which arrays, drives, enclosures and ports are discovered,
// and the target of controller information, maintenance and flashing.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <cstdint>
#include <span>
#include <string>

namespace Schema {

class ArrayController;

class VisitorArrayController {
public:
    virtual ~VisitorArrayController() = default;
    virtual Core::OperationReturn visit(ArrayController& device) = 0;
};

// A controller reply as it was received: the bytes and how many there are.
using ReplyBytes = std::span<const unsigned char>;

class ArrayController : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, ArrayController>,
                        public ConcreteBMICDevice,
                        public ConcreteSCSIDevice,
                        public DeviceOperationRegistry<ArrayController> {
public:
    // The flag is unused; the two ids go to the BMIC transport.
    ArrayController(const std::string& address, uint8_t flag, uint16_t firstBmicId, uint16_t secondBmicId,
                    std::string identity);
    ArrayController(const ArrayController& other);
    ~ArrayController() override;

    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;
    void Update(Core::DevicePtr device) override;
    // Keeps every array behind all other children.
    bool AddChild(Core::DevicePtr device) override;

    const std::string& GetIdentity() const { return identity_; }

    // From the identify-controller reply, or from feature page 2 sub-page 1
    // when the feature pages were read.
    void SetRaidSupportFlags(ReplyBytes identify, ReplyBytes featurePages, bool haveFeaturePages);
    bool IsParityRaidSupported() const { return parityRaid_ != 0; }
    bool IsQtxSupported() const { return qtx_ != 0; }
    bool IsRaid5Supported() const { return raid5_ != 0; }
    bool GetExtendedFeatureFlag() const { return extendedFeature_ != 0; }
    bool GetUnidentifiedControllerFlag() const { return powerlessTransformation_ != 0; }
    void SetUnidentifiedControllerFlag(bool flag) { powerlessTransformation_ = flag ? 1 : 0; }
    uint32_t GetUnidentifiedControllerParameter() const { return transformationCacheSize_; }
    bool HasUnidentifiedControllerParameter() const { return transformationCacheSize_ != 0; }
    void SetUnidentifiedControllerParameter(uint32_t size) { transformationCacheSize_ = size; }

    // Publishes a failed controller state (one of the controller-state values).
    void SetStateNotOk(const std::string& state);

private:
    std::string identity_;
    uint8_t parityRaid_ = 1;
    uint8_t qtx_ = 0;
    uint8_t raid5_ = 0;
    uint32_t transformationCacheSize_ = 0;
    uint8_t powerlessTransformation_ = 0;
    uint8_t extendedFeature_ = 1;
};

} // namespace Schema
