// The summary fitted into the host's buffer: the device lines as many as fit,
// whole, with the count of those left out; the outcome always at the end.
#include "os_common/installer/summaryFitting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The input lines end in LF; FitSummary is expected to turn each LF into CR LF in its result.
const char* const kFirst = "Drive 1I:1:1 (Vela Array Tarvik 72 Controller in Slot 3) could not be read; see the "
                           "engineering log\n";
const char* const kSecond = "Drive 1I:1:2 (Vela Array Tarvik 72 Controller in Slot 3) could not be read; see the "
                            "engineering log\n";
const char* const kThird = "Drive 2I:2:1 (Vela Array Tarvik 72 Controller in Slot 3) could not be read; see the "
                           "engineering log\n";
// A list paragraph naming three devices, so leaving it out adds three to the count.
const char* const kList = "The following 3 device(s) will not be updated\n * A\n * B\n * C\nReason:\nbecause\n";
const char* const kOutcome = "Flash failed\nUpdate not attempted.\n";

// The same texts as the host receives them (101, 101, 101 and 37 units).
const std::string kFirstHost = "Drive 1I:1:1 (Vela Array Tarvik 72 Controller in Slot 3) could not be read; see the "
                               "engineering log\r\n";
const std::string kSecondHost = "Drive 1I:1:2 (Vela Array Tarvik 72 Controller in Slot 3) could not be read; see "
                                "the engineering log\r\n";
const std::string kThirdHost = "Drive 2I:2:1 (Vela Array Tarvik 72 Controller in Slot 3) could not be read; see the "
                               "engineering log\r\n";
const std::string kOutcomeHost = "Flash failed\r\nUpdate not attempted.\r\n";

TEST(SummaryFitting, DeviceLinesFitWholeOrAreCountedAndTheOutcomeEndsTheText)
{
    const std::vector<std::string> three = {kFirst, kSecond, kThird};
    // Worked sizes: 3 × 101 + 37 = 340 fits the whole text exactly. The count line "1 more device
    // …\r\n" is 47 units, so 2 × 101 + 47 + 37 = 286 is the least that keeps two lines. At 285
    // only one line fits, giving 101 + 49 + 37 = 187. The list case also gives 187, within 220.
    // With capacity 9 only the first 9 units of the outcome survive, and 0 gives nothing.
    const struct Case {
        const char* name;
        std::vector<std::string> lines;
        size_t capacity; // units of text; the host's buffer holds a terminator after them
        std::string expected;
    } cases[] = {
        {"fits whole, filling the buffer", three, 340, kFirstHost + kSecondHost + kThirdHost + kOutcomeHost},
        {"a unit short of the whole text", three, 339,
         kFirstHost + kSecondHost + "1 more device is named in the engineering log\r\n" + kOutcomeHost},
        {"one line too many, the count filling the buffer", three, 286,
         kFirstHost + kSecondHost + "1 more device is named in the engineering log\r\n" + kOutcomeHost},
        {"a unit short of that: two lines left out", three, 285,
         kFirstHost + "2 more devices are named in the engineering log\r\n" + kOutcomeHost},
        {"a list left out counts each of its devices", {kFirst, kList}, 220,
         kFirstHost + "3 more devices are named in the engineering log\r\n" + kOutcomeHost},
        {"room for the outcome only", three, 37, kOutcomeHost},
        {"no device lines", {}, 37, kOutcomeHost},
        {"a buffer too small even for the outcome", three, 9, "Flash fai"},
        {"no buffer", three, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case shares the same outcome text, which is always placed last.
        const std::string text = VelaComponent::FitSummary(c.lines, kOutcome, c.capacity);
        EXPECT_EQ(text, c.expected);
        // The result never exceeds the capacity, which leaves the terminator's slot free.
        EXPECT_LE(text.size(), c.capacity);
    }
}

} // namespace
