// Writes a device with its attributes, operations, refused operations,
// associations and children as XML-like text, for diagnosis.
#pragma once

#include "storage_library/common/outputStream.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/capability.h"
#include "storage_library/core/operationReturn.h"
#include "storage_library/core/visitorDevice.h"

#include <string>

class VisitorDebugXML : public Core::VisitorDevice {
public:
    explicit VisitorDebugXML(Common::shared_ptr<Common::OutputStream> stream);
    ~VisitorDebugXML() override;

    // The device's element with all its descendants.
    Core::OperationReturn visit(Core::Device& device) override;
    void writeCapability(Core::Capability& capability);

    // Text with the XML special characters replaced by their references.
    static std::string escape(const std::string& text);

private:
    void put(const std::string& text);

    Common::shared_ptr<Common::OutputStream> stream_;
};
