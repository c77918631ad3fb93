// Finding a SEP again after its restart: the identity a SEP leaves before
// its flash and the ping by it, the mode-0xEF worker's match rules, and the
// SEP flash against simulated SEPs that come back under the same or a
// shifted SAS address, or not at all; the SEP flash of the SEPs below the
// CSMI host bus adapter with the SEP's own pause and resume, on the thread
// that asks for it and on download threads of its own.
#include "storage_library/operations/sepFlashWorkers.h"

#include "sepTree.h"

#include "sim/storage/firmware_image.h"
#include "storage_library/common/outputStream.h"
#include "storage_library/operations/writeFlashSEPFirmware.h"
#include "storage_library/sysmod/commandWatch.h"
#include "storage_library/sysmod/timedOutTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Operations::ModeEFSEPFlashThreadable;
using Operations::SEPIdentity;
using Operations::WriteFlashSEPFirmware;
using sep_test::Arguments;

constexpr uint8_t kBmicIdentify = 0x15;

// BMIC identify commands the simulated controller received since the mark.
size_t IdentifiesSince(size_t mark)
{
    size_t count = 0;
    const auto commands = sim::Machine::Current().Storage().Find("ctrl0")->Commands();
    for (size_t i = mark; i < commands.size(); ++i) {
        const auto& b = commands[i].bytes;
        count += b.size() >= 7 && b[0] == 0x26 && b[6] == kBmicIdentify ? 1 : 0;
    }
    return count;
}

// Sends WRITE BUFFER mode 0Fh to the simulated SEP now: it restarts.
void RestartSimSep(const std::string& id, uint64_t nowMs)
{
    std::array<uint8_t, 10> cdb{0x3B, 0x0F};
    sim::storage::ScsiExchange x;
    x.cdb = sim::wire::Bytes(cdb.data(), cdb.size());
    sim::Machine::Current().Storage().Find(id)->Scsi(x, nowMs);
    ASSERT_EQ(x.status, 0);
}

class SEPIdentityTest : public sep_test::SEPTree {};

TEST_F(SEPIdentityTest, BehindTheArrayControllerTheIdentifyRecordIsTheIdentity)
{
    const size_t mark = sep_test::Mark("ctrl0");
    const SEPIdentity identity(sep_);
    EXPECT_EQ(IdentifiesSince(mark), 1u);
    EXPECT_TRUE(identity.behindArrayController());
    const auto* node = sim::Machine::Current().Storage().Description().Find("ctrl0.sep0");
    char address[17];
    std::snprintf(address, sizeof(address), "%016llX", static_cast<unsigned long long>(node->wwn));
    EXPECT_EQ(identity.location().sasAddress, address);

    // Answers now; not while the SEP restarts; again once it is back.
    EXPECT_TRUE(identity.ping());
    RestartSimSep("ctrl0.sep0", NowMs());
    EXPECT_FALSE(identity.ping());
    clock_.clock().Advance(uint64_t{node->restartMs} * 1000000u);
    EXPECT_TRUE(identity.ping());
}

TEST_F(SEPIdentityTest, BehindAHostBusAdapterNothingIsRecordedAndThePingNeverAnswers)
{
    const size_t ctrlMark = sep_test::Mark("ctrl0");
    const size_t sepMark = sep_test::Mark("hba0.sep0");
    const SEPIdentity identity(hbaSep_);
    EXPECT_FALSE(identity.behindArrayController());
    EXPECT_TRUE(identity.location().sasAddress.empty());
    EXPECT_FALSE(identity.ping());
    EXPECT_EQ(sep_test::Mark("ctrl0"), ctrlMark);
    EXPECT_EQ(sep_test::Mark("hba0.sep0"), sepMark);
}

// An identify record with the given product, address and location.
struct Reply {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(ModeEFSEPFlashThreadable::IDENTIFY_REPLY_SIZE, 0);

    Reply& Product(const char* text)
    {
        std::memcpy(&bytes[0x14], text, std::min<size_t>(16, std::strlen(text)));
        return *this;
    }
    Reply& Address(uint64_t address)
    {
        for (int i = 0; i < 8; ++i) bytes[0x8E + i] = static_cast<unsigned char>(address >> (56 - 8 * i));
        return *this;
    }
    Reply& Place(const char* port, unsigned char box)
    {
        std::memcpy(&bytes[0x70], port, 2);
        bytes[0x72] = box;
        return *this;
    }
    Reply& ActivePath(unsigned index, const char* port, unsigned char box)
    {
        bytes[0x6C8] |= static_cast<unsigned char>(1u << index);
        bytes[0x6CA] = static_cast<unsigned char>(index);
        std::memcpy(&bytes[0x6CB + 2 * index], port, 2);
        bytes[0x6DB + index] = box;
        return *this;
    }
};

TEST(SEPLocationMatch, LocationRulesOfTheSearchAndOfThePing)
{
    Operations::SEPLocation recorded;
    recorded.sasAddress = "59E7A10011223340";
    recorded.port = "1E";
    recorded.boxNumber = 3;
    Operations::SEPLocation multiPath = recorded;
    multiPath.activePort = "2E";
    multiPath.activeBoxNumber = 4;
    Operations::SEPLocation noPort = recorded;
    noPort.port.clear();
    struct Case {
        const char* name;
        const Operations::SEPLocation* location;
        Reply reply;
        bool match;
    };
    const Case cases[] = {
        {"same port and box", &recorded, Reply().Place("1E", 3), true},
        {"other box", &recorded, Reply().Place("1E", 4), false},
        {"record names no port", &recorded, Reply().Place("??", 3), false},
        {"record names no box", &recorded, Reply().Place("1E", 0xFF), false},
        {"nothing recorded", &noPort, Reply().Place("1E", 3), false},
        {"active path", &multiPath, Reply().Place("1E", 3).ActivePath(1, "2E", 4), true},
        {"active path elsewhere", &multiPath, Reply().Place("1E", 3).ActivePath(1, "2E", 5), false},
        {"no valid active path", &multiPath, Reply().Place("1E", 3), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Operations::MatchesSEPLocation(*c.location, c.reply.bytes.data()), c.match) << c.name;
    }
}

// The worker's rules after a restart, over identities recorded by hand.
TEST(SEPRediscoverMatch, AddressProductAndShiftRules)
{
    struct Case {
        const char* name;
        const char* key;
        float revision;
        Reply candidate;
        bool match;
    };
    const uint64_t stored = 0x59E7A100112233F9ull;
    const Case cases[] = {
        {"same address, other place", "VSEP12 SEP      ", 0.0f, Reply().Address(stored).Place("2E", 9), true},
        {"other address", "VSEP12 SEP      ", 0.0f, Reply().Address(stored + 1).Product("VSEP12 SEP"), false},
        {"product-id match", "VFR16 FRAMEMOD  ", 0.0f, Reply().Address(1).Product("VFR16 FRAMEMOD  "), true},
        {"shift up, wrapping", "VEN12 LFF       ", 1.42f, Reply().Address(0x59E7A10011223301ull), true},
        {"shift up, carry not taken", "VEN12 LFF       ", 1.42f, Reply().Address(0x59E7A10011223401ull), false},
        {"shift down above 1.42", "VEN12 LFF       ", 1.43f, Reply().Address(0x59E7A100112233F1ull), true},
        {"shift without a revision", "VEN12 LFF       ", 0.0f, Reply().Address(0x59E7A10011223301ull), false},
        {"location with the product", "VSEP12 SEP      ", 0.0f,
         Reply().Address(5).Product("VSEP12 SEP      ").Place("1E", 3), true},
        {"location without the product", "VSEP12 SEP      ", 0.0f, Reply().Address(5).Product("OTHER").Place("1E", 3),
         false},
    };
    for (const Case& c : cases) {
        Operations::SEPLocation location;
        location.sasAddress = "59E7A100112233F9";
        location.port = "1E";
        location.boxNumber = 3;
        EXPECT_EQ(ModeEFSEPFlashThreadable::matchesCandidateFor(location, c.key, c.revision, c.candidate.bytes.data()),
                  c.match)
            << c.name;
    }
}

// The single-SEP flash with its restart, on machines whose SEP comes back
// under the same or a shifted address, later, or not within the wait.
struct RestartCase {
    const char* name;
    nlohmann::json sep;      // fields of ctrl0's SEP
    const char* productId;   // the library SEP's
    const char* revision;
    bool located;            // the controller names the SEP's port and box
    bool found;
};

// A controller without port names: its identify records place no SEP, so
// only the address rules can find one again.
nlohmann::json Located(bool located)
{
    return located ? nlohmann::json::object() : nlohmann::json{{"ports", nlohmann::json::array()}};
}

class SEPRestart : public sep_test::SEPTree, public ::testing::WithParamInterface<RestartCase> {
protected:
    SEPRestart() : SEPTree(sep_test::WithControllerSep(GetParam().sep, Located(GetParam().located)))
    {
        sep_->setAttribute(Core::AttributePair(ATTR_NAME_PRODUCT_ID, GetParam().productId));
        sep_->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_REVISION, GetParam().revision));
    }
};

TEST_P(SEPRestart, SingleSepIsFoundAgainOrReportedAsLost)
{
    const auto image = sim::storage::BuildImage("VSEP12", "2.20", std::vector<uint8_t>(5000, 0x11));
    const size_t mark = sep_test::Mark("ctrl0.sep0");
    clock_.clock().ClearSleeps();
    const Core::OperationReturn result = Perform(new WriteFlashSEPFirmware(), sep_, Buffer(image));
    EXPECT_EQ(sep_test::WriteBufferModesSince("ctrl0.sep0", mark), (std::vector<uint8_t>{0x0E, 0x0E, 0x0F}));
    EXPECT_EQ(sep_test::SimSep("ctrl0.sep0").FirmwareState().running, "2.20");
    if (GetParam().found) {
        EXPECT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_UNIQUE_ID), sep_->getAttributeString(ATTR_NAME_UNIQUE_ID));
    } else {
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_FAILURE);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_OPERATION_FAILURE_REASON),
                  ATTR_VALUE_OPERATION_FAILURE_REASON_SEP_NOT_RECOVERED);
        // Pinged every 15 seconds for a minute.
        std::vector<uint32_t> pings;
        for (const uint32_t sleep : Sleeps()) {
            if (sleep == WriteFlashSEPFirmware::PING_INTERVAL_MS) pings.push_back(sleep);
        }
        EXPECT_EQ(pings.size(), 4u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Machines, SEPRestart,
    ::testing::Values(
        RestartCase{"same address after 30 s", {{"restart_ms", 30000}}, "VSEP12 SEP      ", "2.10", false, true},
        RestartCase{"same address at once", {{"restart_ms", 0}}, "VSEP12 SEP      ", "2.10", false, true},
        RestartCase{"gone for 90 s", {{"restart_ms", 90000}}, "VSEP12 SEP      ", "2.10", true, false},
        RestartCase{"shifted up, revision 1.40",
                    {{"product", "VEN12 LFF"}, {"restart_address_shift", 8}, {"firmware", {{"running", "1.40"}}}},
                    "VEN12 LFF       ", "1.40", false, true},
        RestartCase{"shifted down, revision 1.50",
                    {{"product", "VEN12 LFF"}, {"restart_address_shift", -8}, {"firmware", {{"running", "1.50"}}}},
                    "VEN12 LFF       ", "1.50", false, true},
        RestartCase{"shifted the other way",
                    {{"product", "VEN12 LFF"}, {"restart_address_shift", 8}, {"firmware", {{"running", "1.50"}}}},
                    "VEN12 LFF       ", "1.50", false, false},
        RestartCase{"shifted, product without the rule", {{"restart_address_shift", 8}}, "VSEP12 SEP      ", "2.10",
                    false, false},
        RestartCase{"shifted, found at its place", {{"restart_address_shift", 8}}, "VSEP12 SEP      ", "2.10", true,
                    true}),
    [](const ::testing::TestParamInfo<RestartCase>& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// The SEPs below the CSMI host bus adapter: no controller to pause, the
// SEP's own activity paused and resumed through CSMI around its download.
class SEPFlashBehindHba : public sep_test::SEPTree {
protected:
    // CSMI pause (37) and resume (38) the SEP received, and its downloads.
    static std::vector<std::pair<std::string, uint8_t>> SepCommandsSince(size_t mark)
    {
        return sep_test::CommandsSince("hba0.sep0", mark, {37, 38, 0x3B});
    }
};

TEST_F(SEPFlashBehindHba, SerialAndParallelPauseTheSepAroundItsDownload)
{
    const std::pair<std::string, uint8_t> pause{"csmi", 37};
    const std::pair<std::string, uint8_t> resume{"csmi", 38};
    const std::pair<std::string, uint8_t> download{"scsi", 0x3B};
    for (const char* type : {ATTR_VALUE_FLASH_TYPE_SERIAL, ATTR_VALUE_FLASH_TYPE_PARALLEL}) {
        const auto image = sim::storage::BuildImage("VSEP12", "2.40", std::vector<uint8_t>(3000, 0x22));
        const size_t mark = sep_test::Mark("hba0.sep0");
        const size_t hbaMark = sep_test::Mark("hba0");
        Arguments arguments = Buffer(image);
        arguments.push_back({ATTR_NAME_UNIQUE_ID, hbaSep_->getAttributeString(ATTR_NAME_UNIQUE_ID)});
        arguments.push_back({ATTR_NAME_FLASH_TYPE, type});
        arguments.push_back({ATTR_NAME_RESET_SEP, ATTR_VALUE_RESET_SEP_FALSE});
        const Core::OperationReturn result = Perform(new WriteFlashSEPFirmware(), hba_, arguments);
        EXPECT_TRUE(result.isSuccess()) << type << ": " << result.getAttributeString(ATTR_NAME_STATUS);
        EXPECT_EQ(SepCommandsSince(mark), (std::vector<std::pair<std::string, uint8_t>>{pause, download, resume}))
            << type;
        // The adapter carried them; both run again afterwards.
        EXPECT_EQ(sep_test::CommandsSince("hba0", hbaMark, {37, 38}),
                  (std::vector<std::pair<std::string, uint8_t>>{pause, resume}))
            << type;
        EXPECT_FALSE(sep_test::SimSep("hba0.sep0").Activity().paused.load()) << type;
        EXPECT_FALSE(sim::Machine::Current().Storage().Find("hba0")->Activity().paused.load()) << type;
        ASSERT_TRUE(sep_test::SimSep("hba0.sep0").FirmwareState().staged) << type;
        EXPECT_EQ(sep_test::SimSep("hba0.sep0").FirmwareState().staged->version, "2.40") << type;
    }
}

// Writes down the time-out of each command it is told of, and on which
// thread it was sent.
class ThreadsWatch : public Core::SysMod::CommandWatch {
public:
    void CommandBegan(double seconds) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        began.push_back(seconds);
        otherThread = otherThread || std::this_thread::get_id() != starter;
    }
    void CommandEnded() override
    {
        const std::lock_guard<std::mutex> guard(lock);
        ++ended;
    }

    std::mutex lock;
    const std::thread::id starter = std::this_thread::get_id();
    std::vector<double> began;
    size_t ended = 0;
    bool otherThread = false;
};

// The SEP's first CSMI request (its pause) is answered an hour late, past
// the request's time-out, on a thread whose commands are a flash's own and
// watched: each download thread sends its commands as its starter does, so
// the serial and the parallel flash alike still write the image between
// the pause and the resume, and the starter's watch is told of every one,
// on the download thread too.
TEST_F(SEPFlashBehindHba, ALateAnswerStopsNoFlashOnAnyThread)
{
    const std::pair<std::string, uint8_t> pause{"csmi", 37};
    const std::pair<std::string, uint8_t> resume{"csmi", 38};
    const std::pair<std::string, uint8_t> download{"scsi", 0x3B};
    for (const char* type : {ATTR_VALUE_FLASH_TYPE_SERIAL, ATTR_VALUE_FLASH_TYPE_PARALLEL}) {
        SCOPED_TRACE(type);
        sim::storage::Fault late;
        late.device = "hba0";
        late.signature = "CSMISAS";
        late.delayMs = 3600000;
        sim::Machine::Current().Storage().Faults().Add(late);
        const auto image = sim::storage::BuildImage("VSEP12", "2.40", std::vector<uint8_t>(3000, 0x22));
        const size_t mark = sep_test::Mark("hba0.sep0");
        Arguments arguments = Buffer(image);
        arguments.push_back({ATTR_NAME_UNIQUE_ID, hbaSep_->getAttributeString(ATTR_NAME_UNIQUE_ID)});
        arguments.push_back({ATTR_NAME_FLASH_TYPE, type});
        arguments.push_back({ATTR_NAME_RESET_SEP, ATTR_VALUE_RESET_SEP_FALSE});
        ThreadsWatch watch;
        Core::SysMod::BeginCommandPass();
        Core::OperationReturn result;
        {
            const Core::SysMod::CommandWatch::Installed watching(&watch);
            const bool previous = Core::SysMod::MarkFlashCommands(true);
            result = Perform(new WriteFlashSEPFirmware(), hba_, arguments);
            Core::SysMod::MarkFlashCommands(previous);
        }
        Core::SysMod::BeginCommandPass();
        EXPECT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);
        EXPECT_EQ(SepCommandsSince(mark), (std::vector<std::pair<std::string, uint8_t>>{pause, download, resume}));
        ASSERT_TRUE(sep_test::SimSep("hba0.sep0").FirmwareState().staged);
        EXPECT_EQ(sep_test::SimSep("hba0.sep0").FirmwareState().staged->version, "2.40");
        // Pause, WRITE BUFFER and resume: CSMI requests of 60 s each, each
        // sent through an open of the adapter's node, a wait of the class
        // driver's 60 s.
        EXPECT_EQ(watch.began, std::vector<double>(6, 60.0));
        EXPECT_EQ(watch.ended, 6u);
        EXPECT_EQ(watch.otherThread, std::string(type) == ATTR_VALUE_FLASH_TYPE_PARALLEL);
    }
}

TEST_F(SEPFlashBehindHba, RestartedSepRunsTheImageAndIsNotLookedFor)
{
    auto trace = Common::shared_ptr<Common::OutputStreamToString>(new Common::OutputStreamToString());
    Common::Trace().addStream(Common::TRACE_FLASH, trace);
    const auto image = sim::storage::BuildImage("VSEP12", "2.50", std::vector<uint8_t>(3000, 0x22));
    const size_t mark = sep_test::Mark("hba0.sep0");
    const size_t ctrlMark = sep_test::Mark("ctrl0");
    Arguments arguments = Buffer(image);
    arguments.push_back({ATTR_NAME_PRODUCT_ID, "VSEP12 SEP      "});
    arguments.push_back({ATTR_NAME_RESET_SEP, ATTR_VALUE_RESET_SEP_TRUE});
    const Core::OperationReturn result = Perform(new WriteFlashSEPFirmware(), hba_, arguments);
    EXPECT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);
    EXPECT_EQ(sep_test::WriteBufferModesSince("hba0.sep0", mark), (std::vector<uint8_t>{0x0E, 0x0F}));
    EXPECT_EQ(sep_test::SimSep("hba0.sep0").FirmwareState().running, "2.50");
    EXPECT_EQ(sep_test::SimSep("hba0.sep0").Restarts(), 1u);
    EXPECT_EQ(sep_test::Mark("ctrl0"), ctrlMark);
    EXPECT_EQ(trace->text().find("Discovering SEP after reset"), std::string::npos);
}

} // namespace
