/*
 * Opens handles to the simulated service control manager and to its services; both kinds are
 * ServiceObject instances that CloseServiceHandle releases. OpenSCManagerW accepts only this
 * machine and the active database and returns a manager handle. OpenServiceW needs that manager
 * handle and asks the simulated machine for the service. The open and close calls set the last
 * error on success too. The requested access masks are ignored.
 */
#include "platform/win_service.h"
#include "platform/machine_guard.h"
#include "platform/handle_object.h"
#include "platform/win_path.h"
#include "platform/win_wide.h"
#include "sim/os.h"
#include "sim/services.h"

#include <optional>
#include <string>

namespace {

// One handle type serves both kinds: manager is true only for handles from OpenSCManagerW, and
// name stays empty for them.
class ServiceObject : public platform::HandleObject {
public:
    bool manager = false;
    std::string name;
};

ServiceObject* ObjectOf(SC_HANDLE handle)
{
    if (handle == nullptr) return nullptr;
    return platform::ObjectAs<ServiceObject>(handle);
}

// Trace: \\HOST loses its leading backslashes and then matches a host name of host, since case is
// ignored. An empty host name matches only a missing or empty machine name.
bool ThisMachine(LPCWSTR machineName)
{
    if (machineName == nullptr || machineName[0] == 0) return true;
    std::u16string_view name(machineName);
    while (!name.empty() && name.front() == u'\\') name.remove_prefix(1);
    // If the machine cannot answer, this yields the empty string, so every named machine is then
    // unreachable.
    const std::string host = platform::AskMachine(std::string(), [] { return sim::Os().hostName; });
    return !host.empty() && platform::EqualNoCase(name, platform::text::FromUtf8(host));
}

} // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD)
{
    if (!ThisMachine(machineName)) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    // The database name is compared without case, and a null name means the active database.
    if (databaseName != nullptr && !platform::EqualNoCase(std::u16string_view(databaseName), u"ServicesActive")) {
        SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
        return nullptr;
    }
    auto* object = new ServiceObject;
    object->manager = true;
    SetLastError(ERROR_SUCCESS);
    return static_cast<platform::HandleObject*>(object);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD)
{
    const ServiceObject* owner = ObjectOf(manager);
    // A service handle passed as the manager fails here, and so does a null handle.
    if (owner == nullptr || !owner->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (serviceName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto service = platform::AskMachine(std::optional<sim::services::Service>(), [&] {
        return sim::services::Find(platform::text::ToUtf8(serviceName));
    });
    if (!service) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    auto* object = new ServiceObject;
    object->name = service->name;
    SetLastError(ERROR_SUCCESS);
    return static_cast<platform::HandleObject*>(object);
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    ServiceObject* object = ObjectOf(handle);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Release();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL UnlockServiceDatabase(SC_LOCK lock)
{
    if (lock == nullptr) {
        SetLastError(ERROR_INVALID_SERVICE_LOCK);
        return FALSE;
    }
    return TRUE;
}
