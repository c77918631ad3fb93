#include "os_common/operating_system/environment.h"
#include "platform/windows.h"

#include <string>
#include <vector>

namespace SystemInterface {

namespace {
thread_local std::string t_value;
} // namespace

bool Environment::Exists(const char* name)
{
    return name != nullptr && Get(name) != nullptr;
}

const char* Environment::Get(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    // The size query: the length (terminator included) is what counts. Some
    // runtimes answer it with ERANGE, the buffer being too small, others
    // with 0; a variable that is not set leaves the length 0 either way.
    std::size_t required = 0;
    (void)getenv_s(&required, nullptr, 0, name);
    if (required == 0) {
        return nullptr;
    }
    std::vector<char> buffer(required);
    if (getenv_s(&required, buffer.data(), buffer.size(), name) != 0 || required == 0) {
        return nullptr;
    }
    t_value.assign(buffer.data());
    return t_value.c_str();
}

int Environment::Set(const char* name, const char* value, bool overwrite)
{
    if (name == nullptr) {
        return -1;
    }
    if (Exists(name) && !overwrite) {
        return 0;
    }
    const std::string assignment = std::string(name) + "=" + (value != nullptr ? value : "");
    return _putenv(assignment.c_str()) == 0 ? 0 : -1;
}

int Environment::Unset(const char* name)
{
    return Set(name, "", true);
}

Environment& Environment::Instance()
{
    static Environment instance;
    return instance;
}

} // namespace SystemInterface
