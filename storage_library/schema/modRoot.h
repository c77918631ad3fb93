// The root of the library's device tree: its type, the library's version and
// its unique id. Under it the discoveries hang the server, the controllers and
// the host bus adapters.
#pragma once

#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <cstdint>

namespace Schema {

class ModRoot;

class VisitorModRoot {
public:
    virtual ~VisitorModRoot() = default;
    virtual Core::OperationReturn visit(ModRoot& device) = 0;
};

class ModRoot : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, ModRoot>,
                public DeviceOperationRegistry<ModRoot> {
public:
    // A new root: "MR:" and the next value of the process-wide counter.
    ModRoot();
    // A copy keeps the instance number, so its ids match the original's.
    ModRoot(const ModRoot& other);
    ~ModRoot() override;

    Core::DevicePtr GetSharedSelf() const override;
    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    // The copy's own self pointer, so that it and the copy share one count.
    Core::DevicePtr Clone() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

    uint32_t instance() const { return instance_; }

private:
    uint32_t instance_;
};

} // namespace Schema
