/*
 * Builds a record of a file's version resource and last-write time, either by reading the file or
 * from values the caller gives. Read takes the size and local last-write time from a file handle,
 * then loads the version block once. From that block it pulls the company and internal names out
 * of the string table, and the four version halves out of the fixed part. It formats the versions
 * as dotted text and the timestamp as the user's short date and time. HasData, IsSameVersion and
 * IsNewerThan compare records by the stored numbers, never by the text.
 */
#include "Source/fileversion.h"
#include "Source/setuputil.h"

#include <cstring>
#include <vector>

CFileVersion::CFileVersion(LPCWSTR path)
{
    // A null or empty path leaves every field zero, so HasData reports 0.
    if (path == nullptr || path[0] == 0) {
        return;
    }
    // Only a path whose second character is a colon is used as given; anything else gets the
    // module's folder and a backslash in front of it.
    if (path[1] != WIDE(':')) {
        WCHAR folder[MAX_PATH + 1] = {};
        GetModuleFolder(folder, MAX_PATH);
        path_ = folder;
        path_ += WIDE("\\");
    }
    path_ += path;
    Read();
}

CFileVersion::CFileVersion(DWORD productMS, DWORD productLS, DWORD fileMS, DWORD fileLS, DWORD timeHigh, DWORD timeLow,
                           LPCWSTR companyName, DWORD reserved, DWORD size)
    : fileVersionMS_(fileMS), fileVersionLS_(fileLS), productVersionMS_(productMS), productVersionLS_(productLS),
      timeHigh_(timeHigh), timeLow_(timeLow), reserved_(reserved), fileSize_(size)
{
    if (companyName != nullptr) {
        companyName_ = companyName;
    }
    // The dotted texts are built from the given numbers, so the getters behave as they do for a
    // record that was read.
    fileVersionText_ = Dotted(fileMS, fileLS);
    productVersionText_ = Dotted(productMS, productLS);
}

CStr CFileVersion::Dotted(DWORD ms, DWORD ls)
{
    WCHAR text[64];
    FormatText(text, 64, WIDE("%d.%d.%d.%d"), static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
               static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
    return CStr(text);
}

// A string of the US English table, bounded by the length the block gives.
CStr CFileVersion::ReadString(const BYTE* block, LPCWSTR name)
{
    CStr subBlock(WIDE("\\StringFileInfo\\040904B0\\"));
    subBlock += name;
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block, subBlock.c_str(), &value, &length) || value == nullptr || length == 0) {
        return CStr();
    }
    const auto* text = static_cast<const WCHAR*>(value);
    // The reported length bounds the scan, so a value with no terminator inside that length still
    // gives a bounded string.
    UINT n = 0;
    while (n < length && text[n] != 0) ++n;
    return CStr(CStr::Base(text, n));
}

int CFileVersion::Read()
{
    if (path_.empty()) {
        return 0;
    }
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Size and time come from the handle even when the file has no version resource, so HasData
    // can be 1 from the time alone while Read returns 0.
    if (file != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size{};
        if (GetFileSizeEx(file, &size)) {
            // Only the low 32 bits of the size are kept.
            fileSize_ = static_cast<DWORD>(size.QuadPart & 0xFFFFFFFF);
        }
        FILETIME written{};
        FILETIME local{};
        if (GetFileTime(file, nullptr, nullptr, &written) && FileTimeToLocalFileTime(&written, &local)) {
            timeHigh_ = local.dwHighDateTime;
            timeLow_ = local.dwLowDateTime;
        }
        CloseHandle(file);
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &handle);
    if (size == 0) {
        return 0;
    }
    // GetFileVersionInfoSizeW gives the byte count of the whole block; the vector holds it for
    // both the string queries and the fixed-info query.
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path_.c_str(), handle, size, block.data())) {
        return 0;
    }
    companyName_ = ReadString(block.data(), WIDE("CompanyName"));
    internalName_ = ReadString(block.data(), WIDE("InternalName"));
    LPVOID fixed = nullptr;
    UINT fixedLength = 0;
    // The fixed part is copied only when it is at least a full VS_FIXEDFILEINFO; otherwise the
    // version numbers and texts keep their earlier values.
    if (VerQueryValueW(block.data(), WIDE("\\"), &fixed, &fixedLength) && fixed != nullptr &&
        fixedLength >= sizeof(VS_FIXEDFILEINFO)) {
        VS_FIXEDFILEINFO info{};
        std::memcpy(&info, fixed, sizeof(info));
        fileVersionMS_ = info.dwFileVersionMS;
        fileVersionLS_ = info.dwFileVersionLS;
        productVersionMS_ = info.dwProductVersionMS;
        productVersionLS_ = info.dwProductVersionLS;
        productVersionText_ = Dotted(productVersionMS_, productVersionLS_);
        fileVersionText_ = Dotted(fileVersionMS_, fileVersionLS_);
        // FILETIME lists the low half first, so the stored halves are put back in field order
        // before conversion.
        FILETIME local{timeLow_, timeHigh_};
        SYSTEMTIME stamp{};
        if (FileTimeToSystemTime(&local, &stamp)) {
            WCHAR text[MAX_PATH] = {};
            if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &stamp, nullptr, text, MAX_PATH) > 0) {
                fileDateText_ = text;
            }
            if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &stamp, nullptr, text, MAX_PATH) > 0) {
                fileTimeText_ = text;
            }
        }
    }
    // Returns 1 once the block is read, even if the fixed part or the date texts were missing.
    return 1;
}

int CFileVersion::HasData() const
{
    // Any nonzero version half or time half counts as data; the size and the names do not.
    return (fileVersionMS_ | fileVersionLS_ | productVersionMS_ | productVersionLS_ | timeHigh_ | timeLow_) != 0 ? 1
                                                                                                               : 0;
}

CStr CFileVersion::GetFileVersionText() const
{
    return HasData() ? fileVersionText_ : CStr();
}

int CFileVersion::IsSameVersion(const CFileVersion& other) const
{
    // Only the file version is compared; the product versions play no part.
    return fileVersionMS_ == other.fileVersionMS_ && fileVersionLS_ == other.fileVersionLS_ ? 1 : 0;
}

int CFileVersion::IsNewerThan(const CFileVersion& other) const
{
    // The high DWORD decides unless the two are equal: 2.0 against 1.9 compares 0x00020000 with
    // 0x00010009 and gives 1. Equal versions give 0.
    if (fileVersionMS_ != other.fileVersionMS_) {
        return fileVersionMS_ > other.fileVersionMS_ ? 1 : 0;
    }
    return fileVersionLS_ > other.fileVersionLS_ ? 1 : 0;
}
