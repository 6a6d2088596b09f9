#pragma once
// Fill-in passes driven through the whole kernel: the passes either side
// and the fill-in between them as fixes of an antenna at a rate, each
// record of the fill-in judged against the strips the passes beside it
// laid. Shared by the motion drive tests and the seam sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "API/Geometry/Point.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/BoomSectionManager.h"
#include "tests/Kernel/KernelDrive.h"
#include "tests/Kernel/KernelHarness.h"

namespace motiontest {

constexpr double kX0 = 400000.0, kY0 = 6200000.0;
constexpr double kDegrees = 180.0 / std::numbers::pi;
// Degrees: the heading the fill-in passes start on unless a drive says
// otherwise. Off the grid: a receiver's course is seldom a whole degree.
constexpr double kFillInHeading = 33.4;

// A path of legs whose turn changes linearly along each (degrees a metre,
// positive turning right): a straight, an arc or a spiral.
struct SLeg {
    double Metres;
    double TurnFrom;
    double TurnTo;
};
inline SLeg Straight(double metres) { return {metres, 0.0, 0.0}; }
// `radius` > 0 turns right, < 0 left.
inline SLeg Arc(double metres, double radius) { return {metres, kDegrees / radius, kDegrees / radius}; }

// A dense path: a place and its heading every centimetre of arc length.
struct SDense {
    std::vector<CPoint> Place;
    std::vector<double> Heading;
    std::vector<double> Along;  // metres from the start
};

inline SDense Integrate(const std::vector<SLeg>& legs, double heading) {
    constexpr double kStep = 0.01;
    SDense d;
    CPoint p(kX0, kY0);
    double s = 0.0;
    d.Place.push_back(p);
    d.Heading.push_back(heading);
    d.Along.push_back(0.0);
    for (const SLeg& leg : legs) {
        const int n = static_cast<int>(std::lround(leg.Metres / kStep));
        for (int i = 0; i < n; ++i) {
            const double turn = leg.TurnFrom + (leg.TurnTo - leg.TurnFrom) * (i + 0.5) / n;
            p = Moved(p, heading + turn * kStep / 2.0, kStep);
            heading += turn * kStep;
            s += kStep;
            d.Place.push_back(p);
            d.Heading.push_back(heading);
            d.Along.push_back(s);
        }
    }
    return d;
}

// The path moved `offset` metres to its right (negative: left); its own
// arc length.
inline SDense Offset(const SDense& path, double offset) {
    SDense d;
    d.Heading = path.Heading;
    for (size_t i = 0; i < path.Place.size(); ++i) {
        d.Place.push_back(Moved(path.Place[i], path.Heading[i] + 90.0, offset));
        d.Along.push_back(i == 0 ? 0.0 : d.Along.back() + d.Place[i].DistanceTo(d.Place[i - 1]));
    }
    return d;
}

// The point `ahead` metres along each heading (the antenna or hitch a
// boom or implement follows), with the headings of its own path.
inline SDense Leading(const SDense& path, double ahead) {
    SDense d;
    for (size_t i = 0; i < path.Place.size(); ++i) d.Place.push_back(Moved(path.Place[i], path.Heading[i], ahead));
    for (size_t i = 0; i < d.Place.size(); ++i) {
        const size_t a = i == 0 ? 0 : i - 1, b = std::min(i + 1, d.Place.size() - 1);
        d.Heading.push_back(d.Place[a].GetHeadingTo(d.Place[b]));
        d.Along.push_back(i == 0 ? 0.0 : d.Along.back() + d.Place[i].DistanceTo(d.Place[i - 1]));
    }
    return d;
}

// Samples every `step` metres of the path's own length.
inline std::vector<size_t> Every(const SDense& path, double step) {
    std::vector<size_t> at;
    for (size_t i = 0; i < path.Along.size(); ++i)
        if (at.empty() || path.Along[i] - path.Along[at.back()] >= step) at.push_back(i);
    return at;
}

// A rig on a kernel: a 6107 pod with the sections given (simulated, so it
// answers throughout: a silent pod applies nothing), a fixed boom 2 m
// behind the antenna (the tow rope's length, so the boom follows the path
// its rope point does) or a trailed implement (`drawbar` antenna to hitch,
// `body` hitch to boom centre).
struct SKernelRig {
    static constexpr double kDrawbar = 1.5;
    static constexpr double kBody = 4.0;

    static constexpr double kOnTime = 1.2;
    static constexpr double kOffTime = 0.6;

    SKernelRig(const std::vector<double>& widths, uint8_t control, bool trailed, double antToBoom = 2.0,
               double drawbar = kDrawbar, double body = kBody, double onTime = kOnTime, double offTime = kOffTime) {
        f.Flags.SimulatePod = true;
        CRigParams& rig = f.Rig();
        kerneltest::GiveSections(rig, f.Job, widths);
        rig.ControlType = ect_AUTO_SPRAY_BOOM_6107;
        rig.Mistbox6107Params.LookAheadOn = onTime;
        rig.Mistbox6107Params.LookAheadOff = offTime;
        rig.Mistbox6107Params.CoverageControl = control;
        rig.MinCoverageDistance = 1.0;
        rig.LayoutParams.FixedBoom = !trailed;
        rig.LayoutParams.AntToBoom = antToBoom;
        rig.LayoutParams.AntToHitch = drawbar;
        rig.LayoutParams.HitchToAxle = body - 1.0;
        rig.LayoutParams.AxleToBoom = 1.0;
        rig.LayoutParams.AntOffset = 0.0;
        h.Build();
    }
    // One fix of the antenna at `p`, the receiver's course `heading`.
    void Fix(const CPoint& p, double heading, double kmh, double hz) {
        f.AdvanceMs(static_cast<int64_t>(std::lround(1000.0 / hz)));
        h.Fix(p.x, p.y, NormalizeHeading(heading), kmh);
    }
    CMachinePosition Position() const { return f.Work.GetMachinePosition(); }

    testsupport::KernelFixture f;
    kerneltest::KernelHarness h{f};
};

// The antenna's path for a boom centre on `boom`.
inline SDense AntennaFor(const SDense& boom, bool trailed, double drawbar = SKernelRig::kDrawbar,
                         double body = SKernelRig::kBody) {
    if (!trailed) return Leading(boom, 2.0);
    return Leading(Leading(boom, body), drawbar);
}

// The path driven the other way.
inline SDense Reversed(const SDense& path) {
    SDense d;
    for (size_t i = path.Place.size(); i-- > 0;) {
        d.Place.push_back(path.Place[i]);
        d.Heading.push_back(NormalizeHeading(path.Heading[i] + 180.0));
        d.Along.push_back(path.Along.back() - path.Along[i]);
    }
    return d;
}

// An antenna's path through passes (0, 1, 2) and the turns between them
// (-1), with the pass of each place.
struct SDrive {
    SDense Antenna;
    std::vector<int> Pass;
};

inline void Append(SDrive& drive, const SDense& path, int pass) {
    SDense& d = drive.Antenna;
    for (size_t i = d.Place.empty() ? 0 : 1; i < path.Place.size(); ++i) {
        d.Along.push_back(d.Along.empty() ? 0.0 : d.Along.back() + path.Place[i].DistanceTo(d.Place.back()));
        d.Place.push_back(path.Place[i]);
        d.Heading.push_back(path.Heading[i]);
        drive.Pass.push_back(pass);
    }
}

// From the drive's end round to the right onto `to` (driven the other way):
// on as far as it lies ahead, two quarter turns of 6 m radius and a
// straight, or for a narrower step a bulb (out to the left and round), then
// back as far as it lies behind.
inline SDense UTurnRight(const SDrive& drive, const CPoint& to) {
    constexpr double kRadius = 6.0;
    const CPoint from = drive.Antenna.Place.back();
    const double h = drive.Antenna.Heading.back();
    const CPoint forward = Moved(CPoint(0, 0), h, 1.0);
    const CPoint d = to - from;
    const double ahead = d.x * forward.x + d.y * forward.y;
    const double apart = d.x * forward.y - d.y * forward.x;
    std::vector<SLeg> legs = {Straight(std::max(ahead, 0.0))};
    if (apart >= 2.0 * kRadius) {
        const double quarter = kRadius * std::numbers::pi / 2.0;
        legs.insert(legs.end(), {Arc(quarter, kRadius), Straight(apart - 2.0 * kRadius), Arc(quarter, kRadius)});
    } else {
        // Out by a, round by 180 + 2a, back by a: 4 r cos a - 2 r across.
        const double a = std::acos((apart + 2.0 * kRadius) / (4.0 * kRadius));
        legs.insert(legs.end(), {Arc(a * kRadius, -kRadius), Arc((std::numbers::pi + 2.0 * a) * kRadius, kRadius),
                                 Arc(a * kRadius, -kRadius)});
    }
    legs.push_back(Straight(std::max(-ahead, 0.0)));
    SDense turn = Integrate(legs, h);
    for (CPoint& p : turn.Place) p = p + (from - CPoint(kX0, kY0));
    return turn;
}

// ---- curved fill-in passes -------------------------------------------------------------

struct SFillIn {
    const char* Name;
    std::vector<SLeg> Legs;  // the fill-in pass's boom centre path
    double Speed;            // km/h
    double Hz;
    double LeftOverlap, RightOverlap;  // metres of the passes either side under it
    std::vector<double> Sections;
    uint8_t Control = 1;
    bool Trailed = false;
    double Noise = 0.0;  // each fill-in fix off by up to this much, metres
    // Metres of the pass where the turn changes: closures are allowed
    // from `ChangeBefore` before to `ChangeAfter` after each.
    std::vector<double> Changes = {};
    // Metres after each change still allowed wrong records.
    double After = 8.0;
    // Metres into the curve (from the start where the path has none) from
    // which records are judged; below 0 the table's own rule.
    double JudgeFrom = -1.0;
    // Fixes a second of the passes either side (0: as the fill-in's).
    double EarlierHz = 0.0;
    // One drive through the passes with U-turns between them, the middle
    // pass driven back: the implement follows the machine from pass to pass
    // and swings in after each turn.
    bool Turns = false;
    double Drawbar = SKernelRig::kDrawbar, Body = SKernelRig::kBody;  // of a trailed implement
    // A record whose overlap lies within the scatter of the line the boom
    // records of a section's limit is no test of the look-ahead: no
    // look-ahead foresees where the boom wanders within it. Above 0: that
    // many times the scatter the drive's records show (`LineScatter`);
    // else the fix noise, as wide as the antenna's scatter. 5 mm at least.
    double ScatterMargin = 0.0;
    // Metres before each change still allowed wrong records.
    double ChangeBefore = 10.0;
    // Metres along the fill-in over which the receiver sends no fix from
    // `GapFrom` on; the clock runs on over them as it would.
    double GapFrom = -1.0, GapMetres = 0.0;
    // Degrees: the heading the passes start on.
    double Heading = kFillInHeading;
    // Seconds: the controller's look-ahead times, as its owner sets them.
    double OnTime = SKernelRig::kOnTime, OffTime = SKernelRig::kOffTime;
};

struct SFillInResult {
    int Checked = 0;        // records of the fill-in pass from 15 m into the curve
    int Wrong = 0;          // ... whose sections differ from what the ground needs
    int NearChange = 0;     // wrong ones where the turn changes
    double WrongFrom = -1;  // where the first wrong one lies (metres along)
    double MaxDesignError = 0.0;  // metres between the overlaps laid and those meant
    // Metres from the ends of the line the off time's look-ahead tested to
    // the boom ends the fill-in recorded, at worst over the stretch judged.
    double LookAheadOffLine = 0.0;
    std::string Detail;
    std::string WrongAt;  // metres along of every wrong record away from a change
    // Every wrong record: metres along, sections recorded / needed, and the
    // overlaps (cm) it has on the left and the right.
    std::string WrongRecords;
    // Metres: the spread of the overlaps the fill-in's records have over
    // the stretch judged (their standard deviation about their mean), the
    // scatter of the line the boom records.
    double LineScatter = 0.0;
};

// The earlier passes either side and then the fill-in pass between them,
// each from its own start (application off over the jump). A record is
// right when each section is open unless the pass beside it lies deeper
// under it than its coverage control allows.
inline SFillInResult DriveFillIn(const SFillIn& c, uint32_t seed = 1) {
    SKernelRig rig(c.Sections, c.Control, c.Trailed, 2.0, c.Drawbar, c.Body, c.OnTime, c.OffTime);
    double width = 0.0;
    for (double w : c.Sections) width += w;
    const SDense fill = Integrate(c.Legs, c.Heading);
    const SDense left = Offset(fill, -(width - c.LeftOverlap));
    const SDense right = Offset(fill, width - c.RightOverlap);
    const double step = c.Speed / 3.6 / c.Hz;
    const double earlierHz = c.EarlierHz > 0.0 ? c.EarlierHz : c.Hz;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Each pass from its own start (application off over the jump), or one
    // drive through them all (application off in the turns).
    std::vector<SDrive> drives;
    const SDense back = Reversed(right);
    const SDense* passes[3] = {&left, c.Turns ? &back : &right, &fill};
    for (int pass = 0; pass < 3; ++pass) {
        const SDense antenna = AntennaFor(*passes[pass], c.Trailed, c.Drawbar, c.Body);
        if (pass == 0 || !c.Turns) drives.emplace_back();
        if (!drives.back().Pass.empty()) Append(drives.back(), UTurnRight(drives.back(), antenna.Place.front()), -1);
        Append(drives.back(), antenna, pass);
    }
    uint32_t firstOf[3] = {};
    struct SLookAhead {
        CPoint Start, End;
    };
    std::vector<SLookAhead> tested;  // the fill-in's off-time look-ahead lines
    for (const SDrive& drive : drives) {
        int pass = -1, n = 0;
        // A pass driven on its own may run at the earlier passes' rate.
        const double hz = !c.Turns && !drive.Pass.empty() && drive.Pass.front() != 2 ? earlierHz : c.Hz;
        double passStart = 0.0;
        for (size_t i : Every(drive.Antenna, c.Speed / 3.6 / hz)) {
            if (drive.Pass[i] != pass) {
                pass = drive.Pass[i];
                if (pass >= 0) firstOf[pass] = rig.f.Job.NextCoverageId();
                n = 0;
                passStart = drive.Antenna.Along[i];
            }
            const double intoPass = drive.Antenna.Along[i] - passStart;
            if (pass == 2 && intoPass >= c.GapFrom && intoPass < c.GapFrom + c.GapMetres) {
                rig.f.AdvanceMs(static_cast<int64_t>(std::lround(1000.0 / hz)));
                continue;
            }
            rig.f.Work.SetApplicationOn(pass >= 0 && n++ >= 3);
            CPoint p = drive.Antenna.Place[i];
            if (pass == 2 && c.Noise > 0.0) {
                const double r = c.Noise * std::sqrt(unit(random)), a = 2.0 * std::numbers::pi * unit(random);
                p = p + CPoint(r * std::cos(a), r * std::sin(a));
            }
            rig.Fix(p, drive.Antenna.Heading[i], c.Speed, hz);
            if (pass == 2) {
                const CCoverageLine& line = rig.h.kernel->GetBoomSectionManager()->GetLastLookAheadLine();
                tested.push_back({line.Start, line.End});
            }
        }
    }
    // Where the curve starts: the first leg that turns (a straight pass is
    // judged from its start).
    double curveStart = 0.0;
    for (const SLeg& leg : c.Legs) {
        if (leg.TurnFrom != 0.0 || leg.TurnTo != 0.0) break;
        curveStart += leg.Metres;
    }
    if (curveStart >= fill.Along.back() - 1.0) curveStart = 0.0;  // a straight
    // From 15 m into the curve; a trailed implement swings into it over
    // 20 m, and fixes more than 3 m apart tell the turn from their third
    // in it, which the longer look-ahead reaches that much earlier.
    const double reach = c.Speed / 3.6 * std::max(c.OnTime, c.OffTime);
    const double settled =
        c.JudgeFrom >= 0.0 ? c.JudgeFrom : std::max({15.0, c.Trailed ? 20.0 : 0.0, 3.0 * step + reach});
    auto limit = [&](double sectionWidth) {
        static constexpr double kPercent[] = {0, 0, 5, 10, 20, 30, 40, 50};
        return std::max(0.04, sectionWidth * kPercent[c.Control] / 100.0);
    };
    // The edges the earlier passes laid: the left pass's right ends, the
    // right pass's left ends (its right ends when it was driven back); and
    // the fill-in's own ends.
    std::vector<CPoint> leftEdge, rightEdge, fillLeft, fillRight;
    for (auto* n = rig.f.Job.CoverageRecords.FindNode(firstOf[0], 0); n; n = rig.f.Job.CoverageRecords.GetNext(n)) {
        const CCoverageData& r = *n->data;
        if (n->key1 >= firstOf[2]) {
            fillLeft.emplace_back(r.LEasting, r.LNorthing);
            fillRight.emplace_back(r.REasting, r.RNorthing);
        } else if (n->key1 < firstOf[1]) {
            leftEdge.emplace_back(r.REasting, r.RNorthing);
        } else if (c.Turns) {
            rightEdge.emplace_back(r.REasting, r.RNorthing);
        } else {
            rightEdge.emplace_back(r.LEasting, r.LNorthing);
        }
    }
    // The nearest point of an edge (nearest segment) to `p`.
    auto nearest = [](const std::vector<CPoint>& edge, const CPoint& p) {
        CPoint best(1e12, 1e12);
        for (size_t k = 0; k + 1 < edge.size(); ++k) {
            const CPoint a = edge[k], b = edge[k + 1], ab = b - a;
            const double len2 = ab.x * ab.x + ab.y * ab.y;
            const double u = len2 > 0 ? std::clamp(((p - a).x * ab.x + (p - a).y * ab.y) / len2, 0.0, 1.0) : 0.0;
            const CPoint q = a + ab * u;
            if (q.DistanceTo(p) < best.DistanceTo(p)) best = q;
        }
        return best;
    };
    // How far `p` lies right of the edge, across `heading`.
    auto rightOf = [&](const std::vector<CPoint>& edge, const CPoint& p, double heading) {
        const CPoint right = Moved(CPoint(0, 0), heading + 90.0, 1.0);
        const CPoint q = nearest(edge, p);
        return (p - q).x * right.x + (p - q).y * right.y;
    };
    // Where `p` lies along the fill-in's path: the nearest place, searched
    // onwards from `from`.
    auto alongFill = [&](const CPoint& p, size_t& from) {
        size_t best = from;
        for (size_t k = from; k < fill.Place.size() && k < from + 20000; ++k)
            if (fill.Place[k].DistanceTo(p) < fill.Place[best].DistanceTo(p)) best = k;
        from = best;
        return best;
    };
    // Beyond the earlier passes' ends the look-ahead finds fresh ground:
    // past the fill-in's end, and past the last place a pass beside was
    // recorded, which the look-ahead reaches that much before. A pass
    // driven back is recorded from its fourth fix past its turn, 9-18 m
    // short of the fill-in's end at 1 Hz: judged there as if it went on,
    // sections opened over fresh ground counted as wrong.
    auto alongAnywhere = [&](const CPoint& p) {
        size_t best = 0;
        for (size_t k = 1; k < fill.Place.size(); ++k)
            if (fill.Place[k].DistanceTo(p) < fill.Place[best].DistanceTo(p)) best = k;
        return fill.Along[best];
    };
    double end = fill.Along.back() - reach - 3.0;
    for (const std::vector<CPoint>* edge : {&leftEdge, &rightEdge})
        if (!edge->empty())
            end = std::min(end, std::max(alongAnywhere(edge->front()), alongAnywhere(edge->back())) - reach);
    const uint16_t all = static_cast<uint16_t>((1u << c.Sections.size()) - 1u);
    SFillInResult res;
    size_t near = 0;
    for (const SLookAhead& line : tested) {
        const double along = fill.Along[alongFill((line.Start + line.End) * 0.5, near)];
        if (along < curveStart + settled || along > end) continue;
        res.LookAheadOffLine = std::max({res.LookAheadOffLine, nearest(fillLeft, line.Start).DistanceTo(line.Start),
                                         nearest(fillRight, line.End).DistanceTo(line.End)});
    }
    // The fill-in's records over the stretch judged, with the overlaps
    // each really has with the passes either side.
    struct SRecord {
        double Along, OverLeft, OverRight;
        uint16_t Status;
    };
    std::vector<SRecord> records;
    near = 0;
    for (auto* n = rig.f.Job.CoverageRecords.FindNode(firstOf[2], 0); n; n = rig.f.Job.CoverageRecords.GetNext(n)) {
        const CCoverageData& r = *n->data;
        const CPoint mid((r.LEasting + r.REasting) / 2, (r.LNorthing + r.RNorthing) / 2);
        const size_t best = alongFill(mid, near);
        const double along = fill.Along[best];
        if (along < curveStart + settled || along > end) continue;
        const double heading = fill.Heading[best];
        records.push_back({along, -rightOf(leftEdge, CPoint(r.LEasting, r.LNorthing), heading),
                           rightOf(rightEdge, CPoint(r.REasting, r.RNorthing), heading),
                           static_cast<uint16_t>(r.SectionsStatus)});
    }
    double sum = 0.0, sumSquares = 0.0;
    for (const SRecord& r : records) {
        for (double over : {r.OverLeft - c.LeftOverlap, r.OverRight - c.RightOverlap}) {
            sum += over;
            sumSquares += over * over;
        }
    }
    if (records.size() > 1) {
        const double mean = sum / (2.0 * records.size());
        res.LineScatter = std::sqrt(std::max(0.0, sumSquares / (2.0 * records.size()) - mean * mean));
    }
    const double margin = std::max(0.005, c.ScatterMargin > 0.0 ? c.ScatterMargin * res.LineScatter : c.Noise);
    for (const SRecord& r : records) {
        uint16_t expected = 0;
        bool unclear = false;
        for (size_t i = 0; i < c.Sections.size(); ++i) {
            bool open = true;
            for (const auto& [side, over] :
                 {std::pair{i == 0, r.OverLeft}, std::pair{i + 1 == c.Sections.size(), r.OverRight}}) {
                if (!side) continue;
                if (over > limit(c.Sections[i])) open = false;
                unclear |= std::fabs(over - limit(c.Sections[i])) < margin;
            }
            if (open) expected = static_cast<uint16_t>(expected | (1u << i));
        }
        if (unclear) continue;
        ++res.Checked;
        // After a turn an implement swings in over some seven body lengths
        // (to a thousandth of where it started), beside the pass driven back
        // too.
        const double swingIn = c.Trailed ? 7.0 * c.Body : 0.0;
        if (!c.Turns || (r.Along > swingIn && r.Along < fill.Along.back() - swingIn))
            res.MaxDesignError = std::max(
                {res.MaxDesignError, std::fabs(r.OverLeft - c.LeftOverlap), std::fabs(r.OverRight - c.RightOverlap)});
        if ((r.Status & all) == expected) continue;
        ++res.Wrong;
        char text[96];
        std::snprintf(text, sizeof text, "%.1fm:%u/%u:%.1f:%.1f ", r.Along, static_cast<unsigned>(r.Status & all),
                      static_cast<unsigned>(expected), r.OverLeft * 100.0, r.OverRight * 100.0);
        res.WrongRecords += text;
        bool changing = false;
        for (double change : c.Changes) changing |= r.Along > change - c.ChangeBefore && r.Along < change + c.After;
        if (changing) {
            ++res.NearChange;
            continue;
        }
        res.WrongAt += std::to_string(std::lround(r.Along)) + " ";
        if (res.WrongFrom < 0) {
            res.WrongFrom = r.Along;
            res.Detail = "sections " + std::to_string(r.Status & all) + " where " + std::to_string(expected);
        }
    }
    return res;
}

}  // namespace motiontest
