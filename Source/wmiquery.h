// One management-instrumentation query: the computer's model.
#pragma once

#include "Source/cstr.h"
#include "platform/windows.h"

class CWmiQuery {
public:
    enum { kComError = 11 };

    CWmiQuery();
    virtual ~CWmiQuery();
    CWmiQuery(const CWmiQuery&) = delete;
    CWmiQuery& operator=(const CWmiQuery&) = delete;

    int Connect(LPCWSTR nameSpace);
    int Query(LPCWSTR className);
    // Reads the property of every object the query found into `out` of
    // `capacity` bytes: a text (cut to the buffer, at most 256 characters),
    // a 32-bit integer, or bytes; the last object's value remains.
    int ReadProperty(LPCWSTR name, void* out, size_t capacity);
    // The reported model equals `model` ignoring case and trailing white space.
    int IsComputerModel(LPCWSTR model);

    DWORD GetErrorCode() const { return errorCode_; }
    LPCWSTR GetErrorText() const { return errorText_; }

private:
    void Fail();
    void Release();

    IWbemLocator* locator_ = nullptr;
    IWbemServices* services_ = nullptr;
    IEnumWbemClassObject* enumerator_ = nullptr;
    bool comInitialized_ = false;
    DWORD errorCode_ = 0;
    WCHAR errorText_[256] = {};
    WCHAR value_[256] = {};
};
