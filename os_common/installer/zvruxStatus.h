// Map from internal status codes to the host's exit statuses.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"

#include <map>
#include <string>

class StatusInterface {
public:
    virtual int Map(int internal) const = 0;
    virtual void Add(int internal, int exitStatus) = 0;
    virtual void Unmap(int internal) = 0;
    virtual bool Contains(int internal) const = 0;
    // Sentence of a host exit status (not of an internal code).
    virtual std::string GetText(int exitStatus) const = 0;
    virtual ~StatusInterface() = default;
};

namespace VelaComponent {

class ZVRUXStatus : public StatusInterface {
public:
    VELA_EXCEPTION_CLASS(UnknownExitStatusException, RuntimeExceptionBase,
                         "The exit status cannot be mapped to any known ZVRUX status");
    VELA_EXCEPTION_CLASS(InvalidMapOverrideException, RuntimeExceptionBase,
                         "The exit status cannot be re-mapped without first being unmapped");

    ZVRUXStatus() = default;
    ~ZVRUXStatus() override = default;

    int Map(int internal) const override;
    void Add(int internal, int exitStatus) override;
    void Unmap(int internal) override;
    bool Contains(int internal) const override;
    std::string GetText(int exitStatus) const override;

    // The component's 14 pairs, in their fixed order of addition.
    void AddDefaultMapping();

private:
    std::map<int, int> map;
};

} // namespace VelaComponent
