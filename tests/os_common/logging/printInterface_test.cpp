/*
 * Tests the helpers PrintInterface builds on its one virtual Print(const char*). They are a
 * length-bounded Print that stops at the first zero byte, a std::string overload, and Printf and
 * VPrintf, which format the whole text and call Print once. Recorder stores each text it receives,
 * so the tests can check what reached Print and how often.
 */
#include "os_common/logging/printInterface.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

class Recorder : public PrintInterface {
public:
    int32_t Print(const char* text) override
    {
        printed.emplace_back(text);
        // The count returned here becomes the result of the helper that called Print.
        return static_cast<int32_t>(printed.back().size());
    }
    using PrintInterface::Print;
    std::vector<std::string> printed;
};

TEST(PrintInterface, PrintOfDataEndsAtTheFirstZeroByte)
{
    Recorder recorder;
    EXPECT_EQ(recorder.Print("ab\0cd", 5), 2);
    EXPECT_EQ(recorder.printed.back(), "ab");
    // A null pointer, a negative length or a zero length returns 0 without calling Print, so only
    // three texts are recorded in all.
    EXPECT_EQ(recorder.Print(static_cast<const char*>(nullptr), 3), 0);
    EXPECT_EQ(recorder.Print("abc", -1), 0);
    EXPECT_EQ(recorder.Print("abc", 0), 0);
    EXPECT_EQ(recorder.Print(std::string("text")), 4);
    EXPECT_EQ(recorder.printed.size(), 3u);
}

TEST(PrintInterface, PrintfFormats)
{
    Recorder recorder;
    EXPECT_EQ(recorder.Printf("%s=%d, %04x", "value", -3, 255u), 14);
    EXPECT_EQ(recorder.printed.back(), "value=-3, 00ff");
    // A null format gives -1, while an empty one still calls Print with an empty text.
    EXPECT_EQ(recorder.Printf(nullptr), -1);
    EXPECT_EQ(recorder.Printf(""), 0);
    EXPECT_EQ(recorder.printed.back(), "");
}

TEST(PrintInterface, LongTextsGrowTheBufferAndPrintOnce)
{
    Recorder recorder;
    // Lengths on both sides of 1024 and far above it: each is formatted whole and reaches Print in
    // one call.
    for (std::size_t length : {1023u, 1024u, 1025u, 3000u, 70000u}) {
        const std::string text(length, 'q');
        recorder.printed.clear();
        EXPECT_EQ(recorder.Printf("%s", text.c_str()), static_cast<int32_t>(length));
        ASSERT_EQ(recorder.printed.size(), 1u);
        EXPECT_EQ(recorder.printed[0], text);
    }
}

TEST(PrintInterface, FormattingFailureIsReported)
{
    Recorder recorder;
    // A wide character the C locale cannot convert: an encoding error.
    const wchar_t unconvertible[] = {static_cast<wchar_t>(0x00E9), 0};
    // When formatting fails, Printf returns -1 and Print is not called.
    EXPECT_EQ(recorder.Printf("%ls", unconvertible), -1);
    EXPECT_TRUE(recorder.printed.empty());
}

// Hands one va_list to two sinks without starting it again; the test requires VPrintf to leave the
// caller's list usable for the second call.
int32_t PrintToBoth(PrintInterface& first, PrintInterface& second, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int32_t a = first.VPrintf(format, arguments);
    const int32_t b = second.VPrintf(format, arguments);
    va_end(arguments);
    return a + b;
}

TEST(PrintInterface, OneArgumentListServesSeveralSinks)
{
    Recorder first;
    Recorder second;
    const std::string longText(2000, 'z');
    // Each sink prints 1+1+2+1+2000 = 2005 characters.
    EXPECT_EQ(PrintToBoth(first, second, "%s %d %s", "a", 42, longText.c_str()), 2 * 2005);
    EXPECT_EQ(first.printed, second.printed);
    EXPECT_EQ(first.printed.at(0).substr(0, 6), "a 42 z");
}

} // namespace
