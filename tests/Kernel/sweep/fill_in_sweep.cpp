// The seam sweep: some 2,770 fill-in drives (motiontest::DriveFillIn)
// over booms, widths, path shapes, fix rates, speeds, seams and overlaps,
// and noise, fixed booms up to 36 m over clothoids at 1-2 Hz and into
// gentle curves at 2 Hz, straights after a headland U-turn (fixed and
// trailed, clean and noisy, 1-20 Hz), at the default look-ahead times or
// at each of five settings, one TSV
// line each, so that two builds can be compared drive by
// drive. A measurement, not a test: nothing here passes or fails.
//
//   fill_in_sweep [--shard i/n] [--filter text] > sweep.tsv
//   for i in 0 1; do build/release/tests/fill_in_sweep --shard $i/2 > s$i.tsv & done; wait
//   cat s0.tsv s1.tsv > sweep.tsv        (some 2.5 minutes on 2 processes)
//
// --shard i/n runs every n-th drive from the i-th (0-based), so n processes
// share the grid; --filter keeps the drives whose id holds the text;
// --detail lists each drive's wrong records on stderr; --seeds n drives
// the noisy block with n seeds (two by default), as a change under noise
// is judged over many; --speeds 14,18.5 drives every rate at these speeds
// (km/h) in place of each block's own, between the grid's; --settings all
// drives the grid at each look-ahead setting of kSettings (on/off seconds
// 1.2/0.6, 0.3/0.3, 1/1, 2/1.5, 3/2; some 6 times as long), --settings
// 3/2,0.6/1.2 at these. Each line: the id
// (boom|width|shape|rate|speed|seams|noise|seed, then |on3off2 for a
// setting other than the default 1.2/0.6) and
//   judged, wrong                from the table's own settled rule, no
//                                allowance anywhere;
//   judged_change, wrong_change  as the change rows judge: wrong records
//                                from 10 m before to `After` past each
//                                change of turn allowed, a spiral judged
//                                from `After` past its start, a straight
//                                after a U-turn from the longer look-ahead
//                                and 10 m past the turn.
// Compare two runs with tools/sweep_compare OLD.tsv NEW.tsv. Only the
// fill-in header, the platform's number reading and the kernel's public
// calls it makes are needed, so the tool builds on older commits too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "API/Platform/Numbers.h"
#include "tests/Kernel/FillInDrive.h"

namespace {

using namespace motiontest;

struct SBoom {
    const char* Id;
    bool Trailed;
    double Drawbar, Body;
    // Metres of straight before the shape: a trailed implement placed
    // afresh behind the antenna at the pass's start swings in over it.
    double Lead;
    bool Turns = false;
};
const SBoom kFixed{"fixed", false, SKernelRig::kDrawbar, SKernelRig::kBody, 20.0};
// The same boom driving the three passes as one drive, U-turns between
// them and the middle one driven back (FillInDrive's `Turns`).
const SBoom kFixedTurns{"fixedturns", false, SKernelRig::kDrawbar, SKernelRig::kBody, 20.0, true};
const SBoom kTrailed4{"trailed4", true, 1.5, 4.0, 40.0};
const SBoom kTrailedTurns{"trailedturns", true, 1.5, 4.0, 40.0, true};
const SBoom kTrailed9{"trailed9", true, 2.0, 9.0, 70.0};

struct SShape {
    std::string Id;
    std::vector<SLeg> Legs;
    std::vector<double> Changes;  // metres along where the turn changes
    bool SpiralStart = false;     // the turn grows from the curve's start
    double Heading = kFillInHeading;
    // Metres into the curve from which records are judged (below 0: the
    // drive's own rule).
    double JudgeFrom = -1.0;
};

std::vector<SShape> Shapes(double lead) {
    std::vector<SShape> s;
    s.push_back({"straight", {Straight(lead + 80.0)}, {}});
    for (double r : {50.0, 60.0, 100.0, 200.0, 400.0, 1000.0})
        for (double side : {1.0, -1.0})
            s.push_back({"R" + std::to_string(int(r)) + (side < 0 ? "L" : ""), {Straight(lead), Arc(90, side * r)}, {}});
    // Entered after a longer straight, so the fill-in has settled on it.
    s.push_back({"entryR200", {Straight(lead + 36.0), Arc(90, 200)}, {}});
    s.push_back({"exitR100", {Straight(lead), Arc(60, 100), Straight(50)}, {lead + 60.0}});
    s.push_back({"flipR50", {Straight(lead), Arc(50, 50), Arc(60, -50)}, {lead + 50.0}});
    s.push_back({"flipR50L", {Straight(lead), Arc(50, -50), Arc(60, 50)}, {lead + 50.0}});
    s.push_back({"spiralR400R50", {Straight(lead), {90, kDegrees / 400, kDegrees / 50}}, {}, true});
    return s;
}

// Clothoids as a field's headland-parallel passes run, at the headings
// testers drove them: out of a gentle curve into a tighter one, and out of
// a straight into a curve, the spiral then an arc of its end radius.
std::vector<SShape> Clothoids(double lead) {
    std::vector<SShape> s;
    struct SClothoid {
        const char* Id;
        double From, To, Metres, Arc, Heading;
    };
    const SClothoid kinds[] = {{"clothoidR400R200", 400, 200, 83, 25, 105.4},
                               {"clothoidR400R150", 400, 150, 60, 30, 263.3},
                               {"entryClothoidR200", 0, 200, 89, 25, 116.1},
                               {"spiralR400R200", 400, 200, 83, 25, 163.4}};
    for (const SClothoid& k : kinds) {
        for (double side : {1.0, -1.0}) {
            const double from = k.From > 0 ? side * kDegrees / k.From : 0.0, to = side * kDegrees / k.To;
            s.push_back({std::string(k.Id) + (side < 0 ? "L" : ""),
                         {Straight(lead), {k.Metres, from, to}, Arc(k.Arc, side * k.To)},
                         {},
                         true,
                         k.Heading});
        }
    }
    return s;
}

// The fill-in's straight after the headland U-turn from the pass driven
// back: long enough that a boom settled on it is judged over 100 m.
std::vector<SShape> UTurnStraights(double lead) {
    return {{"straightU", {Straight(lead + 130.0)}, {}}};
}

// Entries into gentle curves: a straight, 80 m of arc, 40 m of straight,
// judged from the curve's start.
std::vector<SShape> Entries(double lead) {
    std::vector<SShape> s;
    for (double r : {400.0, 500.0, 600.0, 700.0, 800.0, 1000.0})
        for (double side : {1.0, -1.0})
            s.push_back({"entryR" + std::to_string(int(r)) + (side < 0 ? "L" : ""),
                         {Straight(lead), Arc(80, side * r), Straight(40)},
                         {lead, lead + 80.0},
                         false,
                         36.7,
                         0.0});
    return s;
}

constexpr double kRates[] = {1, 2, 5, 10, 20};

// A block of the grid: one rig, every shape, rate and seam, the speeds of
// each rate, the noise seeds.
struct SBlock {
    const SBoom* Boom;
    const char* WidthId;
    std::vector<double> Sections;
    double Noise;
    int Seeds;
    // Metres of the passes either side under the fill-in that should leave
    // its sections open; with 2 cm noise 1 cm, as a record within the
    // noise of the 4 cm limit is not judged at all.
    double Seam;
    std::vector<double> Speeds[5];  // km/h, for each of kRates
    // Metres of the passes either side under the fill-in: the seam and
    // 10 cm, or these.
    std::vector<double> Overlaps = {};
    bool Clothoids = false;  // the clothoid shapes instead of the grid's
    bool Entries = false;    // the gentle entries instead of the grid's
    bool UTurns = false;     // the straight after a U-turn instead of the grid's
    uint8_t Control = 1;     // the coverage control code
};

// Look-ahead times (on, off; seconds) an owner sets for his valves: the
// default first, its drives' ids as before; the others' ids end in the
// setting.
struct SSetting {
    double On, Off;
};
constexpr SSetting kSettings[] = {{1.2, 0.6}, {0.3, 0.3}, {1.0, 1.0}, {2.0, 1.5}, {3.0, 2.0}};

std::vector<SBlock> Blocks() {
    const std::vector<double> one = {3.0}, fifteen(15, 1.0), widest = {36.0}, threeOnes = {1.0, 1.0, 1.0};
    // Slow and fast for each rate, as booms are driven at it; the noise
    // block at the speeds the noisy rows drive.
    const std::vector<double> both[5] = {{12, 25}, {12, 25}, {16, 25}, {12, 25}, {8, 20}};
    const std::vector<double> fast[5] = {{25}, {25}, {25}, {25}, {20}};
    const std::vector<double> noisy[5] = {{25}, {20}, {20}, {20}, {10}};
    auto block = [](const SBoom& boom, const char* id, const std::vector<double>& sections, double noise, int seeds,
                    const std::vector<double> (&speeds)[5]) {
        SBlock b{&boom, id, sections, noise, seeds, noise > 0.0 ? 0.01 : 0.02, {}};
        for (int i = 0; i < 5; ++i) b.Speeds[i] = speeds[i];
        return b;
    };
    // Fixed booms at 1-2 Hz over clothoids, with seams of 1-3 cm and
    // overlaps of 8 cm: the 36 m boom as twelve 3 m sections.
    const std::vector<double> twelve(12, 3.0);
    const std::vector<double> lowRates[5] = {{20, 25}, {20, 25}, {}, {}, {}};
    auto clothoids = [&](const char* id, const std::vector<double>& sections) {
        SBlock b = block(kFixed, id, sections, 0.0, 1, lowRates);
        b.Overlaps = {0.01, 0.02, 0.03, 0.08};
        b.Clothoids = true;
        return b;
    };
    // Fixed 3 m and 36 m booms at 2 Hz into gentle curves, over seams of
    // 1.5-2 cm, each pass from its own start and all in one drive.
    const std::vector<double> entryRates[5] = {{}, {18, 20, 21.4, 24}, {}, {}, {}};
    auto entries = [&](const SBoom& boom, const char* id, const std::vector<double>& sections) {
        SBlock b = block(boom, id, sections, 0.0, 1, entryRates);
        b.Overlaps = {0.015, 0.017, 0.02};
        b.Entries = true;
        return b;
    };
    // Straights after a headland U-turn, as one drive through the passes,
    // clean and with 2 cm noise, fixed booms and a trailed one at 1-20 Hz
    // at two speeds off the grid.
    const std::vector<double> offGrid[5] = {{11.3, 21.2}, {11.3, 21.2}, {11.3, 21.2}, {11.3, 21.2}, {11.3, 21.2}};
    auto uturns = [&](const SBoom& boom, const char* id, const std::vector<double>& sections, double noise) {
        SBlock b = block(boom, id, sections, noise, noise > 0.0 ? 2 : 1, offGrid);
        b.Overlaps = noise > 0.0 ? std::vector<double>{0.01, 0.07} : std::vector<double>{0.02, 0.07};
        b.UTurns = true;
        return b;
    };
    // 1 m sections allowed 10 cm (code 3), the pass beside 7 or 12.8 cm
    // over.
    SBlock code3 = uturns(kFixedTurns, "3x1mCode3", threeOnes, 0.02);
    code3.Control = 3;
    code3.Overlaps = {0.07, 0.128};
    return {uturns(kFixedTurns, "3m", one, 0.0),          uturns(kFixedTurns, "3x1m", threeOnes, 0.0),
            uturns(kFixedTurns, "15x1m", fifteen, 0.0),   uturns(kTrailedTurns, "15x1m", fifteen, 0.0),
            uturns(kFixedTurns, "3m", one, 0.02),         uturns(kFixedTurns, "3x1m", threeOnes, 0.02),
            uturns(kTrailedTurns, "3x1m", threeOnes, 0.02), code3,
            block(kFixed, "3m", one, 0.0, 1, both),       block(kFixed, "15x1m", fifteen, 0.0, 1, both),
            block(kTrailed4, "15x1m", fifteen, 0.0, 1, fast), block(kTrailed9, "36m", widest, 0.0, 1, fast),
            block(kFixed, "3x1m", threeOnes, 0.02, 2, noisy), clothoids("3m", one),
            clothoids("3x1m", threeOnes),                   clothoids("15x1m", fifteen),
            clothoids("12x3m", twelve),                     entries(kFixed, "3m", one),
            entries(kFixed, "36m", widest),                 entries(kFixedTurns, "3m", one),
            entries(kFixedTurns, "36m", widest)};
}

struct SSweepDrive {
    std::string Id;
    SFillIn Drive;
    uint32_t Seed;
    // The change rows' judging: wrong records from 10 m before to `After`
    // past each change allowed, a spiral judged from `After` into it.
    SFillIn ChangeDrive;
    bool SecondDrive;  // the change judging needs a drive of its own
};

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::vector<SSweepDrive> Grid(int noiseSeeds, const std::vector<double>& speeds, const std::vector<SSetting>& settings) {
    std::vector<SSweepDrive> grid;
    for (const SSetting& setting : settings)
    for (const SBlock& b : Blocks()) {
        const std::vector<SShape> shapes = b.UTurns    ? UTurnStraights(b.Boom->Lead)
                                           : b.Entries ? Entries(b.Boom->Lead)
                                           : b.Clothoids ? Clothoids(b.Boom->Lead)
                                                         : Shapes(b.Boom->Lead);
        for (const SShape& shape : shapes) {
            for (int r = 0; r < 5; ++r) {
                const double hz = kRates[r];
                for (double kmh : speeds.empty() || b.Speeds[r].empty() ? b.Speeds[r] : speeds) {
                    const std::vector<double> overlaps =
                        b.Overlaps.empty() ? std::vector<double>{b.Seam, 0.10} : b.Overlaps;
                    for (double overlap : overlaps) {
                        const int seeds = b.Noise > 0.0 && noiseSeeds > 0 ? noiseSeeds : b.Seeds;
                        for (int seed = 1; seed <= seeds; ++seed) {
                            SFillIn c{"", shape.Legs, kmh, hz, overlap, overlap, b.Sections, b.Control, b.Boom->Trailed,
                                      b.Noise};
                            c.Drawbar = b.Boom->Drawbar;
                            c.Body = b.Boom->Body;
                            c.Heading = shape.Heading;
                            c.JudgeFrom = shape.JudgeFrom;
                            c.Turns = b.Boom->Turns;
                            c.OnTime = setting.On;
                            c.OffTime = setting.Off;
                            // As the change rows allow: the off time's
                            // look-ahead and 5 m past the change, or four
                            // fixes (five at 5 Hz and more) where fixes lie
                            // further apart.
                            const double step = kmh / 3.6 / hz;
                            const double after =
                                kmh / 3.6 * setting.Off + std::max(5.0, (hz >= 5 ? 5.0 : 4.0) * step);
                            SFillIn changed = c;
                            changed.Changes = shape.Changes;
                            changed.After = after;
                            // After a U-turn the turn changes where the
                            // pass starts, and a mask is worked out the
                            // longer look-ahead time before its record:
                            // those judged from the change are the ones
                            // worked out past the turn's end and a settling.
                            if (b.UTurns) {
                                changed.Changes = {0.0};
                                changed.After = kmh / 3.6 * std::max(setting.On, setting.Off) +
                                                std::max(10.0, (hz >= 5 ? 5.0 : 4.0) * step);
                            }
                            if (shape.SpiralStart) changed.JudgeFrom = after;
                            const std::string id =
                                std::string(b.Boom->Id) + "|" + b.WidthId + "|" + shape.Id + "|" + Number(hz) + "Hz|" +
                                Number(kmh) + "kmh|" + (overlap < 0.04 ? "seam" : "over") +
                                Number(std::round(overlap * 1000) / 10) + "|noise" + Number(std::round(b.Noise * 100)) +
                                "|seed" + std::to_string(seed) +
                                (setting.On == kSettings[0].On && setting.Off == kSettings[0].Off
                                     ? std::string()
                                     : "|on" + Number(setting.On) + "off" + Number(setting.Off));
                            grid.push_back({id, c, static_cast<uint32_t>(seed), changed, shape.SpiralStart});
                        }
                    }
                }
            }
        }
    }
    return grid;
}

// Failures the kernel harness reports go to stderr and are counted, so
// stdout stays the table.
class CountFailures : public testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const testing::TestPartResult& r) override {
        if (!r.failed()) return;
        ++Count;
        std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.summary());
    }
    int Count = 0;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: fill_in_sweep [--shard i/n] [--filter text] [--detail] [--seeds n] [--speeds kmh,kmh..]"
                 " [--settings all|on/off,on/off..]\n");
    return 2;
}

int Run(int argc, char** argv) {
    int shard = 0, shards = 1;
    std::string filter;
    bool detail = false;
    int noiseSeeds = 0;  // 0: each block's own
    std::vector<double> speeds;  // empty: each block's own
    std::vector<SSetting> settings = {kSettings[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--shard" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d/%d", &shard, &shards) != 2 || shards < 1 || shard < 0 || shard >= shards)
                return Usage();
        } else if (a == "--filter" && i + 1 < argc) {
            filter = argv[++i];
        } else if (a == "--detail") {
            detail = true;
        } else if (a == "--speeds" && i + 1 < argc) {
            const std::string_view list = argv[++i];
            for (size_t from = 0; from <= list.size();) {
                const size_t comma = std::min(list.find(',', from), list.size());
                const std::optional<double> kmh = platform::ParseDouble(list.substr(from, comma - from));
                if (!kmh || !(*kmh > 0.0)) return Usage();
                speeds.push_back(*kmh);
                from = comma + 1;
            }
        } else if (a == "--settings" && i + 1 < argc) {
            const std::string_view list = argv[++i];
            settings.clear();
            if (list == "all") settings.assign(std::begin(kSettings), std::end(kSettings));
            for (size_t from = 0; list != "all" && from <= list.size();) {
                const size_t comma = std::min(list.find(',', from), list.size());
                const std::string_view item = list.substr(from, comma - from);
                const size_t slash = item.find('/');
                const std::optional<double> on = platform::ParseDouble(item.substr(0, slash));
                const std::optional<double> off =
                    slash == std::string_view::npos ? std::nullopt : platform::ParseDouble(item.substr(slash + 1));
                if (!on || !off || !(*on >= 0.0) || !(*off >= 0.0)) return Usage();
                settings.push_back({*on, *off});
                from = comma + 1;
            }
        } else if (a == "--seeds" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d", &noiseSeeds) != 1 || noiseSeeds < 1) return Usage();
        } else {
            return Usage();
        }
    }
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    auto* failures = new CountFailures;
    listeners.Append(failures);  // owned by the listeners

    const auto start = std::chrono::steady_clock::now();
    const std::vector<SSweepDrive> grid = Grid(noiseSeeds, speeds, settings);
    std::printf("#id\tjudged\twrong\tjudged_change\twrong_change\n");
    int drives = 0, wrong = 0, wrongChange = 0, failed = 0;
    for (size_t k = 0; k < grid.size(); ++k) {
        const SSweepDrive& d = grid[k];
        if (static_cast<int>(k % static_cast<size_t>(shards)) != shard) continue;
        if (!filter.empty() && d.Id.find(filter) == std::string::npos) continue;
        const int before = failures->Count;
        const SFillInResult settled = DriveFillIn(d.SecondDrive ? d.Drive : d.ChangeDrive, d.Seed);
        const SFillInResult changed = d.SecondDrive ? DriveFillIn(d.ChangeDrive, d.Seed) : settled;
        if (failures->Count != before) {
            std::fprintf(stderr, "%s: the kernel harness failed\n", d.Id.c_str());
            ++failed;
        }
        // `Wrong` counts every wrong record whatever the allowance windows,
        // so one drive gives both counts unless the judging starts elsewhere.
        std::printf("%s\t%d\t%d\t%d\t%d\n", d.Id.c_str(), settled.Checked, settled.Wrong, changed.Checked,
                    changed.Wrong - changed.NearChange);
        std::fflush(stdout);
        if (detail && settled.Wrong > 0) std::fprintf(stderr, "%s\t%s\n", d.Id.c_str(), settled.WrongRecords.c_str());
        ++drives;
        wrong += settled.Wrong;
        wrongChange += changed.Wrong - changed.NearChange;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%d drives of %zu, %d wrong (%d judged from the change), %.1f s\n", drives, grid.size(), wrong,
                 wrongChange, seconds);
    return failed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fill_in_sweep: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "fill_in_sweep: unknown failure\n");
    }
    return 1;
}
