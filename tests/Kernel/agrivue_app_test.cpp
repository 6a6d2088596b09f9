// The application object over a kernel driven by hand: every operation that
// changes kernel-owned state is posted and runs in the next pass.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "API/Config_Stuff/RigParams.h"
#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "tests/GPS_Interface/NmeaTestFeed.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/FieldWork.h"

namespace {

constexpr double kX = 400000.0, kY = 6000000.0;

struct AppRig {
    testsupport::KernelFixture f;
    kerneltest::KernelHarness h{f};
    int64_t wall = 1700000000;
    CAgrivueApp app{f.Context(),
                    [this] {
                        SKernelOptions o;
                        o.PortMap = &h.ports;
                        return std::make_unique<CKernel>(f.Context(), h.links, h.feedback.Options(o));
                    },
                    [this] { return wall; }};

    CKernel& K() { return *app.GetKernel(); }
    void Create() {
        f.Globals.CreateBoundaries = false;  // only the switch starts one here
        ASSERT_TRUE(app.CreateKernel());
        h.gps = h.links.Gps();
        for (uint8_t id : {eai_GPS_NO_COMMS, eai_GPS_PORT_OPEN_FAILED}) f.Alarms.Clear(id);
        K().PrepareLoop();
        Pass();
    }
    void Pass() { K().RunPass(std::chrono::milliseconds(0)); }
    void Fix(double x, double y, double kmh = 8.0, double heading = 0.0) {
        h.Place(x, y, heading, kmh);
        auto g = kerneltest::Gga(h.seq++);
        K().QueuePacket(emk_GGA, &g);
        Pass();
        auto v = kerneltest::Vtg(h.seq++);
        v.SpeedKph = kmh;
        K().QueuePacket(emk_VTG, &v);
        Pass();
    }
    void HearAutosteer() {
        CAutoSteerPacket p(h.seq++);
        K().QueuePacket(emk_AUTOSTEER, &p);
        Pass();
    }
    int Sent(const std::string& text) const {
        int n = 0;
        for (const auto& s : h.gps->Sent()) n += s == text ? 1 : 0;
        return n;
    }
};

// A square boundary polygon of the open job around (kX, kY), 100 m a side,
// as the boundary manager leaves it; the screen has not drawn it yet (the
// work state has no copy).
void AddBoundaryAround(CJobCollection& job) {
    auto* polygon = new CPolygon(1);
    for (auto [dx, dy] : {std::pair{-50.0, -50.0}, {50.0, -50.0}, {50.0, 50.0}, {-50.0, 50.0}})
        polygon->AppendVertex(CPoint(kX + dx, kY + dy));
    if (!job.Boundaries.Boundaries.TryInsert(1, 0, polygon)) delete polygon;
}

struct SwitchCase {
    const char* name;
    bool haveBoundary;
    bool antennaInside;
    bool on;
    bool newBoundary;
    bool starts;
};

TEST(AgrivueApp, ApplicationSwitchStartsABoundaryOnlyWhereNoneIsRecordedOrContainsTheAntenna) {
    const SwitchCase cases[] = {
        {"on, new, no boundary", false, false, true, true, true},
        {"on, new, antenna inside", true, true, true, true, false},
        {"on, new, antenna outside", true, false, true, true, true},
        {"on, no new boundary", false, false, true, false, false},
        {"off, new", false, false, false, true, false},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppRig r;
        r.Create();
        if (c.haveBoundary) AddBoundaryAround(r.f.Job);
        r.f.Work.SetAntennaPoint(c.antennaInside ? CPoint(kX, kY) : CPoint(kX + 500.0, kY));
        const int before = static_cast<int>(r.f.Job.Boundaries.Boundaries.GetCount());
        r.app.SetApplicationOn(c.on, c.newBoundary);
        EXPECT_EQ(r.app.IsApplicationOn(), c.on);  // the flag is set at once
        r.Pass();
        EXPECT_EQ(static_cast<int>(r.f.Job.Boundaries.Boundaries.GetCount()) - before, c.starts ? 1 : 0);
        EXPECT_EQ(r.f.Work.GetBoundaryRecording(), c.starts);
    }
}

TEST(AgrivueApp, HeaderTimesStartOnceAndEndOnEverySwitchOff) {
    AppRig r;
    r.Create();
    const CJobData& header = r.f.Job.JobHeader;
    r.app.SetApplicationOn(true, false);
    r.Pass();
    EXPECT_EQ(header.StartTime, 1700000000u);
    r.wall += 60;
    r.app.SetApplicationOn(false, false);
    r.Pass();
    EXPECT_EQ(header.EndTime, 1700000060u);
    r.wall += 60;
    r.app.SetApplicationOn(true, false);
    r.app.SetApplicationOn(false, false);
    r.Pass();
    EXPECT_EQ(header.StartTime, 1700000000u);
    EXPECT_EQ(header.EndTime, 1700000120u);
}

TEST(AgrivueApp, ParallelModeNeedsAnABLineAndPointBWithoutAClearsIt) {
    AppRig r;
    r.Create();
    // Before any A-B line: stays off and queues nothing.
    r.app.SetParallelMode(true);
    EXPECT_EQ(r.K().Commands().Size(), 0u);
    EXPECT_FALSE(r.f.Work.ParallelMode);

    // Point A before any fix does nothing; B then finds no A.
    r.app.SetPointA();
    r.Pass();
    EXPECT_FALSE(r.K().HasPointA());
    r.Fix(kX, kY);
    r.f.Work.SetParallelMode(true);
    r.app.SetPointB();
    r.Pass();
    EXPECT_TRUE(r.K().HasPointB());
    EXPECT_FALSE(r.f.Work.ParallelMode);

    // A then B 100 m apart builds the lines and switches the mode on.
    r.app.SetPointA();
    r.Pass();
    for (double d = 2.0; d <= 100.0; d += 2.0) r.Fix(kX, kY + d);
    r.app.SetPointB();
    r.Pass();
    EXPECT_GT(r.f.Job.ParRunLineRecords.GetCount(), 0);
    EXPECT_TRUE(r.f.Work.ParallelMode);
    // The job remembers it: reopened, it guides on the lines again.
    EXPECT_EQ(r.f.Job.JobHeader.LastModeParallel, 1);
    ASSERT_TRUE(r.f.FlushStore());
    EXPECT_EQ(r.f.QueryInt("SELECT LastModeParallel FROM JobData"), 1);

    // Off and on again: only an update of the header, the store stays healthy.
    r.app.SetParallelMode(false);
    r.Pass();
    EXPECT_FALSE(r.f.Work.ParallelMode);
    EXPECT_EQ(r.f.Job.JobHeader.LastModeParallel, 0);
    r.app.SetParallelMode(true);
    r.Pass();
    EXPECT_TRUE(r.f.Work.ParallelMode);
    EXPECT_EQ(r.f.Job.JobHeader.LastModeParallel, 1);
    EXPECT_TRUE(r.f.FlushStore());
}

// Parallel guidance stops the boundary being recorded, whichever way it
// starts (A and B, the guidance toggle over the job's lines): it is finished
// there, as the job reopens with it. Its area is published at once and
// driving on adds nothing to it; one begun but without a vertex yet goes,
// as the job file holds nothing of it (a job without a boundary then starts
// one again, reopened or not).
struct ParallelStopCase {
    const char* name;
    bool byAB;           // else the toggle over a line the job already has
    double metres;       // driven east, then as far north, before the stop
};

TEST(AgrivueApp, ParallelGuidanceFinishesTheBoundaryBeingRecorded) {
    const ParallelStopCase cases[] = {
        {"A and B on an L", true, 60.0},
        {"the toggle on an L", false, 60.0},
        {"the toggle before a vertex", false, 0.0},
    };
    for (const ParallelStopCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppRig r;
        r.f.Rig().SectionParams.NumberOfSections = 1;
        r.f.Rig().SectionParams.Width[0] = 12.0;
        r.Create();
        r.f.Globals.CreateBoundaries = true;
        r.Fix(kX, kY, 0.0, 90.0);
        r.app.SetApplicationOn(true, true);
        r.Pass();
        ASSERT_TRUE(r.f.Work.GetBoundaryRecording());
        if (c.byAB) r.app.SetPointA();
        for (double d = 2.0; d <= c.metres; d += 2.0) r.Fix(kX + d, kY, 8.0, 90.0);
        for (double d = 2.0; d <= c.metres; d += 2.0) r.Fix(kX + c.metres, kY + d, 8.0, 0.0);
        if (c.byAB) {
            r.app.SetPointB();
        } else {
            auto* line = new CLine(kX, kY, kX, kY + 100.0);
            if (!r.f.Work.ParallelRunLines.TryInsert(500, 0, line)) delete line;
            r.app.SetParallelMode(true);
        }
        r.Pass();
        ASSERT_TRUE(r.f.Work.ParallelMode);
        EXPECT_FALSE(r.f.Work.GetBoundaryRecording());
        EXPECT_FALSE(r.f.Job.BoundaryRecording.load());
        const CPolygon* polygon = nullptr;
        if (auto* n = r.f.Job.Boundaries.Boundaries.GetFirst()) polygon = n->data;
        const int vertices = polygon ? polygon->GetCount() : 0;
        const double hectares = polygon ? polygon->GetArea() * 0.0001 : 0.0;
        if (c.metres > 0.0) {
            ASSERT_GT(vertices, 3);
            EXPECT_GT(hectares, 0.1);
        } else {
            EXPECT_EQ(r.f.Job.Boundaries.Boundaries.GetCount(), 0);
            EXPECT_EQ(r.f.Work.GetBoundaryCount(), 0);
        }
        EXPECT_NEAR(r.f.Job.GetBoundaryArea(), hectares, 1e-12);

        if (polygon) {
            for (double d = 2.0; d <= 20.0; d += 2.0) r.Fix(kX + c.metres, kY + c.metres + d, 8.0, 0.0);
            EXPECT_EQ(polygon->GetCount(), vertices) << "driving on adds nothing";
            EXPECT_FALSE(r.f.Work.GetBoundaryRecording());
        }

        r.f.JobStore.Stop();
        EXPECT_NEAR(testsupport::ReopenedBoundaryArea(r.f.JobFile()), hectares, 1e-9);
    }
}

// What opening a job asks of the kernel, the same for the run screen and
// the headless run: parallel guidance when the header says the job was left
// in it (and there are lines to guide on), and the rate source from the
// job's rate map: every bin of a VRC, the one rate of a pod.
struct JobModesCase {
    const char* name;
    int32_t type;
    bool rateMap;
    bool leftParallel;
    bool lines;
    bool parallel;
    uint8_t source;  // of every bin the rig has
};

TEST(AgrivueApp, OpeningAJobTakesItsParallelModeAndTheRateSourceOfItsMap) {
    const JobModesCase cases[] = {
        {"pod, map, left parallel", ect_AUTO_SPRAY_BOOM_6106, true, true, true, true, kRateSourceMap},
        {"VRC, map", ect_VRC_8000, true, false, true, false, kRateSourceMap},
        {"pod, no map, left parallel without lines", ect_AUTO_SPRAY_BOOM_6106, false, true, false, false,
         kRateSourceRig},
        {"screen only, map", ect_SCREEN, true, false, false, false, 0},
    };
    for (const JobModesCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppRig r;
        r.f.Rig().ControlType = c.type;
        r.Create();
        const int bins = c.type == ect_VRC_8000 ? 4 : 1;
        for (int bin = 0; bin < bins; ++bin) r.app.SetRateMode(kRateSourceManual, bin);
        if (c.rateMap) {
            auto* zone = new CPolygon(1);
            for (auto [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}}) zone->AppendVertex(CPoint(x, y));
            zone->Value = 80.0;
            std::lock_guard<std::recursive_mutex> hold(r.f.Work.GetLock());
            ASSERT_TRUE(r.f.Work.RateMap.AddPolygon(0, zone));
            r.f.Work.RateMap.BuildLegend();
        }
        if (c.lines) {
            auto* line = new CLine(kX, kY, kX, kY + 100.0);
            if (!r.f.Work.ParallelRunLines.TryInsert(500, 0, line)) delete line;
        }
        r.f.Job.JobHeader.LastModeParallel = c.leftParallel ? 1 : 0;
        r.f.Work.SetActiveRunLineId(3);

        const CAgrivueApp::SJobRunModes modes = r.app.ApplyJobRunModes();
        r.Pass();
        EXPECT_EQ(modes.Parallel, c.parallel);
        EXPECT_EQ(r.f.Work.ParallelMode != 0, c.parallel);
        if (c.leftParallel) {
            EXPECT_EQ(r.f.Work.ActiveRunLineId, -1) << "guidance finds its line afresh";
        }
        EXPECT_EQ(modes.RateSource, c.source);
        for (int bin = 0; bin < bins; ++bin) EXPECT_EQ(r.app.GetRateMode(bin), c.source) << "bin " << bin;
    }
}

struct EngageCase {
    const char* name;
    bool heard;
    uint8_t type;
    double kmh;
    bool sent;
    bool alarm;
};

TEST(AgrivueApp, EngageSendsBelowTheLimitAndAlarmsAtIt) {
    const EngageCase cases[] = {
        {"not heard", false, 1, 10.0, false, false},
        {"34.9 km/h", true, 1, 34.9, true, false},
        {"35.0 km/h", true, 1, 35.0, false, true},
        {"other type", true, 0, 35.0, false, false},
    };
    for (const EngageCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppRig r;
        r.f.Rig().AutoSteerParams.Type = c.type;
        r.Create();
        if (c.heard) r.HearAutosteer();
        r.f.Work.SetGroundSpeed(c.kmh);
        r.app.EngageAutoSteer();
        r.Pass();
        EXPECT_EQ(r.Sent("$PMJW1,E*58\r\n"), c.sent ? 1 : 0);
        EXPECT_EQ(r.f.Alarms.IsActive(eai_STEERING_SPEED_TOO_HIGH), c.alarm);
        // Disengage goes out at any speed once the controller was heard.
        r.app.DisengageAutoSteer();
        r.Pass();
        EXPECT_EQ(r.Sent(r.f.Rig().AutoSteerParams.BuildDisengageSentence()) > 0, c.heard);
    }
}

// The STEER button's state follows the HAPPY FLAG of the controller's latest
// reply, processed as the GPS link does, and only once the kernel heard it.
TEST(AgrivueApp, AutoSteerStateFollowsTheLatestReply) {
    AppRig r;
    r.Create();
    auto reply = [&r](const char* happy) {
        std::string text = std::string("$PMJW1,0000,") + happy + ",F,1.5,90.0,512,3,500,498,510,505,520*";
        text += CAutoSteerParams::SentenceChecksum(text) + "\r\n";
        CAutoSteerPacket p(r.h.seq++);
        nmeatest::Feed(p, std::string_view(text).substr(6));  // the link reads "$PMJW1" itself
        ASSERT_TRUE(p.IsComplete()) << text;
        ASSERT_TRUE(ProcessAutoSteerReply(p, r.f.Rig().AutoSteerParams,
                                          AutoSteerReplyTargets(r.f.Work, [](const char*, size_t) {})));
        r.K().QueuePacket(emk_AUTOSTEER, &p);
        r.Pass();
    };
    // Enabled in the work state but never heard by the kernel: nothing to disengage.
    r.f.Work.SetSteeringEnabled(true);
    EXPECT_EQ(r.app.GetAutoSteerState(), 0);
    reply("1");
    EXPECT_EQ(r.app.GetAutoSteerState(), 1);
    reply("0");
    EXPECT_EQ(r.app.GetAutoSteerState(), 0);
    reply("12");
    EXPECT_EQ(r.app.GetAutoSteerState(), 1);
    r.app.StopKernel();
    EXPECT_EQ(r.app.GetAutoSteerState(), 0);
}

TEST(AgrivueApp, ConfigWithTestMarkerAndCentreIncrements) {
    AppRig r;
    r.Create();
    r.HearAutosteer();
    CAutoSteerParams& s = r.f.Rig().AutoSteerParams;
    s.LiveCenterIncX = 512;
    s.LiveCenterIncY = 488;
    r.app.SendAutoSteerConfig(true);
    r.Pass();
    r.app.SendAutoSteerConfig(false);
    r.Pass();
    const auto sent = r.h.gps->Sent();
    std::vector<std::string> config;
    for (const auto& t : sent)
        if (t.rfind("$PMJW1,K,", 0) == 0) config.push_back(t);
    ASSERT_EQ(config.size(), 2u);
    EXPECT_EQ(config[0].rfind("$PMJW1,K,T,", 0), 0u);
    EXPECT_EQ(config[1].rfind("$PMJW1,K,0,", 0), 0u);
    EXPECT_FALSE(s.CalibrateTilt.load());
    EXPECT_EQ(s.CenterIncX.load(), 512);
    EXPECT_EQ(s.CenterIncY.load(), 488);
}

TEST(AgrivueApp, SectionsOnA7300RigNeedApplicationOn) {
    AppRig r;
    r.f.Rig().ControlType = ect_7300;
    r.Create();
    r.f.Work.SetSectionMask(0x7fff);
    for (int s = 1; s <= 15; ++s) EXPECT_FALSE(r.app.IsSectionOn(s)) << s;
    r.app.SetApplicationOn(true, false);
    r.f.Work.SetSectionMask(0x0005);
    EXPECT_TRUE(r.app.IsSectionOn(1));
    EXPECT_FALSE(r.app.IsSectionOn(2));
    EXPECT_TRUE(r.app.IsSectionOn(3));
    EXPECT_TRUE(r.app.Is7300Rig());
    EXPECT_FALSE(r.app.HasPodInterface());
}

TEST(AgrivueApp, AfterStopEveryOperationGivesItsDefault) {
    AppRig r;
    r.Create();
    EXPECT_TRUE(r.app.StopKernel());
    EXPECT_FALSE(r.app.StopKernel());
    CAgrivueApp& a = r.app;
    a.SetPointA();
    a.SetPointB();
    a.StartNewBoundary();
    a.FinishBoundary();
    a.ToggleDirection();
    a.FindNearestRunLine();
    a.SetLineOffset(100);
    a.EngageAutoSteer();
    a.DisengageAutoSteer();
    a.SendAutoSteerConfig(true);
    a.SetParallelMode(true);
    a.SetTargetRate(100.0, 0);
    a.SetPodMaster(true);
    a.SetPodSection(1, true);
    a.ClearPodSections();
    a.PauseKernel();
    a.ResumeKernel();
    EXPECT_EQ(a.StartKernel(), 0);
    EXPECT_EQ(a.GetGpsInterface(), nullptr);
    EXPECT_EQ(a.GetGroundSpeed(), 0.0);
    EXPECT_EQ(a.GetGpsRxCount() + a.GetGpsTxCount() + a.GetInterfaceRxCount() + a.GetInterfaceTxCount(), 0);
    EXPECT_EQ(a.GetTargetRate(0), 0.0);
    EXPECT_EQ(a.GetRateMode(0), 0);
    EXPECT_EQ(a.GetPodSectionOverride(0), 2);
    EXPECT_FALSE(a.IsApplicationOn() || a.HasPodInterface() || a.IsPodMasterOn() || a.IsPodManual() ||
                 a.IsPodAuto() || a.IsSectionOn(1) || a.IsScreenOnlyRig() || a.Is7300Rig());
    EXPECT_FALSE(r.f.Work.ParallelMode);
    // The master switch still reaches the work state without a kernel.
    a.SetApplicationOn(true, true);
    EXPECT_TRUE(r.f.Work.ApplicationOn);
}

}  // namespace
