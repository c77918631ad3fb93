// The version resource and last-write time of an installed file.
#pragma once

#include "Source/cstr.h"
#include "platform/windows.h"

class CFileVersion {
public:
    // Reads the file; a path without a drive ("drivers\x.sys") is taken from
    // the component's own folder.
    explicit CFileVersion(LPCWSTR path);
    // A record from values (a package version to compare with).
    CFileVersion(DWORD productMS, DWORD productLS, DWORD fileMS, DWORD fileLS, DWORD timeHigh, DWORD timeLow,
                 LPCWSTR companyName, DWORD reserved, DWORD size);
    virtual ~CFileVersion() = default;

    // 0 when the path is empty or the file has no version resource.
    int Read();
    int HasData() const;
    // The dotted file version when the record has data, else empty.
    CStr GetFileVersionText() const;
    int IsSameVersion(const CFileVersion& other) const;
    int IsNewerThan(const CFileVersion& other) const;

    const CStr& GetPath() const { return path_; }
    const CStr& GetProductVersionText() const { return productVersionText_; }
    const CStr& GetCompanyName() const { return companyName_; }
    const CStr& GetInternalName() const { return internalName_; }
    const CStr& GetFileDateText() const { return fileDateText_; }
    const CStr& GetFileTimeText() const { return fileTimeText_; }
    DWORD GetFileSize() const { return fileSize_; }

private:
    static CStr Dotted(DWORD ms, DWORD ls);
    static CStr ReadString(const BYTE* block, LPCWSTR name);

    CStr path_;
    CStr productVersionText_;
    CStr fileVersionText_;
    CStr companyName_;
    CStr internalName_;
    CStr fileDateText_;
    CStr fileTimeText_;
    DWORD fileVersionMS_ = 0;
    DWORD fileVersionLS_ = 0;
    DWORD productVersionMS_ = 0;
    DWORD productVersionLS_ = 0;
    DWORD timeHigh_ = 0;
    DWORD timeLow_ = 0;
    DWORD reserved_ = 0;
    DWORD fileSize_ = 0;
};
