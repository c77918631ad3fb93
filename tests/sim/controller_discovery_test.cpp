// What a simulated array controller tells the discovery that finds it: the
// slot and feature-page offer in its identify reply, the feature pages, and
// the state its description gives, loaded strictly and saved back.
#include "storageRequests.h"

#include "sim/storage/storage_machine.h"

namespace simtest {
namespace {

using ControllerDiscovery = MachineTest;

nlohmann::json Controller(nlohmann::json fields)
{
    fields["id"] = "ctrl0";
    return {{"storage", {{"adapters", nlohmann::json::array({fields})}}}};
}

Ciss Send(const std::vector<uint8_t>& cdb, size_t length)
{
    Device controller(kControllerPath);
    Ciss request(ControllerLun(), cdb, 1, length);
    EXPECT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, request.buffer), 0u);
    return request;
}

TEST_F(ControllerDiscovery, IdentifyNamesTheSlotAndOffersFeaturePagesOnlyWhenKept)
{
    const struct {
        nlohmann::json fields;
        uint16_t slot16;
        uint8_t slot8;
        bool offered;
    } cases[] = {
        {nlohmann::json::object(), 0xFFFF, 0xFF, false},
        {{{"slot", 7}, {"feature_pages", true}}, 7, 7, true},
        {{{"slot", 300}}, 300, 0xFF, false},
    };
    for (const auto& c : cases) {
        UseOverlay(Controller(c.fields));
        const Ciss identify = Send(BmicRead(0x11, 1024), 1024);
        const uint8_t* r = identify.Data();
        EXPECT_EQ(r[453] | (r[454] << 8), c.slot16) << c.fields.dump();
        EXPECT_EQ(r[189], c.slot8) << c.fields.dump();
        EXPECT_EQ((r[271] & 0x80) != 0, c.offered) << c.fields.dump();

        const Ciss pages = Send(BmicRead(0x61, 512, 0xFFFF0000u), 512);
        // The pages are kept under their own target only.
        EXPECT_EQ(Send(BmicRead(0x61, 512), 512).Status(), 2) << c.fields.dump();
        if (c.offered) {
            EXPECT_EQ(pages.Status(), 0) << c.fields.dump();
            const uint8_t* p = pages.Data();
            // The RAID support page, then the two pages of the controller's information.
            EXPECT_EQ(p[2] | (p[3] << 8), 36);
            EXPECT_EQ(p[4], 2);  // page
            EXPECT_EQ(p[5], 1);  // sub-page
            EXPECT_EQ(p[6], 12); // data length
            EXPECT_EQ(p[13] & 0x04, 0x04); // triple mirrors: bit 10 of the word at page + 8
            EXPECT_EQ(p[12] & 0x08, 0);    // RAID 5 not offered
        } else {
            EXPECT_EQ(pages.Status(), 2) << c.fields.dump();
            EXPECT_EQ(pages.SenseKey(), 0x05) << c.fields.dump();
        }
    }
}

TEST_F(ControllerDiscovery, StateLoadsStrictlyAndIsSavedBack)
{
    try {
        sim::Machine machine(Controller({{"model", "Tarvik72"}, {"kind", "array_controller"}, {"state", "broken"}}));
        ADD_FAILURE() << "loaded";
    } catch (const sim::MachineError& error) {
        EXPECT_STREQ(error.what(), "storage/adapters/0/state: expected ok, failed, offline or poweroff");
    }

    UseOverlay(Controller({{"state", "failed"}, {"lockup_code", 0xAB}, {"slot", 4}, {"feature_pages", true}}));
    const nlohmann::json saved = sim::Machine::Current().Save();
    const nlohmann::json& ctrl = saved["storage"]["adapters"][0];
    EXPECT_EQ(ctrl["state"], "failed");
    EXPECT_EQ(ctrl["lockup_code"], 0xAB);
    EXPECT_EQ(ctrl["slot"], 4);
    EXPECT_EQ(ctrl["feature_pages"], true);
    sim::Machine::Use(saved);
    EXPECT_EQ(sim::Machine::Current().Save(), saved);

    // Defaults are not written.
    sim::Machine::UseDefault();
    const nlohmann::json plain = sim::Machine::Current().Save()["storage"]["adapters"][0];
    for (const char* key : {"state", "lockup_code", "slot", "feature_pages"}) {
        EXPECT_FALSE(plain.contains(key)) << key;
    }
}

} // namespace
} // namespace simtest
