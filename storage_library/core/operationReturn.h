// The result of an operation: an attribute set that always carries a status.
#pragma once

#include "storage_library/common/convertible.h"
#include "storage_library/common/list.h"
#include "storage_library/core/attributeSource.h"

#include <string>

namespace Core {

class OperationReturn : public AttributePublisher, public AttributeSource, public Common::Convertible {
public:
    // ATTR_VALUE_STATUS_SUCCESS.
    OperationReturn();
    explicit OperationReturn(const std::string& status);
    OperationReturn(const OperationReturn& other);
    OperationReturn& operator=(const OperationReturn& other);
    // Takes over the other result's attributes; the other result is left
    // without any (not even a status).
    OperationReturn(OperationReturn&& other) noexcept;
    OperationReturn& operator=(OperationReturn&& other);
    ~OperationReturn() override;

    bool isSuccess() const;
    // Results compare by success alone.
    bool operator==(const OperationReturn& other) const { return isSuccess() == other.isSuccess(); }
    bool operator!=(const OperationReturn& other) const { return !(*this == other); }
};

typedef Common::list<OperationReturn> OperationReturnList;

} // namespace Core
