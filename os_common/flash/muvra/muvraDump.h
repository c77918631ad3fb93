// Text sink that collects what a deferred-update image dump prints.
#pragma once

#include "os_common/flash/muvra/vcMuvra.h"
#include "os_common/logging/printInterface.h"

#include <string>

namespace VelaComponent {

class VCMuvra::MuvraDump : public PrintInterface {
public:
    MuvraDump() = default;
    ~MuvraDump() override = default;

    using PrintInterface::Print;
    // Appends the text; returns its length (-1 for null).
    int32_t Print(const char* text) override;
    // Everything printed so far.
    virtual std::string GetText() const;

private:
    std::string text;
};

} // namespace VelaComponent
