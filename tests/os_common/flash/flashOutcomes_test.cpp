/*
 * Checks that each flash outcome exception reports a fixed code and message, and whether it counts
 * as a success and as a deferred success. A table of cases is thrown and caught through the common
 * base `FlashException`, so every row goes through the same checks. A second test checks two
 * things: detail streamed into an exception follows its fixed message and survives a copy, and the
 * location shows in `ToString` but not in `what()`.
 */
#include "os_common/flash/flashOutcomes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Outcomes = VelaComponent::FlashTaskOutcomes;

// One table row: `raise` must throw, and the caught exception must report `code`, `message` and
// both category flags as given.
struct OutcomeCase {
    const char* name;
    std::function<void()> raise;
    int code;
    std::string message;
    bool success;
    bool deferred;
};

// Lets gtest print a failing row by its name alone, not by the bytes of the `std::function`.
void PrintTo(const OutcomeCase& c, std::ostream* out)
{
    *out << c.name;
}


class FlashOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(FlashOutcome, CodeMessageAndCategory)
{
    const OutcomeCase& c = GetParam();
    try {
        c.raise();
        // Reached only when `raise` returns normally; a throw not derived from `FlashException`
        // escapes the catch and gtest fails the test on it.
        FAIL() << "nothing raised";
    } catch (const Outcomes::FlashException& e) {
        EXPECT_EQ(e.GetCode(), c.code);
        EXPECT_EQ(e.GetMessage(), c.message);
        // Category comes from the dynamic type: `Deferred` (code 21) passes both casts, while
        // `Immediate` (code 20) passes only the success cast.
        EXPECT_EQ(dynamic_cast<const Outcomes::FlashSuccessException*>(&e) != nullptr, c.success);
        EXPECT_EQ(dynamic_cast<const Outcomes::FlashDeferredGenericSuccessException*>(&e) != nullptr, c.deferred);
        // The report text never holds the location.
        EXPECT_EQ(std::string(e.what()).find("flashOutcomes"), std::string::npos);
        // `__FILE__` is the very location the rows pass in, so neither the file's base name nor
        // its full path may reach the report text.
        EXPECT_EQ(std::string(e.what()).find(__FILE__), std::string::npos);
    }
}

// The last argument names each instance after the row's `name`, so names must be unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, FlashOutcome,
    testing::Values(
        OutcomeCase{"Base", [] { throw Outcomes::FlashException("any"); }, 0, "any", false, false},
        OutcomeCase{"Immediate", [] { throw Outcomes::ImmediateFlashSuccessException(__FILE__, __LINE__); }, 20,
                    "NDU flashing completed successfully", true, false},
        OutcomeCase{"DeferredGeneric",
                    [] { throw Outcomes::FlashDeferredGenericSuccessException("staged", __FILE__, __LINE__); }, 21,
                    "staged", true, true},
        OutcomeCase{"Deferred", [] { throw Outcomes::DeferredFlashSuccessException(__FILE__, __LINE__); }, 21,
                    "Deferred flashes will be performed on next system reboot", true, true},
        OutcomeCase{"PowerCycle", [] { throw Outcomes::DeferredFlashSuccessPowerCycleException(__FILE__); }, 21,
                    "Deferred flashes will be performed on next system power cycle", true, true},
        OutcomeCase{"WithLog", [] { throw Outcomes::DeferredFlashSuccessWithLogException(__FILE__, __LINE__); }, 101,
                    "Deferred flashes will be performed on next system reboot", true, true},
        OutcomeCase{"Interrupted", [] { throw Outcomes::FlashingInterruptException(__FILE__); }, 102,
                    "Flashing interrupted", false, false},
        OutcomeCase{"NotAllowed", [] { throw Outcomes::FlashNotAllowedException(__FILE__, __LINE__); }, 103,
                    "Cancelled queued flashes, if any", false, false},
        OutcomeCase{"Failed", [] { throw Outcomes::FlashFailedException(__FILE__, __LINE__); }, 107, "Flash failed",
                    false, false},
        OutcomeCase{"FailedWithMessage", [] { throw Outcomes::FlashFailedException("Bad image", __FILE__, __LINE__); },
                    107, "Bad image", false, false},
        OutcomeCase{"Command", [] { throw Outcomes::CommandFailureException(__FILE__, __LINE__); }, 130,
                    "Command failed", false, false},
        OutcomeCase{"CommandWithMessage", [] { throw Outcomes::CommandFailureException(std::string("Pause failed")); },
                    130, "Pause failed", false, false},
        OutcomeCase{"Unexpected", [] { throw Outcomes::UnexpectedErrorException(__FILE__, __LINE__); }, 140,
                    "Unexpected error", false, false},
        OutcomeCase{"Internal", [] { throw Outcomes::InternalErrorException(__FILE__, __LINE__); }, 150,
                    "Internal error", false, false}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST(FlashOutcome, DetailFollowsFixedMessageAndSurvivesCopy)
{
    Outcomes::InternalErrorException raised(__FILE__, __LINE__);
    // Streams detail into the exception before it is thrown as a copy.
    raised << "Flash did not report any status";
    try {
        throw Outcomes::InternalErrorException(raised);
    } catch (const Outcomes::FlashException& e) {
        // Fixed text, then newline and tab, then the streamed detail.
        EXPECT_EQ(std::string(e.what()), "Internal error\n\tFlash did not report any status");
        EXPECT_EQ(e.GetCode(), 150);
        // `ToString`, unlike `what()`, keeps the location given at construction.
        EXPECT_NE(e.ToString().find(__FILE__), std::string::npos);
    }
}

} // namespace
