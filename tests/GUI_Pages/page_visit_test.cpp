// Every page that edits a configuration or job record, opened and left
// without a key pressed, in metric and US units: the configuration
// database (everything in memory saved, as the program's end does) and the
// job file hold exactly what they held before. A first visit makes what a
// page makes once (its missing records, the set-up flag); then the records
// get values outside the rows' limits and values that do not survive a
// unit conversion, so a row that clamps or converts while binding shows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobActivation.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "GUI_2/Jobs/Conditions.h"
#include "GUI_2/Jobs/Products.h"
#include "GUI_2/Jobs/TankSetup.h"
#include "GUI_2/Jobs/UIJob1.h"
#include "GUI_2/Jobs/UIJob2.h"
#include "GUI_2/RateControl/BinSetupForm.h"
#include "GUI_2/RateControl/VRCDriveSetup.h"
#include "GUI_2/RateControl/VRCPodSetup5.h"
#include "GUI_2/RateControl/VRCPodSetup6.h"
#include "GUI_2/RateControl/VRCPodSetup7.h"
#include "GUI_2/RateControl/VRCPodSetup8.h"
#include "GUI_2/RateControl/VRCSetupPages.h"
#include "GUI_2/Setup/AutoSteer1.h"
#include "GUI_2/Setup/AutoSteer2.h"
#include "GUI_2/Setup/GPSSetupForm.h"
#include "GUI_2/Setup/InterfaceGeneric.h"
#include "GUI_2/Setup/LayoutPage.h"
#include "GUI_2/Setup/MachineSetup.h"
#include "GUI_2/Setup/PodPages.h"
#include "GUI_2/Setup/SystemForm.h"
#include "tests/GUI_Setup/SetupFixture.h"
#include "tests/Support/SqlQuery.h"

namespace {

using setuptest::SetupFixture;

// A record of the open job, queued and in its tree.
template <class Record>
void AddRecord(SetupFixture& s, CAvlTree<Record*>& tree, std::unique_ptr<Record> r) {
    s.f.JobStore.Save(r.get());
    const uint32_t id = r->Id;
    ASSERT_TRUE(tree.TryInsert(id, 0, r.release()));
}

// ---- the records each page edits, outside its rows' limits ----

void Weather(SetupFixture& s) {
    const CWeatherData* latest = s.f.Job.GetLatestWeatherData();
    auto w = std::make_unique<CWeatherData>(latest ? latest->Id + 1 : 1);
    w->JobId = s.f.Job.JobHeader.Id;
    w->Temperature = -5.0;  // a frost entered as 23 °F
    w->Humidity = 120.0;    // above 100
    w->WindSpeed = 1700.0;  // above 1000 km/h, within 1000 mph
    w->WindDirection = "NE";
    AddRecord(s, s.f.Job.WeatherRecords, std::move(w));
}

void Tank(SetupFixture& s) {
    auto b = std::make_unique<CBinData>(s.f.Job.NextBinDataId());
    b->BinNum = 1;
    b->TargetRate = 7000.0;  // above 6553
    b->TankMax = 123456.7;   // above 100000
    b->CalFactor = 12345.6;  // above 9999.9
    b->RateStep = 0.05;      // below the least step
    CopyTankToPodRecord(*b, s.f.Rig()->Mistbox6106Params);
    AddRecord(s, s.f.Job.BinRecords, std::move(b));
}

void Product(SetupFixture& s) {
    const CBinProdData* first = s.f.Job.FindBinProdData(1, 1);
    ASSERT_NE(first, nullptr);
    auto p = std::make_unique<CBinProdData>(*first);
    p->Id = s.f.Job.NextBinProdDataId();
    p->DefaultRate = 7000.123;  // above 6553
    AddRecord(s, s.f.Job.BinProdRecords, std::move(p));
}

void Pod(SetupFixture& s) {
    CMistbox6106Params& r = s.f.Rig()->Mistbox6106Params;
    r.IsSetup = 1;
    r.LookAheadOn = 150.0, r.LookAheadOff = 0.3;  // above 100 s
    r.RateAlarm = 150.0, r.TankAlarm = 0.0;      // outside 1..100
    r.ValveResponse = 30;                        // above 25
    r.PressureSensing = 1;
    r.PressureLow = 12.345, r.PressureHigh = 700.0, r.PressureOffset = -3.3;
    r.SecondLineOn = 123.4, r.SecondLineOff = 456.7, r.SlowHold = 650.0, r.Wheel = 812.0;
}

void Layout(SetupFixture& s) {
    CLayoutParams& l = s.f.Rig()->LayoutParams;
    l.AntOffset = -0.37, l.Overlap = 0.123, l.AntToBoom = 250.0, l.HitchToAxle = 4.801;
    s.f.Rig()->AutoSteerParams.AntennaHeight = 3.3;
}

void Vrc(SetupFixture& s) {
    CRigParams& rig = *s.f.Rig();
    CVRC8500Params& r = rig.VRC8500Params;
    r.IsSetup = true;
    rig.SectionParams.NumberOfSections = 1;
    rig.SectionParams.Width[0] = ConvertUnits(132.0, eut_FOOT, eut_METRE);  // above 40 m
    r.tMachineWidth = 4023;
    r.LookAheadOn = 150.0, r.LookAheadOff = 0.3;
    r.RateAlarm = 150.0, r.TankAlarm = 0.0;
    r.AirEnabled1 = true, r.LowAir1Alarm = 1.234, r.HighAir1Alarm = 200.0;  // above 25
    r.GetBin(1)->LiquidPressureEnabled = true;
    r.GetBin(1)->LiquidPressureLowAlarm = 12.345;
    r.GetBin(1)->LiquidPressureHighAlarm = ConvertUnits(600.0, eut_PSI, eut_KPA);  // above 600 kPa
}

void Bin(SetupFixture& s) {
    const CBinData* first = s.f.Job.FindBinData(1);
    ASSERT_NE(first, nullptr);
    auto b = std::make_unique<CBinData>(*first);
    b->Id = s.f.Job.NextBinDataId();
    b->TargetRate = 7000.0, b->TankMax = 123456.7, b->CalFactor = 12345.6;
    AddRecord(s, s.f.Job.BinRecords, std::move(b));
}

void Nothing(SetupFixture&) {}

// A page of the open job or the configuration: (owner, environment).
template <class Page>
std::unique_ptr<TUIBaseForm> OpenPage(SetupFixture& s) {
    return CreateSetupPage<Page>(nullptr, s.Env());
}

// A rig page: (owner, environment, the rig in use).
template <class Page>
std::unique_ptr<TUIBaseForm> OpenRigPage(SetupFixture& s) {
    return CreateSetupPage<Page>(nullptr, s.Env(), s.f.Rig());
}

struct PageVisit {
    const char* name;
    int32_t rigType;
    std::function<void(SetupFixture&)> prepare;
    std::function<std::unique_ptr<TUIBaseForm>(SetupFixture&)> open;
};

const PageVisit kVisits[] = {
    {"job details", ect_SCREEN, Weather,
     [](SetupFixture& s) { return CreateSetupPage<TJob1Form>(nullptr, s.Env(), false); }},
    {"job setup", ect_SCREEN, Nothing, [](SetupFixture& s) { return CreateSetupPage<TJob2Form>(nullptr, s.Env(), 0); }},
    {"conditions", ect_SCREEN, Weather, OpenPage<TConditionsForm>},
    {"tank", ect_AUTO_SPRAY_BOOM_6106, Tank,
     [](SetupFixture& s) { return CreateSetupPage<TTankSetupForm>(nullptr, s.Env(), 1); }},
    {"products", ect_AUTO_SPRAY_BOOM_6106, Product,
     [](SetupFixture& s) { return CreateSetupPage<TProductsForm>(nullptr, s.Env(), 1, 0); }},
    {"bin setup", ect_VRC_8000, Bin,
     [](SetupFixture& s) { return CreateSetupPage<TBinSetupForm>(1, nullptr, s.Env()); }},
    {"machine setup", ect_SCREEN, Layout, OpenPage<TMachineSetupForm>},
    {"layout", ect_SCREEN, Layout, OpenRigPage<TLayoutForm>},
    {"generic controller", ect_SCREEN, Nothing, OpenRigPage<TInterfaceGenericForm>},
    {"pod 1", ect_AUTO_SPRAY_BOOM_6106, Pod, OpenRigPage<TMistbox1Form>},
    {"pod 2", ect_AUTO_SPRAY_BOOM_6106, Pod, OpenRigPage<TMistbox2Form>},
    {"pod 3", ect_AUTO_SPRAY_BOOM_6106, Pod, OpenRigPage<TMistbox3Form>},
    {"autosteer 1", ect_SCREEN, Layout, OpenRigPage<TAutoSteer1Form>},
    {"autosteer 2", ect_SCREEN, Nothing, OpenRigPage<TAutoSteer2Form>},
    {"system", ect_SCREEN, Nothing, OpenPage<TUISystemForm>},
    {"GPS setup", ect_SCREEN, Nothing, OpenPage<TGPSSetupForm>},
    {"VRC 1", ect_VRC_8500, Vrc, OpenRigPage<TVRCPodSetup1Form>},
    {"VRC 2", ect_VRC_8500, Vrc, OpenRigPage<TVRCPodSetup2Form>},
    {"VRC 3", ect_VRC_8500, Vrc, OpenRigPage<TVRCPodSetup3Form>},
    {"VRC 4", ect_VRC_8500, Vrc, OpenRigPage<TVRCPodSetup4Form>},
    {"VRC 5", ect_VRC_8500, Vrc, OpenRigPage<TVRCPodSetup5Form>},
    {"VRC 6", ect_VRC_8500, Vrc, OpenRigPage<TVRCPodSetup6Form>},
    {"VRC 7", ect_VRC_8500, Vrc, OpenRigPage<TVRCPodSetup7Form>},
    {"VRC 8", ect_VRC_8500, Vrc, OpenRigPage<TVRCPodSetup8Form>},
    {"VRC drive", ect_VRC_8500, Vrc,
     [](SetupFixture& s) { return CreateSetupPage<TVRCDriveSetupForm>(nullptr, 1, s.Env(), s.f.Rig()); }},
};

// Both databases as they stand, everything in memory saved first.
std::string Records(SetupFixture& s) {
    EXPECT_TRUE(s.Config().SaveAll());
    EXPECT_TRUE(s.f.FlushJobStore());
    return testsupport::DumpTables(s.f.Dir.Path() / ConfigDbFileName) + "--- job\n" +
           testsupport::DumpTables(s.f.JobFile());
}

// The lines one dump has and the other lacks.
std::string Changes(const std::string& before, const std::string& after) {
    auto lines = [](const std::string& text) {
        std::multiset<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.insert(line);
        return out;
    };
    const auto b = lines(before), a = lines(after);
    std::string out;
    for (const std::string& l : b)
        if (!a.count(l)) out += "- " + l + "\n";
    for (const std::string& l : a)
        if (!b.count(l)) out += "+ " + l + "\n";
    return out;
}

void Visit(const PageVisit& v, SetupFixture& s) {
    auto page = v.open(s);
    page->ExitButtonClick();
    page->FinishSetupPage();
}

TEST(PageVisit, OpeningAndLeavingWritesNoRecord) {
    for (const PageVisit& v : kVisits)
        for (bool us : {false, true}) {
            SCOPED_TRACE(std::string(v.name) + (us ? " in US units" : " in metric"));
            SetupFixture s(setuptest::Rig(v.rigType, 3, 4.8));
            s.Config().Globals->DisplayUnits = us ? 1 : 0;
            Visit(v, s);
            v.prepare(s);
            const std::string before = Records(s);
            Visit(v, s);
            EXPECT_EQ(Changes(before, Records(s)), "");
        }
}

}  // namespace
