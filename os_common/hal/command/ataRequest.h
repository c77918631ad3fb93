// An ATA command as the storage library's ATA request record, filled from
// command parameters or from an ATA PASS-THROUGH(16) CDB.
#pragma once

#include <cstdint>

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "storage_library/sysmod/requestRecords.h"

namespace hal {

class AtaRequest {
public:
    VELA_EXCEPTION_CLASS(InconsistentCountBufferSizeException, RuntimeExceptionBase,
                         "Inconsistent combination of count, buffer and size parameter values");
    VELA_EXCEPTION_CLASS(InconsistentSizeDirectionException, RuntimeExceptionBase,
                         "Inconsistent combination of size and direction parameter values");
    VELA_EXCEPTION_CLASS(CountExceedsSizeException, RuntimeExceptionBase,
                         "Count parameter value exceeds size parameter value");
    VELA_EXCEPTION_CLASS(UnsupportedCommandFeatureException, RuntimeExceptionBase,
                         "Unsupported ATA command and/or feature values");
    VELA_EXCEPTION_CLASS(ParameterValueTooLargeException, RuntimeExceptionBase,
                         "Parameter value too large for a 28b command");
    VELA_EXCEPTION_CLASS(UndefinedDataDirection, RuntimeExceptionBase,
                         "Direction of data transfer undefined for command");

    static constexpr uint32_t STATUS_AREA_LENGTH = 32;
    static constexpr uint32_t TIMEOUT_SECONDS = 30;

    // A record that was never set up: all zero, no status area.
    AtaRequest();
    // Decodes a 16-byte ATA PASS-THROUGH CDB and sets the request up from it.
    AtaRequest(const unsigned char* cdb, void* buffer, uint32_t size);
    // The record points into the object, so it is not copied.
    AtaRequest(const AtaRequest&) = delete;
    AtaRequest& operator=(const AtaRequest&) = delete;

    // Checks the parameters and fills the record; a refusal leaves it unchanged.
    void Setup(uint16_t command, uint16_t feature, uint64_t lba, uint16_t count, void* buffer, uint32_t size);

    Interface::SysMod::Command::ATARequest& GetRequest() { return request; }
    const Interface::SysMod::Command::ATARequest& GetRequest() const { return request; }
    const unsigned char* GetStatusArea() const { return statusArea; }

private:
    Interface::SysMod::Command::ATARequest request;
    unsigned char statusArea[STATUS_AREA_LENGTH];
};

} // namespace hal
