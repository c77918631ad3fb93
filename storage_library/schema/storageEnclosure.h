// An enclosure of drive bays that a controller or adapter reports, with the
// bus/box places of its drive cages.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/list.h"
#include "storage_library/common/pair.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <string>

namespace Schema {

class StorageEnclosure;

class VisitorStorageEnclosure {
public:
    virtual ~VisitorStorageEnclosure() = default;
    virtual Core::OperationReturn visit(StorageEnclosure& device) = 0;
};

class StorageEnclosure : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, StorageEnclosure>,
                         public BMICForwardDevice,
                         public DeviceOperationRegistry<StorageEnclosure> {
public:
    // (controller bus, that is port, number; box number)
    typedef Common::list<Common::pair<unsigned char, unsigned char>> BusBoxList;
    typedef Common::list<std::string> AddressList;

    StorageEnclosure(unsigned char box, const std::string& serialNumber, std::string identity);
    StorageEnclosure(const StorageEnclosure& other);
    ~StorageEnclosure() override;

    bool Equals(const Core::Device& other) const override;
    // Takes the identity, the bus/box list and the SEP; the attributes stay
    // for the merge.
    void Update(Core::DevicePtr device) override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

    BusBoxList& GetBusBoxMap() { return busBoxes_; }
    // Appends, also a pair already listed.
    void AddBusBox(unsigned char bus, unsigned char box);
    Core::DevicePtr GetSEP() const { return sep_; }
    void SetSEP(Core::DevicePtr sep) { sep_ = sep; }
    AddressList GetDriveAddresses() const { return driveAddresses_; }
    void SetDriveAddresses(const AddressList& addresses) { driveAddresses_ = addresses; }

private:
    std::string identity_;
    BusBoxList busBoxes_;
    Core::DevicePtr sep_;
    AddressList driveAddresses_;
};

} // namespace Schema
