// Wide string of the setup framework: a standard wide string with a side
// buffer for in-place editing through GetBuffer / ReleaseBuffer.
#pragma once

#include "platform/windows.h"

#include <cstddef>
#include <string>

class CStr : public std::basic_string<WCHAR> {
public:
    using Base = std::basic_string<WCHAR>;

    CStr();
    CStr(LPCWSTR text);
    CStr(const Base& text);
    CStr(const CStr& other);
    CStr(CStr&& other) noexcept;
    CStr& operator=(const CStr& other);
    CStr& operator=(CStr&& other) noexcept;
    CStr& operator=(LPCWSTR text);
    virtual ~CStr();

    // The NUL-terminated text.
    operator LPCWSTR() const { return c_str(); }

    // None: 1 (unequal); otherwise the runtime's case-insensitive compare.
    int CompareNoCase(LPCWSTR text) const;
    // First position of the text ignoring case, or npos.
    size_type FindNoCase(LPCWSTR text) const;

    // A buffer of `capacity` characters (0: length + 1) holding a copy of
    // the text; valid until ReleaseBuffer or the next GetBuffer.
    LPWSTR GetBuffer(size_type capacity = 0);
    // Takes the first `length` characters of the buffer as the text (0: up
    // to its terminator, within the capacity) and frees the buffer.
    void ReleaseBuffer(size_type length = 0);

    void MakeLower();
    void MakeUpper();
    CStr Mid(size_type start, size_type count = npos) const;

private:
    void FreeSide();

    WCHAR* side_ = nullptr;
    ULONGLONG sideCapacity_ = 0;
    size_type sideAllocated_ = 0;
};
