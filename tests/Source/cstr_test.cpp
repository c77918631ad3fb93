#include "Source/cstr.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

std::string Narrow(const CStr& text)
{
    return platform::text::ToUtf8(text.c_str());
}

TEST(CStr, CompareAndFindIgnoringCase)
{
    const CStr empty;
    EXPECT_EQ(empty.CompareNoCase(nullptr), 1);
    EXPECT_EQ(empty.CompareNoCase(WIDE("")), 0);
    const CStr id(WIDE("PCI\\VEN_9005&DEV_028F"));
    EXPECT_EQ(id.CompareNoCase(WIDE("pci\\ven_9005&dev_028f")), 0);
    EXPECT_LT(id.CompareNoCase(WIDE("pci\\ven_9006")), 0);
    EXPECT_EQ(id.FindNoCase(WIDE("dev_028f")), 13u);
    EXPECT_EQ(id.FindNoCase(WIDE("subsys")), CStr::npos);
}

TEST(CStr, ReleaseBufferStaysWithinTheCapacity)
{
    CStr text(WIDE("abcdef"));
    // Asking for less room than the text needs: the side buffer still holds
    // the copy (six characters and a NUL) but only four count.
    text.GetBuffer(4);
    text.ReleaseBuffer(0);
    EXPECT_EQ(Narrow(text), "abc");

    CStr filled;
    LPWSTR buffer = filled.GetBuffer(4);
    for (int i = 0; i < 4; ++i) {
        buffer[i] = WIDE('x');
    }
    filled.ReleaseBuffer(0); // no terminator within the capacity
    EXPECT_EQ(Narrow(filled), "xxx");

    CStr explicitLength(WIDE("hello"));
    explicitLength.GetBuffer(0);
    explicitLength.ReleaseBuffer(100); // clamped to the capacity
    EXPECT_EQ(explicitLength.size(), 6u);

    CStr untouched(WIDE("keep"));
    untouched.ReleaseBuffer(0); // no buffer: nothing changes
    EXPECT_EQ(Narrow(untouched), "keep");
}

TEST(CStr, CaseMidAndCopies)
{
    CStr text(WIDE("Install.XML"));
    text.MakeUpper();
    EXPECT_EQ(Narrow(text), "INSTALL.XML");
    text.MakeLower();
    EXPECT_EQ(Narrow(text), "install.xml");
    EXPECT_EQ(Narrow(text.Mid(8)), "xml");
    EXPECT_EQ(Narrow(text.Mid(0, 7)), "install");
    EXPECT_THROW(text.Mid(20), std::out_of_range);
    text.GetBuffer(64);
    CStr copy(text); // the copy has no side buffer of its own
    copy.ReleaseBuffer(0);
    EXPECT_EQ(Narrow(copy), "install.xml");
    text.ReleaseBuffer(0);
    EXPECT_EQ(Narrow(text), "install.xml");
}

} // namespace
