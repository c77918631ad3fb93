/*
 * Extends its base string with null-tolerant construction and assignment, case-insensitive
 * comparison and search, and a separately allocated editing buffer. GetBuffer copies the text into
 * that buffer, and the caller edits it in place. ReleaseBuffer then copies the result back and
 * frees the buffer; MakeLower and MakeUpper both work through this pair.
 */
#include "Source/cstr.h"

#include <algorithm>

CStr::CStr() = default;

CStr::CStr(LPCWSTR text) : Base(text != nullptr ? text : WIDE("")) {}

CStr::CStr(const Base& text) : Base(text) {}

CStr::CStr(const CStr& other) : Base(other) {}

CStr::CStr(CStr&& other) noexcept : Base(std::move(static_cast<Base&>(other))) {}

CStr& CStr::operator=(const CStr& other)
{
    if (this != &other) {
        Base::operator=(other);
    }
    return *this;
}

CStr& CStr::operator=(CStr&& other) noexcept
{
    if (this != &other) {
        Base::operator=(std::move(static_cast<Base&>(other)));
    }
    return *this;
}

CStr& CStr::operator=(LPCWSTR text)
{
    Base::operator=(text != nullptr ? text : WIDE(""));
    return *this;
}

CStr::~CStr()
{
    FreeSide();
}

void CStr::FreeSide()
{
    delete[] side_;
    side_ = nullptr;
    sideCapacity_ = 0;
    sideAllocated_ = 0;
}

int CStr::CompareNoCase(LPCWSTR text) const
{
    if (text == nullptr) {
        // A null text orders after every string.
        return 1;
    }
    return _wcsicmp(c_str(), text);
}

CStr::size_type CStr::FindNoCase(LPCWSTR text) const
{
    // Both sides are lowered copies, so the search ignores case and leaves this string unchanged.
    // When nothing is found, the result is the base find's no-match value.
    CStr self(*this);
    CStr pattern(text);
    self.MakeLower();
    pattern.MakeLower();
    return self.find(pattern);
}

LPWSTR CStr::GetBuffer(size_type capacity)
{
    // Any earlier buffer is freed first, so a pointer from a previous call is no longer valid.
    FreeSide();
    if (capacity == 0) {
        capacity = size() + 1;
    }
    // The copy of the text always fits, even when the caller asked for less
    // room than the text needs; the capacity stays what was asked.
    const size_type allocated = std::max(capacity, size() + 1);
    side_ = new WCHAR[allocated];
    std::copy(begin(), end(), side_);
    std::fill(side_ + size(), side_ + allocated, WCHAR(0));
    sideCapacity_ = capacity;
    sideAllocated_ = allocated;
    return side_;
}

void CStr::ReleaseBuffer(size_type length)
{
    if (side_ == nullptr) {
        return;
    }
    const size_type capacity = static_cast<size_type>(sideCapacity_);
    if (length == 0) {
        // Scan for the terminator only within the capacity; a text that
        // fills it is cut to capacity - 1 characters.
        size_type n = 0;
        while (n < capacity && side_[n] != 0) {
            ++n;
        }
        // For example, a capacity of 4 holding "abcd" with no terminator keeps "abc". An explicit
        // length above the capacity is cut down to it.
        length = n >= capacity ? (capacity == 0 ? 0 : capacity - 1) : n;
    } else if (length > capacity) {
        length = capacity;
    }
    assign(side_, length);
    FreeSide();
}

void CStr::MakeLower()
{
    LPWSTR buffer = GetBuffer(0);
    // GetBuffer(0) gives a capacity of size() + 1, so ReleaseBuffer(0) finds the terminator and
    // keeps the full length: "AbC" becomes "abc".
    _wcslwr_s(buffer, size() + 1);
    ReleaseBuffer(0);
}

void CStr::MakeUpper()
{
    LPWSTR buffer = GetBuffer(0);
    _wcsupr_s(buffer, size() + 1);
    ReleaseBuffer(0);
}

CStr CStr::Mid(size_type start, size_type count) const
{
    return CStr(substr(start, count));
}
