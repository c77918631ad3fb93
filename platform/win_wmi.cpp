/*
 * Answers COM-style management queries in process: CoCreateInstance hands out a Locator, its
 * ConnectServer yields Services, and its ExecQuery checks a WQL "SELECT * FROM" query and returns
 * an Enumerator whose Next wraps each computer-system object in a ClassObject. Every object starts
 * with one reference owned by whoever receives it and deletes itself when Release brings the count
 * to zero. CoInitializeEx must have run on the thread before CoInitializeSecurity or
 * CoCreateInstance succeed. Text properties travel as BSTRs from SysAllocString, freed through
 * VariantClear.
 */
#include "platform/win_wmi.h"
#include "platform/machine_guard.h"
#include "platform/win_path.h"
#include "platform/win_wide.h"
#include "sim/computer_system.h"

#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

const CLSID CLSID_WbemLocator = {0x4590f811, 0x1d3a, 0x11d0, {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
const IID IID_IWbemLocator = {0xdc12a687, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// Per-thread nesting count of CoInitializeEx calls, while the flag below is process-wide and set
// by the first CoInitializeSecurity that succeeds.
thread_local int t_comInitialized = 0;
std::atomic<bool> g_securitySet{false};

bool SameGuid(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// Reference counting shared by the stand-in's objects.
template <typename Interface>
class Counted : public Interface {
public:
    // Only IUnknown is answered, with an added reference; every other id clears *object and yields
    // E_NOINTERFACE.
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        if (SameGuid(iid, IID_IUnknown)) {
            AddRef();
            *object = static_cast<IUnknown*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        // The count starts at one for the creator; after delete this only the local copy is used.
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~Counted() = default;

private:
    std::atomic<ULONG> refs_{1};
};

class ClassObject final : public Counted<IWbemClassObject> {
public:
    explicit ClassObject(sim::computer_system::Object properties) : properties_(std::move(properties)) {}

    // Matches the name without case against each UTF-8 key converted to UTF-16, and the first
    // match wins; a text becomes a new BSTR the caller frees with VariantClear, a number becomes
    // VT_I4, so values above 0x7FFFFFFF read as negative.
    HRESULT Get(LPCWSTR name, LONG, VARIANT* value, LONG* type, LONG* flavor) override
    {
        if (name == nullptr || value == nullptr) return E_INVALIDARG;
        const std::u16string wanted(name);
        for (const auto& [key, property] : properties_) {
            if (!platform::EqualNoCase(std::u16string_view(platform::text::FromUtf8(key)), wanted)) continue;
            VariantInit(value);
            if (const auto* text = std::get_if<std::string>(&property)) {
                value->vt = VT_BSTR;
                value->bstrVal = SysAllocString(platform::text::FromUtf8(*text).c_str());
            } else {
                value->vt = VT_I4;
                value->lVal = static_cast<LONG>(std::get<uint32_t>(property));
            }
            if (type != nullptr) *type = value->vt;
            if (flavor != nullptr) *flavor = 0;
            return WBEM_S_NO_ERROR;
        }
        return WBEM_E_NOT_FOUND;
    }

private:
    sim::computer_system::Object properties_;
};

class Enumerator final : public Counted<IEnumWbemClassObject> {
public:
    explicit Enumerator(std::vector<sim::computer_system::Object> objects) : objects_(std::move(objects)) {}

    HRESULT Reset() override
    {
        next_ = 0;
        return WBEM_S_NO_ERROR;
    }

    // Each slot gets a fresh ClassObject owned by the caller; with one object and count 5 the
    // first call returns 1 and WBEM_S_FALSE, later ones 0 until Reset.
    HRESULT Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override
    {
        if (objects == nullptr || returned == nullptr) return E_INVALIDARG;
        *returned = 0;
        while (*returned < count && next_ < objects_.size()) {
            objects[(*returned)++] = new ClassObject(objects_[next_++]);
        }
        return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

private:
    std::vector<sim::computer_system::Object> objects_;
    size_t next_ = 0;
};

// "SELECT * FROM <class>" without case; the class name, or empty.
std::u16string QueriedClass(const std::u16string& query)
{
    static const std::u16string kHead = u"SELECT * FROM ";
    // Needs single spaces between the words: "select * from Win32_ComputerSystem  " gives the
    // class after trimming, while "SELECT * FROM a b" or the bare head gives empty.
    if (query.size() <= kHead.size() || !platform::EqualNoCase(std::u16string_view(query).substr(0, kHead.size()), kHead)) {
        return {};
    }
    std::u16string name = query.substr(kHead.size());
    while (!name.empty() && name.back() == u' ') name.pop_back();
    return name.find(u' ') == std::u16string::npos ? name : std::u16string();
}

class Services final : public Counted<IWbemServices> {
public:
    HRESULT ExecQuery(const BSTR language, const BSTR query, LONG, IWbemContext*,
                      IEnumWbemClassObject** result) override
    {
        if (result == nullptr || language == nullptr || query == nullptr) return E_INVALIDARG;
        *result = nullptr;
        if (!platform::EqualNoCase(std::u16string_view(language), u"WQL")) return WBEM_E_INVALID_QUERY_TYPE;
        const std::u16string name = QueriedClass(query);
        if (name.empty()) return WBEM_E_INVALID_QUERY;
        if (!platform::EqualNoCase(std::u16string_view(name), u"Win32_ComputerSystem")) return WBEM_E_INVALID_CLASS;
        // An empty result from platform::AskMachine is reported as E_FAIL; otherwise the vector
        // moves into the new Enumerator.
        auto objects = platform::AskMachine(std::optional<std::vector<sim::computer_system::Object>>(),
                                            [] { return std::optional(sim::computer_system::Objects()); });
        if (!objects) return E_FAIL;
        *result = new Enumerator(std::move(*objects));
        return WBEM_S_NO_ERROR;
    }
};

class Locator final : public Counted<IWbemLocator> {
public:
    HRESULT ConnectServer(const BSTR networkResource, const BSTR, const BSTR, const BSTR, LONG, const BSTR,
                          IWbemContext*, IWbemServices** services) override
    {
        // Only ROOT\CIMV2, in any case, is accepted; credentials, locale, authority and context
        // are ignored.
        if (services == nullptr || networkResource == nullptr) return E_INVALIDARG;
        *services = nullptr;
        if (!platform::EqualNoCase(std::u16string_view(networkResource), u"ROOT\\CIMV2")) {
            return WBEM_E_INVALID_NAMESPACE;
        }
        *services = new Services;
        return WBEM_S_NO_ERROR;
    }
};

} // namespace

HRESULT CoInitializeEx(LPVOID, DWORD)
{
    // Nested calls give S_FALSE but are still counted, so each needs its own CoUninitialize.
    return t_comInitialized++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_comInitialized > 0) --t_comInitialized;
}

HRESULT CoInitializeSecurity(PVOID, LONG, PVOID, PVOID, DWORD, DWORD, PVOID, DWORD, PVOID)
{
    if (t_comInitialized == 0) return CO_E_NOTINITIALIZED;
    // exchange lets exactly one caller across all threads get S_OK; every later call gets
    // RPC_E_TOO_LATE.
    return g_securitySet.exchange(true) ? RPC_E_TOO_LATE : S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown*, DWORD, REFIID iid, LPVOID* object)
{
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Only the locator class asked for as IWbemLocator is made; an uninitialized thread fails
    // before either id is compared.
    if (t_comInitialized == 0) return CO_E_NOTINITIALIZED;
    if (!SameGuid(clsid, CLSID_WbemLocator)) return REGDB_E_CLASSNOTREG;
    if (!SameGuid(iid, IID_IWbemLocator)) return E_NOINTERFACE;
    *object = static_cast<IWbemLocator*>(new Locator);
    return S_OK;
}

HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD, PVOID, DWORD)
{
    return proxy == nullptr ? E_INVALIDARG : S_OK;
}

// A text with its length in bytes kept in the four bytes before it.
BSTR SysAllocString(LPCOLESTR text)
{
    if (text == nullptr) return nullptr;
    const size_t length = std::char_traits<char16_t>::length(text);
    // Two 32-bit words precede the characters, the second holding the byte length: "abc" allocates
    // 8 + 4×2 = 16 bytes and stores 6.
    auto* block = static_cast<uint32_t*>(::operator new(sizeof(uint32_t) * 2 + (length + 1) * sizeof(WCHAR)));
    block[1] = static_cast<uint32_t>(length * sizeof(WCHAR));
    auto* chars = reinterpret_cast<WCHAR*>(block + 2);
    std::memcpy(chars, text, (length + 1) * sizeof(WCHAR));
    return chars;
}

void SysFreeString(BSTR text)
{
    // Steps back over the two header words to the address operator new returned, so only
    // SysAllocString results may be passed.
    if (text != nullptr) ::operator delete(reinterpret_cast<uint32_t*>(text) - 2);
}

void VariantInit(VARIANT* value)
{
    if (value == nullptr) return;
    std::memset(value, 0, sizeof(*value));
    value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value)
{
    if (value == nullptr) return E_INVALIDARG;
    // Only a BSTR owns storage here; other types are just reset to VT_EMPTY.
    if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
    VariantInit(value);
    return S_OK;
}
