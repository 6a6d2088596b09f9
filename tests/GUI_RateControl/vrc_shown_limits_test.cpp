// The variable-rate rows whose limits are given in the shown unit (page 1's
// WIDTH, page 3's air alarms, page 6's liquid alarms): a value set at one
// unit system's limit and opened in the other shows as stored, and
// confirming it unchanged keeps the value the controller works with.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Units.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/RateControl/VRCPodSetup6.h"
#include "GUI_2/RateControl/VRCSetupPages.h"
#include "tests/GUI_RateControl/RateControlFixture.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace {

using setuptest::SetupFixture;

uint64_t LimitBits(double v) { return std::bit_cast<uint64_t>(v); }

struct LimitRow {
    const char* what;
    int row, decimals;
    int storedUnit, usUnit;
    double metricMax, usMax;  // the row's limits in metric and in US units
    std::function<std::unique_ptr<TUIBaseForm>(SetupFixture&)> open;
    std::function<void(CRigParams&, double)> set;
    // The value the controller works with: the rig in memory, or as the
    // configuration database holds it.
    std::function<double(SetupFixture&, bool fromDb)> get;
};

template <class Page>
std::unique_ptr<TUIBaseForm> OpenVrc(SetupFixture& s) {
    return ratetest::OpenRigPage<Page>(s);
}

const LimitRow kLimitRows[] = {
    {"WIDTH", 2, 3, eut_METRE, eut_FOOT, 40.0, 132.0, OpenVrc<TVRCPodSetup1Form>,
     [](CRigParams& rig, double m) { rig.SectionParams.Width[0] = m; },
     [](SetupFixture& s, bool fromDb) {
         return fromDb ? ratetest::StoredRig(s)->SectionParams.Width[0].load() : s.f.Rig()->SectionParams.Width[0].load();
     }},
    {"AIR 1 HIGH ALARM", 10, 1, eut_KPA, eut_PSI, 25.0, 25.0, OpenVrc<TVRCPodSetup3Form>,
     [](CRigParams& rig, double kpa) {
         rig.VRC8500Params.AirEnabled1 = true;
         rig.VRC8500Params.HighAir1Alarm = kpa;
     },
     [](SetupFixture& s, bool fromDb) {
         return fromDb ? ratetest::StoredRig(s)->VRC8500Params.HighAir1Alarm.load() : s.f.Rig()->VRC8500Params.HighAir1Alarm.load();
     }},
    {"LIQUID 1 HIGH ALARM", 9, 1, eut_KPA, eut_PSI, 600.0, 600.0, OpenVrc<TVRCPodSetup6Form>,
     [](CRigParams& rig, double kpa) {
         rig.VRC8500Params.GetBin(1)->LiquidPressureEnabled = true;
         rig.VRC8500Params.GetBin(1)->LiquidPressureHighAlarm = kpa;
     },
     [](SetupFixture& s, bool fromDb) {
         if (!fromDb) return s.f.Rig()->VRC8500Params.GetBin(1)->LiquidPressureHighAlarm.load();
         CVRC8500BinParams bin(s.f.Rig()->Id, 1);
         return bin.Load(s.Config().Db) ? bin.LiquidPressureHighAlarm.load() : -1.0;
     }},
};

TEST(VrcShownLimits, AValueAtTheOtherUnitsLimitShowsAsStoredAndIsKept) {
    for (const LimitRow& r : kLimitRows)
        for (bool openInUs : {false, true}) {
            // Set at the limit of the other unit system.
            const double stored =
                openInUs ? r.metricMax : ConvertUnits(r.usMax, r.usUnit, r.storedUnit);
            SCOPED_TRACE(std::string(r.what) +
                         (openInUs ? ": metric limit opened in US" : ": US limit opened in metric"));
            SetupFixture s(setuptest::Rig(ect_VRC_8500, 1, 4.0));
            r.set(*s.f.Rig(), stored);
            ASSERT_TRUE(s.f.Rig()->SaveAll(s.Config().Db));
            const double saved = r.get(s, true);  // the database keeps about 12 digits
            s.Config().Globals->DisplayUnits = openInUs ? 1 : 0;
            const int shownUnit = openInUs ? r.usUnit : r.storedUnit;
            const std::string text = platform::FormatFixed(ConvertUnits(stored, r.storedUnit, shownUnit), r.decimals);

            auto page = r.open(s);
            CUIMenuItem* item = page->MenuItems[size_t(r.row - 1)];
            EXPECT_EQ(item->ValueText(), text) << "the stored value at opening";
            setuptest::Press(*page, r.row);
            page->EnterButtonClick();
            EXPECT_EQ(item->ValueText(), text);
            page->ExitButtonClick();
            page->FinishSetupPage();
            for (bool fromDb : {false, true}) {
                const double kept = r.get(s, fromDb);
                EXPECT_EQ(LimitBits(kept), LimitBits(fromDb ? saved : stored))
                    << (fromDb ? "database " : "memory ") << kept;
                EXPECT_EQ(platform::FormatFixed(ConvertUnits(kept, r.storedUnit, shownUnit), r.decimals), text);
            }
        }
}

}  // namespace
