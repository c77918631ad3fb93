/*
 * Tests how ComponentLogger routes Print by a level bit mask to the setup log, the engineering
 * log, the summary and the error text. It also checks that line ends become CRLF in the logs only,
 * that the setup log reaches a callback, and that the per-outcome counters become sentences and a
 * joined summary.
 */
#include "os_common/installer/componentLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Which of the four outputs a level is expected to reach.
struct Destinations {
    bool setup;
    bool engineering;
    bool summary;
    bool errors;
};

struct LevelCase {
    int level;
    Destinations expected;
};

// Lets gtest name each parameter as "level N" instead of printing the struct's bytes.
void PrintTo(const LevelCase& c, std::ostream* out)
{
    *out << "level " << c.level;
}


class ComponentLoggerLevels : public testing::TestWithParam<LevelCase> {};

TEST_P(ComponentLoggerLevels, ChoosesDestinations)
{
    const LevelCase& c = GetParam();
    ComponentLogger logger;
    logger.Print(c.level, "line %d of %s\n", 1, "x");
    const std::string line = "line 1 of x";
    // Searches without the line end, since the logs turn "\n" into "\r\n".
    auto has = [&](const std::string& text) { return text.find(line) != std::string::npos; };
    EXPECT_EQ(has(logger.GetSetupLogStream()->GetText()), c.expected.setup);
    EXPECT_EQ(has(logger.GetEngineeringLogStream()->GetText()), c.expected.engineering);
    EXPECT_EQ(has(logger.GetSummaryText()), c.expected.summary);
    EXPECT_EQ(has(logger.GetErrorText()), c.expected.errors);
}

// Bits read from the table: 1 setup, 2 engineering, 4 summary, 8 errors, so 3 reaches both logs
// and 9 = 8|1 reaches setup and errors; 16 reaches all but errors, and 31 reaches all four.
INSTANTIATE_TEST_SUITE_P(Table, ComponentLoggerLevels,
                         testing::Values(LevelCase{0, {false, false, false, false}},
                                         LevelCase{1, {true, false, false, false}},
                                         LevelCase{2, {false, true, false, false}},
                                         LevelCase{3, {true, true, false, false}},
                                         LevelCase{4, {false, false, true, false}},
                                         LevelCase{7, {true, true, true, false}},
                                         LevelCase{8, {false, false, false, true}},
                                         LevelCase{9, {true, false, false, true}},
                                         LevelCase{16, {true, true, true, false}},
                                         LevelCase{31, {true, true, true, true}}));

TEST(ComponentLogger, CollectorsGetTheTextUnchangedAndLogsLineEnds)
{
    ComponentLogger logger;
    logger.Print(7, "a\nb\n");
    // A null format adds nothing to any output.
    logger.Print(7, nullptr);
    EXPECT_EQ(logger.GetSummaryText(), "a\nb\n");
    // The summary keeps the text as printed while the engineering log writes "\r\n" for each "\n".
    EXPECT_EQ(logger.GetEngineeringLogStream()->GetText(), "a\r\nb\r\n");
}

// Global because SetFunction takes a plain function pointer; the test clears it before use.
std::vector<std::basic_string<WCHAR>> forwarded;
void Forward(const WCHAR* text)
{
    forwarded.push_back(text);
}

TEST(ComponentLogger, SetupLogReachesTheCallback)
{
    forwarded.clear();
    ComponentLogger logger;
    logger.GetSetupLogStream()->SetFunction(&Forward);
    logger.Print(1, "setup %s\n", "line");
    ASSERT_EQ(forwarded.size(), 1u);
    // The callback gets the line widened, with its CRLF ending.
    EXPECT_EQ(forwarded[0], PrintableInterface::Widen("setup line\r\n"));
    // Resetting the callback stops the logger from calling Forward once the test is over.
    logger.GetSetupLogStream()->SetFunction(nullptr);
}

TEST(ComponentLogger, LongTextsArePrintedWhole)
{
    ComponentLogger logger;
    // Checks that 3000 characters reach the summary whole.
    const std::string text(3000, 'z');
    logger.Print(4, "%s|", text.c_str());
    EXPECT_EQ(logger.GetSummaryText(), text + "|");
}

struct SentenceCase {
    int outcome;
    int count;
    std::string sentence;
};

TEST(ComponentLogger, OutcomeSentences)
{
    // Outcomes 0..6 each have a singular and a plural form; 7 and -1 are outside the table and
    // give an empty sentence even when counted.
    const SentenceCase cases[] = {
        {0, 1, "1 flash attempt failed"},
        {0, 2, "2 flash attempts failed"},
        {1, 1, "Vela Component opted to not flash 1 device"},
        {1, 3, "Vela Component opted to not flash 3 devices"},
        {2, 1, "User opted to not flash 1 device"},
        {2, 4, "User opted to not flash 4 devices"},
        {3, 1, "1 new FW image has been activated"},
        {3, 2, "2 new FW images have been activated"},
        {4, 1, "Reboot needed to activate 1 new FW image"},
        {4, 5, "Reboot needed to activate 5 new FW images"},
        {5, 1, "Power cycle needed to activate 1 new FW image"},
        {5, 2, "Power cycle needed to activate 2 new FW images"},
        {6, 1, "1 flash attempt failed due to user interrupt"},
        {6, 2, "2 flash attempts failed due to user interrupt"},
        {7, 1, ""},
        {-1, 1, ""},
    };
    for (const SentenceCase& c : cases) {
        ComponentLogger logger;
        // With a zero count every outcome gives an empty sentence.
        EXPECT_EQ(logger.GetOutcomeSentence(c.outcome), "");
        for (int i = 0; i < c.count; ++i) {
            logger.AddToCounter(c.outcome, 1);
        }
        EXPECT_EQ(logger.GetOutcomeSentence(c.outcome), c.sentence) << c.outcome << " x" << c.count;
    }
}

TEST(ComponentLogger, CountersAddTakeAndClear)
{
    ComponentLogger logger;
    EXPECT_EQ(logger.GetCounter(4), 0);
    // AddToCounter returns the new total: 0 + 2 = 2, then 3.
    EXPECT_EQ(logger.AddToCounter(4, 2), 2);
    EXPECT_EQ(logger.AddToCounter(4, 1), 3);
    // TakeCounter returns the count and zeroes that counter.
    EXPECT_EQ(logger.TakeCounter(4), 3);
    EXPECT_EQ(logger.GetCounter(4), 0);
    logger.AddToCounter(1, 1);
    logger.ClearCounters();
    EXPECT_EQ(logger.GetCounter(1), 0);
    EXPECT_EQ(logger.GetOutcomeSummary(), "");
}

TEST(ComponentLogger, SummaryJoinsNonEmptySentencesInKeyOrder)
{
    ComponentLogger logger;
    logger.AddToCounter(ComponentLogger::RebootNeeded, 1);
    logger.AddToCounter(ComponentLogger::ComponentSkipped, 3);
    // A zero count adds no sentence.
    logger.AddToCounter(ComponentLogger::Activated, 0);
    // Sentences follow the outcome keys' order, not the order the counters were added, joined by
    // "\n" with none at the end.
    EXPECT_EQ(logger.GetOutcomeSummary(),
              "Vela Component opted to not flash 3 devices\nReboot needed to activate 1 new FW image");
}

} // namespace
