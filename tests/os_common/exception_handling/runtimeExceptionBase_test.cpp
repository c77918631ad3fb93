/*
 * Tests RuntimeExceptionBase: how a file and line become the location text, how streamed detail is
 * joined to the message, and how what() differs between an original exception and a copy of it.
 * Further tests cover wrapping another exception, keeping the code through copies, recomputing the
 * text on assignment, and widening bytes to WCHAR. Exceptions are built directly or through the
 * library's declaration and throw macros, and the tests check their exact text.
 */
#include "os_common/exception_handling/runtimeExceptionBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <stdexcept>

namespace {

// Declares the test exception types through the library macros; SampleException carries a fixed
// message, and the wrapping types are built from another exception in the tests below.
VELA_EXCEPTION_CLASS(SampleException, RuntimeExceptionBase, "Failed to join thread");
VELA_WRAPPING_EXCEPTION_CLASS(WrappingException, RuntimeExceptionBase, "Error accessing task queue");
VELA_WRAPPED_EXCEPTION_CLASS(WrappedOnlyException, RuntimeExceptionBase);

// Sets a non-zero code so the copy test can check that the code survives copy construction.
class StatusException : public RuntimeExceptionBase {
public:
    StatusException(const std::string& file, int line, int code) : RuntimeExceptionBase("status", file, line)
    {
        SetCode(code);
    }
};

// One row of the location table: file and line as inputs, then the expected GetLocation() and
// ToString() results.
struct LocationCase {
    const char* file;
    int line;
    const char* location;
    const char* text;
};

class ExceptionLocation : public ::testing::TestWithParam<LocationCase> {};

// Without any streamed detail, what() and GetMessageText() stay the bare message whatever the
// location, and the code defaults to 0.
TEST_P(ExceptionLocation, LocationAndToString)
{
    const LocationCase& c = GetParam();
    RuntimeExceptionBase e("msg", c.file, c.line);
    EXPECT_EQ(e.GetLocation(), c.location);
    EXPECT_EQ(e.ToString(), c.text);
    EXPECT_EQ(e.GetMessageText(), "msg");
    EXPECT_STREQ(e.what(), "msg");
    EXPECT_EQ(e.GetCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExceptionLocation,
                         ::testing::Values(LocationCase{"", 5, "5", "5: msg"},
                                           LocationCase{"a.cpp", -1, "a.cpp:", "a.cpp:: msg"},
                                           LocationCase{"", -1, "", "msg"},
                                           LocationCase{"a.cpp", 12, "a.cpp:12", "a.cpp:12: msg"},
                                           LocationCase{"a.cpp", 0, "a.cpp:0", "a.cpp:0: msg"}));

// Streamed detail joins the message after a newline and tab. The original's what() then carries
// the location, but a thrown copy's what() does not, though ToString() and GetLine() still give
// it.
TEST(RuntimeExceptionBase, DetailBuildersAndThrownCopy)
{
    SampleException e("f.cpp", 9);
    e << "a" << 7u;
    EXPECT_EQ(e.GetDetail(), "a7");
    EXPECT_STREQ(e.what(), "f.cpp:9: Failed to join thread\n\ta7");
    EXPECT_EQ(e.ToString(), "f.cpp:9: Failed to join thread\n\ta7");
    EXPECT_EQ(e.GetMessageText(), "Failed to join thread\n\ta7");
    try {
        throw SampleException(e);
    } catch (const RuntimeExceptionBase& thrown) {
        EXPECT_STREQ(thrown.what(), "Failed to join thread\n\ta7");
        EXPECT_EQ(thrown.ToString(), "f.cpp:9: Failed to join thread\n\ta7");
        EXPECT_EQ(thrown.GetLine(), 9);
    }
}

TEST(RuntimeExceptionBase, RaiseMacrosThrowCopiesWithoutLocation)
{
    try {
        // The macro records this source file and a positive line, while what() on the caught copy
        // leaves the location out.
        VELA_THROW_DETAIL(SampleException, "Exit with exit code " << 87u);
        FAIL();
    } catch (const SampleException& e) {
        EXPECT_STREQ(e.what(), "Failed to join thread\n\tExit with exit code 87");
        EXPECT_NE(e.GetFile().find("runtimeExceptionBase_test.cpp"), std::string::npos);
        EXPECT_GT(e.GetLine(), 0);
        EXPECT_EQ(e.ToString(), e.GetLocation() + ": Failed to join thread\n\tExit with exit code 87");
    }
    try {
        // With no detail streamed, what() is the message alone, with no newline-tab suffix.
        VELA_THROW(SampleException);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to join thread");
    }
}

// Each case gets a fresh exception, so hex and showbase flags set in one case cannot reach the
// next.
TEST(RuntimeExceptionBase, NumberRenderings)
{
    struct Case {
        std::function<void(RuntimeExceptionBase&)> append;
        const char* detail;
    };
    const Case cases[] = {
        {[](RuntimeExceptionBase& e) { e << -5; }, "-5"},
        {[](RuntimeExceptionBase& e) { e << std::string("ab") << "c"; }, "abc"},
        {[](RuntimeExceptionBase& e) { e << 4000000000u; }, "4000000000"},
        {[](RuntimeExceptionBase& e) { e << static_cast<DWORD>(5); }, "5"},
        {[](RuntimeExceptionBase& e) { e << 18446744073709551615ull; }, "18446744073709551615"},
        {[](RuntimeExceptionBase& e) { e << std::hex << std::showbase << 26; }, "0x1a"},
        {[](RuntimeExceptionBase& e) { e << std::hex << 255u << std::dec << " " << 10; }, "ff 10"},
        {[](RuntimeExceptionBase& e) { e << static_cast<const char*>(nullptr) << "b"; }, "b"},
    };
    for (const Case& c : cases) {
        RuntimeExceptionBase e("m", "", -1);
        c.append(e);
        EXPECT_STREQ(e.GetDetail().c_str(), c.detail);
    }
    RuntimeExceptionBase e("m", "", -1);
    int local = 0;
    // Pointer text depends on the address, so only a non-empty result is checked.
    e << static_cast<const void*>(&local);
    EXPECT_FALSE(e.GetDetail().empty());
}

// The hex flag set on first does not change how second formats 26, so each exception has its own
// stream state.
TEST(RuntimeExceptionBase, FormatFlagsArePerException)
{
    RuntimeExceptionBase first("m", "", -1);
    first << std::hex << 26;
    RuntimeExceptionBase second("m", "", -1);
    second << 26;
    EXPECT_EQ(first.GetDetail(), "1a");
    EXPECT_EQ(second.GetDetail(), "26");
}

TEST(RuntimeExceptionBase, WrapsStandardAndOwnExceptions)
{
    const std::runtime_error inner("disk gone");
    WrappingException wrapped(inner);
    // Wrapping a std::exception takes its what() as the message and sets no location: line -1, an
    // empty location, and ToString() equal to the message.
    EXPECT_EQ(wrapped.GetMessage(), "disk gone");
    EXPECT_EQ(wrapped.GetLine(), -1);
    EXPECT_EQ(wrapped.GetLocation(), "");
    EXPECT_EQ(wrapped.ToString(), "disk gone");
    EXPECT_STREQ(wrapped.what(), "disk gone");

    SampleException own("f.cpp", 3);
    own << "detail";
    WrappedOnlyException outer(own);
    // The original with detail has a what() that includes the location, so the wrapper's message
    // does too. Wrapping a copy gives the location-free text, and the wrapper's own detail stays
    // empty.
    EXPECT_EQ(outer.GetMessage(), "f.cpp:3: Failed to join thread\n\tdetail");
    const SampleException copy(own);
    WrappedOnlyException fromCopy(copy);
    EXPECT_EQ(fromCopy.GetMessage(), "Failed to join thread\n\tdetail");
    EXPECT_EQ(fromCopy.GetDetail(), "");
}

TEST(RuntimeExceptionBase, CopiesKeepCodeAndAssignmentRecomputesText)
{
    StatusException status("f", 1, 106);
    status << "why";
    StatusException copy(status);
    EXPECT_EQ(copy.GetCode(), 106);
    EXPECT_STREQ(copy.what(), "status\n\twhy");

    SampleException target("g", 2);
    SampleException source("h", 3);
    source << "x";
    // Assignment takes the source's file and rebuilds what() in the copy form, without the
    // location.
    target = source;
    EXPECT_EQ(target.GetFile(), "h");
    EXPECT_STREQ(target.what(), "Failed to join thread\n\tx");
}

TEST(PrintableInterface, WidensEachByteAsSigned)
{
    // Each byte is widened as a signed char: 0xE9 becomes -23, so 0xFFE9, and 0x80 becomes 0xFF80,
    // while ASCII bytes keep their value.
    RuntimeExceptionBase e(std::string("A\xE9\x7F\x80"), "", -1);
    const WideString wide = e.ToWideString();
    ASSERT_EQ(wide.size(), 4u);
    EXPECT_EQ(wide[0], static_cast<WCHAR>(0x0041));
    EXPECT_EQ(wide[1], static_cast<WCHAR>(0xFFE9));
    EXPECT_EQ(wide[2], static_cast<WCHAR>(0x007F));
    EXPECT_EQ(wide[3], static_cast<WCHAR>(0xFF80));
    EXPECT_EQ(PrintableInterface::Widen(""), WideString());
}

} // namespace
