#pragma once
// A closed steering loop over real kernel parts: the simulated vehicle's
// status sentence goes through the product's reply parser into the rig's
// autosteer record, its antenna fix into the work state; the machine
// position, guidance and steering managers run as the kernel runs them for
// a fix; the sentence the steering leaves goes back to the vehicle as text.
//
//   steertest::SteerLoop loop(simOptions, /*parallel*/ true);
//   loop.StraightLine();                          // or CircleChain(60.0)
//   loop.Start({X0 - 2.0, Y0}, 10.0);             // antenna, heading
//   for (...) loop.Fix();  loop.TrueError();
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>

#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "API/Kernel/GuidanceManager.h"
#include "API/Kernel/MachinePositionManager.h"
#include "API/Kernel/PRunLineManager.h"
#include "API/Kernel/SteeringManager.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/SteerVehicleSim.h"

namespace steertest {

inline constexpr double X0 = 600000.0;
inline constexpr double Y0 = 6000000.0;

class SteerLoop {
public:
    SteerLoop(const testsupport::SteerVehicleSim::Options& sim, bool parallel)
        : F(testsupport::KernelFixture::Options{false, false}), Sim(sim)
    {
        const auto& o = Sim.Settings();
        CRigParams& rig = F.Rig();
        rig.SectionParams.NumberOfSections = 1;
        rig.SectionParams.Width[0] = 12.0;
        rig.LayoutParams.FixedBoom = true;
        rig.LayoutParams.AntToBoom = 2.0;
        rig.LayoutParams.Overlap = 0.0;
        rig.LayoutParams.AntToDriveAxle = o.AntennaAhead;
        rig.LayoutParams.AntToSteerAxle = o.AntennaAhead - o.WheelBase;
        CAutoSteerParams& as = rig.AutoSteerParams;
        as.Type = 1;
        as.ConfigPending = false;
        as.UseDynamicADCCenter = false;
        as.WheelSensorCenter = static_cast<int32_t>(std::lround(o.TrueCentre));
        as.ValuesPerDegree = o.TrueCountsPerDegree;
        as.MinValveShot = o.MinShot;
        // The table a set-up finds on this vehicle: the valve's dead zone at
        // the bottom, its saturation at the top, degrees per fix.
        CHydTableParams& table = rig.HydTableParams;
        table.SetMinValve(o.ValveRates[1].first);
        table.SetMaxValve(o.ValveRates[o.ValveRates.size() - 2].first);
        table.SetSteeringMax(o.ValveRates.back().second / o.FixHz);
        F.Work.SetParallelMode(parallel);
        F.Work.SetSteeringEnabled(true);
    }

    // Run lines (10 m each) or a parallel set along the line x = X0, north;
    // a parallel set may run at another heading through (X0, Y0).
    void StraightLine(bool parallel, double heading = 0.0)
    {
        if (parallel) {
            CPoint a(X0, Y0), b(X0, Y0);
            if (heading == 0.0) {
                b.y += 100.0;
            } else {
                a.MoveByHeading(heading + 180.0, 250.0);
                b.MoveByHeading(heading, 250.0);
            }
            CPRunLineManager lines(F.Context());
            lines.CreateParallelLines(a, b);
            line_.heading = heading;
            return;
        }
        for (int i = 0; i < 120; ++i)
            AddRunLine(i + 1, {X0, Y0 - 100.0 + 10.0 * i}, {X0, Y0 - 90.0 + 10.0 * i});
        line_ = {X0, Y0, 0.0};
    }

    // A chain round a circle of radius r about (X0, Y0), counter-clockwise
    // seen from above (driven from its east point northwards: a left turn),
    // in 2 m chords.
    void CircleChain(double r)
    {
        const int n = static_cast<int>(std::ceil(2.0 * std::numbers::pi * r / 2.0));
        auto at = [&](int i) {
            const double a = 2.0 * std::numbers::pi * i / n;
            return CPoint(X0 + r * std::cos(a), Y0 + r * std::sin(a));
        };
        // Two laps, so the chain goes on past the start.
        for (int i = 0; i < 2 * n; ++i) AddRunLine(i + 1, at(i), at(i + 1));
        circleRadius_ = r;
    }

    void Start(const CPoint& antenna, double heading)
    {
        Sim.PlaceAntenna(antenna, heading);
        double d = std::fmod(std::fabs(heading - line_.heading), 360.0);
        against_ = std::min(d, 360.0 - d) > 90.0;
        Position = std::make_unique<CMachinePositionManager>(F.Context());
        Guidance = std::make_unique<CGuidanceManager>(F.Context());
        Steering = std::make_unique<CSteeringManager>(F.Context());
    }

    // One fix: the vehicle moves on with the command it has, reports, and
    // the kernel's parts answer.
    void Fix()
    {
        Sim.Step();
        const std::string reply = Sim.ReplySentence(Enabled);
        CAutoSteerPacket packet(++sequence_);
        for (char c : std::string_view(reply).substr(6)) {
            packet.PutChar(static_cast<uint8_t>(c));
            if (packet.IsFinished()) break;
        }
        if (packet.IsComplete()) {
            TAutoSteerReplyTargets targets = AutoSteerReplyTargets(F.Work, [](const char*, size_t) {});
            targets.Pause = [](int) {};
            ProcessAutoSteerReply(packet, F.Rig().AutoSteerParams, targets);
        } else {
            ++badReplies;
        }
        F.Work.SetAntennaPoint(Sim.Antenna());
        F.Work.SetGpsHeading(Sim.Course());
        F.Work.SetGroundSpeed(Sim.SpeedKmh());
        Position->Update();
        CWorkCollection& w = F.Work;
        // As the kernel's pipeline: a running set-up stage instead of
        // guidance and steering, and the disengage sentence once it ends.
        if (w.GetAutoSetupCentreActive()) {
            Steering->RunCentreSetup();
            LastSentence = Steering->CommandSentence();
            if (!w.GetAutoSetupCentreActive()) LastSentence = F.Rig().AutoSteerParams.BuildDisengageSentence();
        } else if (w.GetAutoSetupValveActive()) {
            Steering->RunValveSetup();
            LastSentence = Steering->CommandSentence();
            if (!w.GetAutoSetupValveActive()) LastSentence = F.Rig().AutoSteerParams.BuildDisengageSentence();
        } else {
            Guidance->Update();
            Steering->Update();
            LastSentence = Steering->CommandSentence();
        }
        Sim.Receive(LastSentence);
    }

    // The antenna's distance from the guide path (the vehicle's truth, not
    // the product's figure): positive to the right of it as driven.
    double TrueError() const
    {
        const CPoint a = Sim.Antenna();
        if (circleRadius_ > 0.0) return CPoint(X0, Y0).DistanceTo(a) - circleRadius_;  // left turn: outside is right
        // Right of the line as driven.
        const double h = (line_.heading + (against_ ? 180.0 : 0.0)) * std::numbers::pi / 180.0;
        return (a.x - line_.x) * std::cos(h) - (a.y - line_.y) * std::sin(h);
    }

    testsupport::KernelFixture F;
    testsupport::SteerVehicleSim Sim;
    std::unique_ptr<CMachinePositionManager> Position;
    std::unique_ptr<CGuidanceManager> Guidance;
    std::unique_ptr<CSteeringManager> Steering;
    std::string LastSentence;
    bool Enabled = true;
    int badReplies = 0;

private:
    void AddRunLine(int id, const CPoint& l, const CPoint& r)
    {
        auto* rec = new CRunLineData(static_cast<uint32_t>(id));
        rec->JobId = 1;
        rec->LEasting = l.x;
        rec->LNorthing = l.y;
        rec->REasting = r.x;
        rec->RNorthing = r.y;
        rec->StatusField = 0;
        if (!F.Job.RunLineRecords.TryInsert(rec->Id, 0, rec)) {
            delete rec;
            return;
        }
        CPoint mid;
        CLine(l, r).GetMidPoint(mid);
        F.Job.RunLineGrid.Add(static_cast<uint32_t>(mid.x / 10), static_cast<uint32_t>(mid.y / 10), rec->Id);
    }

    struct {
        double x, y, heading;
    } line_{X0, Y0, 0.0};
    double circleRadius_ = 0.0;
    bool against_ = false;
    int32_t sequence_ = 0;
};

}  // namespace steertest
