// One page of the controller's encryption sense (opcode 1Eh), read through
// the controller's BMIC transport into the page result that all page reads
// of one encryption pass share: while that result holds a failure, no page
// is sent, and a page that fails leaves its failure there.
#pragma once

#include "storage_library/commands/controllerCommands.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace Operations {

template <class Trait, uint32_t Page>
class EncryptionPageRead {
public:
    EncryptionPageRead(const Core::DevicePtr& controller, Core::OperationReturn& pageResult)
    {
        BMICDevice* transport = dynamic_cast<BMICDevice*>(controller.get());
        if (transport == nullptr) {
            if (pageResult.isSuccess()) {
                pageResult = Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
            }
            return;
        }
        executeCommandAndPublishStatus(command_, *transport, pageResult);
        received_ = pageResult.isSuccess();
    }
    // Pages may carry secrets: nothing of them outlives the read.
    ~EncryptionPageRead() { std::memset(command_.getBuffer().bytes(), 0, command_.getBuffer().byteSize()); }
    EncryptionPageRead(const EncryptionPageRead&) = delete;
    EncryptionPageRead& operator=(const EncryptionPageRead&) = delete;

    bool received() const { return received_; }
    std::optional<uint64_t> field(std::size_t offset, unsigned int width) const
    {
        if (!received_) {
            return std::nullopt;
        }
        return replyField(bytes(), offset, width);
    }
    // The text at offset 0 up to its first zero byte, within the bytes received.
    std::string text() const
    {
        const Schema::ReplyBytes reply = bytes();
        std::size_t length = 0;
        while (received_ && length < reply.size() && reply[length] != 0) {
            ++length;
        }
        return std::string(reinterpret_cast<const char*>(reply.data()), length);
    }

private:
    Schema::ReplyBytes bytes() const { return Schema::ReplyBytes(command_.getBuffer().bytes(), command_.replyLength()); }

    SenseEncryptionClass<SenseControllerCommand<Trait>, Trait, Page> command_;
    bool received_ = false;
};

} // namespace Operations
