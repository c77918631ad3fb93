/*
 * Queries Windows Management Instrumentation through COM, mainly to compare the computer's
 * reported model with a given one. The constructor starts COM, sets process security and creates a
 * locator. Connect binds services to a namespace, Query runs a WQL SELECT over a class, and
 * ReadProperty reads one property from the results, so they must be called in that order. Any COM
 * failure goes through Fail, which releases every interface, ends COM and records an error code
 * and text; without a locator, later calls answer 0.
 */
#include "Source/wmiquery.h"
#include "Source/setuputil.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace {

// Bounds both the query text and a text property, in characters including the terminator.
const size_t kTextLimit = 256;

// The text without trailing blanks, tabs and line ends, at most 255 characters.
CStr TrimmedEnd(LPCWSTR text)
{
    CStr result(text != nullptr ? text : WIDE(""));
    // The text is cut to 255 characters before trimming, so white space past that point never
    // matters.
    if (result.size() > kTextLimit - 1) {
        result.resize(kTextLimit - 1);
    }
    while (!result.empty() && (result.back() == WIDE(' ') || result.back() == WIDE('\t') ||
                               result.back() == WIDE('\r') || result.back() == WIDE('\n'))) {
        result.pop_back();
    }
    return result;
}

} // namespace

CWmiQuery::CWmiQuery()
{
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Recorded only on success (S_FALSE included), so CoUninitialize is called just once for each
    // successful CoInitializeEx.
    comInitialized_ = SUCCEEDED(hr);
    if (SUCCEEDED(hr)) {
        hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
        // RPC_E_TOO_LATE means the process's security was already set, which is enough to go on.
        if (hr == RPC_E_TOO_LATE) {
            hr = S_OK;
        }
    }
    if (SUCCEEDED(hr)) {
        void* locator = nullptr;
        hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &locator);
        locator_ = static_cast<IWbemLocator*>(locator);
    }
    if (FAILED(hr)) {
        Fail();
    }
}

CWmiQuery::~CWmiQuery()
{
    // Interfaces are released before COM is ended, since they cannot be released afterwards.
    Release();
    if (comInitialized_) {
        CoUninitialize();
        comInitialized_ = false;
    }
}

void CWmiQuery::Release()
{
    if (enumerator_ != nullptr) {
        enumerator_->Release();
        enumerator_ = nullptr;
    }
    if (services_ != nullptr) {
        services_->Release();
        services_ = nullptr;
    }
    if (locator_ != nullptr) {
        locator_->Release();
        locator_ = nullptr;
    }
}

void CWmiQuery::Fail()
{
    Release();
    if (comInitialized_) {
        CoUninitialize();
        comInitialized_ = false;
    }
    errorCode_ = kComError;
    FormatText(errorText_, 256, WIDE("%s"), WIDE("An error occurred initializing the COM environment."));
}

int CWmiQuery::Connect(LPCWSTR nameSpace)
{
    if (locator_ == nullptr || nameSpace == nullptr) {
        return 0;
    }
    // A previous connection is released so that reconnecting does not leak it.
    if (services_ != nullptr) {
        services_->Release();
        services_ = nullptr;
    }
    BSTR resource = SysAllocString(nameSpace);
    HRESULT hr = locator_->ConnectServer(resource, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services_);
    SysFreeString(resource);
    if (SUCCEEDED(hr)) {
        // Sets call-level authentication and impersonation on the proxy; without it the service
        // can refuse the calls made through it.
        hr = CoSetProxyBlanket(services_, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    }
    if (FAILED(hr)) {
        Fail();
        return 0;
    }
    return 1;
}

int CWmiQuery::Query(LPCWSTR className)
{
    if (services_ == nullptr || className == nullptr) {
        return 0;
    }
    WCHAR text[kTextLimit];
    // A query longer than 255 characters is refused rather than cut.
    if (FormatText(text, kTextLimit, WIDE("SELECT * FROM %s"), className) < 0) {
        return 0;
    }
    if (enumerator_ != nullptr) {
        enumerator_->Release();
        enumerator_ = nullptr;
    }
    BSTR language = SysAllocString(WIDE("WQL"));
    BSTR query = SysAllocString(text);
    // Without the forward-only flag the enumerator can be rewound, which ReadProperty relies on.
    const HRESULT hr = services_->ExecQuery(language, query, WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &enumerator_);
    SysFreeString(query);
    SysFreeString(language);
    if (FAILED(hr)) {
        enumerator_ = nullptr;
        return 0;
    }
    return 1;
}

int CWmiQuery::ReadProperty(LPCWSTR name, void* out, size_t capacity)
{
    if (enumerator_ == nullptr || name == nullptr || out == nullptr) {
        return 0;
    }
    // The first pass only counts the results, and the second rewinds and reads that many objects.
    enumerator_->Reset();
    ULONG count = 0;
    for (;;) {
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        enumerator_->Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &returned);
        if (returned == 0) break;
        object->Release();
        ++count;
    }
    enumerator_->Reset();
    for (ULONG i = 0; i < count; ++i) {
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        enumerator_->Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &returned);
        if (returned == 0) break;
        VARIANT value;
        VariantInit(&value);
        // A property the class lacks drops the enumerator, so a new Query is needed before reading
        // again.
        if (FAILED(object->Get(name, 0, &value, nullptr, nullptr))) {
            object->Release();
            enumerator_->Release();
            enumerator_ = nullptr;
            return 0;
        }
        if (value.vt == VT_BSTR && value.bstrVal != nullptr) {
            // e.g. capacity 512 bytes gives 256 characters: at most 255 copied and then a NUL.
            const size_t chars = std::min(capacity / sizeof(WCHAR), kTextLimit);
            if (chars > 0) {
                auto* text = static_cast<WCHAR*>(out);
                const size_t n = std::min(std::char_traits<WCHAR>::length(value.bstrVal), chars - 1);
                std::memcpy(text, value.bstrVal, n * sizeof(WCHAR));
                text[n] = 0;
            }
        } else if (value.vt == VT_I4 && capacity >= sizeof(LONG)) {
            std::memcpy(out, &value.lVal, sizeof(LONG));
        } else if (value.vt == (VT_ARRAY | VT_UI1) && value.parray != nullptr && value.parray->pvData != nullptr) {
            // Bytes are copied up to the capacity with no terminator added.
            const size_t n = std::min<size_t>(value.parray->rgsabound[0].cElements, capacity);
            std::memcpy(out, value.parray->pvData, n);
        }
        VariantClear(&value);
        object->Release();
    }
    return 1;
}

int CWmiQuery::IsComputerModel(LPCWSTR model)
{
    if (!Connect(WIDE("ROOT\\CIMV2")) || !Query(WIDE("Win32_ComputerSystem"))) {
        return 0;
    }
    // Cleared first, so the model compares as empty when no object returns a text.
    value_[0] = 0;
    if (!ReadProperty(WIDE("Model"), value_, sizeof(value_))) {
        return 0;
    }
    // Forces a terminator into the last character before the buffer is read as text.
    value_[kTextLimit - 1] = 0;
    const CStr reported = TrimmedEnd(value_);
    const CStr wanted = TrimmedEnd(model);
    return reported.CompareNoCase(wanted.c_str()) == 0 ? 1 : 0;
}
