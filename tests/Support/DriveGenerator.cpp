/*
 * Builds simulated field drives and the results a test compares against. A generator turns a plan
 * into path pieces in UTM metres. The turtle walks them and appends one epoch per time step, and
 * once the path is complete each epoch becomes a GGA and VTG pair. An epoch stores no time: its
 * index divided by the rate gives it, so the sentence writer and the expected closings must count
 * epochs alike. The closings are worked out from the recorded pass lines, not from the sentences.
 */
#include "tests/Support/DriveGenerator.h"

#include <GeographicLib/UTMUPS.hpp>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <random>

namespace testsupport {
namespace {

constexpr double kPi = 3.14159265358979323846;
double Rad(double deg) { return deg * kPi / 180.0; }
double Norm360(double deg) {
    // fmod keeps the sign of its input, so -90 stays -90 here and becomes 270 below.
    double h = std::fmod(deg, 360.0);
    return h < 0 ? h + 360.0 : h;
}

std::string Fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Degrees and decimal minutes as NMEA wants them: 51.897 with two degree digits gives
// "5153.8200000,N", since 0.897 * 60 = 53.82. The field width of 10 keeps a leading zero on
// minutes below ten.
std::string Angle(double value, int degreeDigits, char pos, char neg) {
    const double a = std::fabs(value);
    const int deg = static_cast<int>(a);
    const double min = (a - deg) * 60.0;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%0*d%010.7f,%c", degreeDigits, deg, min, value < 0 ? neg : pos);
    return buf;
}

}  // namespace

std::string NmeaTime(double secondsOfDay) {
    // Rounds to whole hundredths before splitting, so a carry reaches the minutes: 59.996 s
    // becomes 6000 hundredths and prints as 000100.00, not as 60 seconds. Hours wrap at 24.
    const long hundredths = std::lround(secondsOfDay * 100.0);
    const long h = (hundredths / 360000) % 24, m = (hundredths / 6000) % 60, s = (hundredths / 100) % 60,
               cs = hundredths % 100;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02ld%02ld%02ld.%02ld", h, m, s, cs);
    return buf;
}

namespace {

// Drives a pen along straights and arcs and drops an epoch every `step`
// metres of path, carrying the remainder from one piece to the next.
class Turtle {
public:
    // Keeps references to the drive and the plan, so both must outlive the turtle.
    Turtle(GeneratedDrive& out, double x, double y, double heading, double step, const FieldDrivePlan& plan)
        : out_(out), x_(x), y_(y), h_(heading), step_(step), plan_(plan) {}

    // Adds epochs, and so time, without moving. The carry is untouched, so spacing resumes as if
    // there had been no stop.
    void Rest(int epochs, DrivePhase phase) {
        for (int i = 0; i < epochs; ++i) Emit(x_, y_, h_, 0.0, phase, -1);
    }
    void Straight(double len, DrivePhase phase, int pass = -1) {
        const double sx = std::sin(Rad(h_)), sy = std::cos(Rad(h_));
        const double x0 = x_, y0 = y_;
        Walk(len, [&](double s) { Emit(x0 + s * sx, y0 + s * sy, h_, plan_.speedKmh, phase, pass); });
        // Moves to the exact end of the piece, not to the last epoch, so the step length never
        // shifts the geometry.
        x_ = x0 + len * sx;
        y_ = y0 + len * sy;
    }
    // Turns `angle` degrees on a circle of `radius`, clockwise when `right`.
    void Arc(double radius, double angle, bool right, DrivePhase phase) {
        const double h0 = h_;
        const double side = right ? 1.0 : -1.0;
        // The centre lies one radius to the right or left of the heading. From heading 0, a right
        // quarter turn of radius 12 ends 12 m east and 12 m north, heading 90.
        const double cx = x_ + side * radius * std::cos(Rad(h0));
        const double cy = y_ - side * radius * std::sin(Rad(h0));
        auto at = [&](double turned, double& x, double& y, double& h) {
            h = h0 + side * turned;
            x = cx - side * radius * std::cos(Rad(h));
            y = cy + side * radius * std::sin(Rad(h));
        };
        Walk(radius * Rad(angle), [&](double s) {
            double x, y, h;
            at(s / radius * 180.0 / kPi, x, y, h);
            Emit(x, y, Norm360(h), plan_.speedKmh, phase, -1);
        });
        double h;
        // Sets the pen from the full angle, since the last epoch usually falls short of the end of
        // the arc.
        at(angle, x_, y_, h);
        h_ = Norm360(h);
    }
    double X() const { return x_; }
    double Y() const { return y_; }

private:
    // Calls back at each multiple of the step, measured across pieces. With a step of 0.6 and a
    // length of 1.0, epochs fall at 0 and 0.6, and the next piece begins at 1.2 - 1.0 = 0.2. The
    // small tolerance keeps an epoch at the very end in this piece despite rounding; the carry is
    // then a full step, so the joint gets no second epoch. The step must be above zero for the
    // loop to end.
    void Walk(double len, const std::function<void(double)>& emitAt) {
        double s = carry_;
        for (; s <= len + 1e-9; s += step_) emitAt(s);
        carry_ = s - len;
    }
    void Emit(double x, double y, double h, double v, DrivePhase phase, int pass) {
        // Satellite count and HDOP keep the defaults of the epoch type.
        DriveEpoch ep;
        ep.e = x, ep.n = y, ep.heading = h, ep.speedKmh = v, ep.phase = phase, ep.pass = pass;
        ep.quality = plan_.quality;
        out_.epochs.push_back(ep);
    }

    GeneratedDrive& out_;
    double x_, y_, h_;
    double step_;
    // Distance from the start of the next piece to its first epoch.
    double carry_ = 0.0;
    const FieldDrivePlan& plan_;
};

}  // namespace

// The checksum is the XOR of the characters between "$" and "*", as two upper-case hex digits:
// body "A" gives "$A*41" and CR LF.
std::string NmeaChecksummed(const std::string& body) {
    unsigned char x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", x);
    return "$" + body + tail;
}

std::string NmeaGga(double secondsOfDay, double lat, double lon, int quality, int sats, double hdop) {
    // Two fields, correction age and station id, left empty for qualities without corrections
    // (here 0, 1 and 3).
    std::string diff = ",";
    if (quality == 2) diff = "3.0,0120";
    else if (quality >= 4) diff = "1.0,0001";
    return NmeaChecksummed("GPGGA," + NmeaTime(secondsOfDay) + "," + Angle(lat, 2, 'N', 'S') + "," +
                           Angle(lon, 3, 'E', 'W') + "," + std::to_string(quality) + "," + (sats < 10 ? "0" : "") +
                           std::to_string(sats) + "," + Fmt("%.1f", hdop) + ",45.3,M,46.9,M," + diff);
}

// The magnetic track is the true one less a fixed 2.2 degrees, wrapped: 1.0 gives 358.8. Knots
// come from km/h, so 10 km/h prints as 05.40.
std::string NmeaVtg(double headingDeg, double speedKmh, int quality) {
    const char mode = quality == 0 ? 'N' : (quality == 1 ? 'A' : 'D');
    return NmeaChecksummed("GPVTG," + Fmt("%05.1f", headingDeg) + ",T," + Fmt("%05.1f", Norm360(headingDeg - 2.2)) +
                           ",M," + Fmt("%05.2f", speedKmh / 1.852) + ",N," + Fmt("%05.2f", speedKmh) + ",K," + mode);
}

namespace {

void WriteSentences(GeneratedDrive& d, const FieldDrivePlan& plan) {
    d.nmea.reserve(d.epochs.size() * 130);
    std::mt19937 random(plan.noiseSeed);
    // A normal distribution needs a deviation above zero; the 1.0 stands in when noise is off, and
    // nothing is drawn then.
    std::normal_distribution<double> noise(0.0, plan.noiseM > 0.0 ? plan.noiseM : 1.0);
    for (size_t i = 0; i < d.epochs.size(); ++i) {
        const DriveEpoch& ep = d.epochs[i];
        double e = ep.e, n = ep.n;
        if (plan.noiseM > 0.0) {
            e += noise(random);
            n += noise(random);
        }
        double lat = 0, lon = 0;
        // Uses the zone found for the field corner for every epoch, so the metres are read back in
        // the grid they were laid out in.
        GeographicLib::UTMUPS::Reverse(d.zone, d.north, e, n, lat, lon);
        const double sec = plan.startSecondsOfDay + static_cast<double>(i) / plan.hz;
        d.nmea += NmeaGga(sec, lat, lon, ep.quality, ep.sats, ep.hdop);
        d.nmea += NmeaVtg(ep.heading, ep.speedKmh, ep.quality);
    }
}

}  // namespace

// The lap returns to its start heading north, and the S bend leads from there to the first pass,
// so pieces must keep this order.
GeneratedDrive GenerateFieldDrive(const FieldDrivePlan& plan) {
    GeneratedDrive d;
    GeographicLib::UTMUPS::Forward(plan.lat0, plan.lon0, d.zone, d.north, d.e0, d.n0);
    const double b = plan.boomWidth;
    const double h = b / 2.0;   // headland lap centre line, half a boom in
    const double rc = plan.cornerRadius;
    const double step = plan.speedKmh / 3.6 / plan.hz;

    // Starts on the western lap line, just north of where the last corner arc will end.
    Turtle t(d, d.e0 + h, d.n0 + h + rc, 0.0, step, plan);
    t.Rest(plan.restEpochs, DrivePhase::Rest);
    // Headland lap, clockwise.
    const double sideN = plan.height - 2 * h - 2 * rc, sideE = plan.width - 2 * h - 2 * rc;
    for (int side = 0; side < 4; ++side) {
        t.Straight(side % 2 == 0 ? sideN : sideE, DrivePhase::Headland);
        t.Arc(rc, 90.0, true, DrivePhase::Headland);
    }
    // Over to the first pass: one boom east with an S bend.
    t.Arc(h, 90.0, true, DrivePhase::Transit);
    // The two quarter arcs add up to one boom east and one boom north, heading north again.
    t.Arc(h, 90.0, false, DrivePhase::Transit);

    // Passes, north and south, inside the headland; from `shiftedPass` on
    // they sit `shift` further west, so that pass overlaps the one before.
    std::vector<double> xs;
    for (int k = 0;; ++k) {
        // The first centre line is 1.5 booms in, so its west edge meets the headland. In a 300 m
        // field with a 24 m boom the lines lie at 36, 60 and so on up to 252. A shift can make
        // room for one more: moved 12 m west, the line at 276 becomes 264 and fits.
        const double x = d.e0 + 1.5 * b + k * b - (plan.shiftedPass >= 0 && k >= plan.shiftedPass ? plan.shift : 0.0);
        if (x + b / 2 > d.e0 + plan.width - b + 1e-6) break;
        xs.push_back(x);
    }
    const double yLow = d.n0 + b, yHigh = d.n0 + plan.height - b;
    for (size_t k = 0; k < xs.size(); ++k) {
        const bool up = k % 2 == 0;
        // The S bend ends north of the headland edge, so the first pass starts where the turtle
        // stands.
        const double yFrom = k == 0 ? t.Y() : (up ? yLow : yHigh);
        const double yTo = up ? yHigh : yLow;
        d.passes.push_back(PassLine{xs[k], yFrom, yTo});
        t.Straight(std::fabs(yTo - yFrom), DrivePhase::Pass, static_cast<int>(k));
        // Half circle onto the next pass: eastwards right at the north end and
        // left at the south, westwards (back over an earlier pass) the other way.
        if (k + 1 < xs.size()) {
            const double dx = xs[k + 1] - xs[k];
            t.Arc(std::fabs(dx) / 2.0, 180.0, up == (dx > 0), DrivePhase::Turn);
        }
    }
    t.Rest(plan.restEpochs, DrivePhase::Stop);
    // Comes last because times are counted from the finished epoch list.
    WriteSentences(d, plan);
    return d;
}

FieldDrivePlan ShortFieldPlan() {
    FieldDrivePlan plan;
    plan.height = 88.0;      // 40 m passes inside a one-boom headland
    plan.width = 100.0;
    plan.speedKmh = 15.0;
    plan.shiftedPass = 2;
    plan.shift = 1.5 * 4.8;  // one and a half sections of the test rig's boom
    return plan;
}

// Always three passes, the first along the west edge; the field width and corner radius play no
// part.
GeneratedDrive GenerateShortFieldDrive(const FieldDrivePlan& plan) {
    GeneratedDrive d;
    GeographicLib::UTMUPS::Forward(plan.lat0, plan.lon0, d.zone, d.north, d.e0, d.n0);
    const double b = plan.boomWidth;
    const double h = b / 2.0;
    const double step = plan.speedKmh / 3.6 / plan.hz;
    const double yLow = d.n0 + b, yHigh = d.n0 + plan.height - b;

    std::vector<double> xs;
    for (int k = 0; k < 3; ++k)
        xs.push_back(d.e0 + h + k * b - (plan.shiftedPass >= 0 && k >= plan.shiftedPass ? plan.shift : 0.0));

    // The south headland side westward, half a boom in, then a quarter turn
    // of half a boom onto the first pass at its south end.
    Turtle t(d, xs.back() + b, d.n0 + h, 270.0, step, plan);
    t.Rest(plan.restEpochs, DrivePhase::Rest);
    t.Straight(t.X() - (xs.front() + h), DrivePhase::Headland);
    t.Arc(h, 90.0, true, DrivePhase::Transit);
    for (size_t k = 0; k < xs.size(); ++k) {
        const bool up = k % 2 == 0;
        const double yFrom = k == 0 ? t.Y() : (up ? yLow : yHigh);
        const double yTo = up ? yHigh : yLow;
        d.passes.push_back(PassLine{xs[k], yFrom, yTo});
        t.Straight(std::fabs(yTo - yFrom), DrivePhase::Pass, static_cast<int>(k));
        // Turning right at the north end assumes the next line lies to the east, so the shift must
        // stay below one boom.
        if (k + 1 < xs.size()) t.Arc((xs[k + 1] - xs[k]) / 2.0, 180.0, up, DrivePhase::Turn);
    }
    t.Rest(plan.restEpochs, DrivePhase::Stop);
    WriteSentences(d, plan);
    return d;
}

// Starts at the second pass, as the first has none before it. In the short plan the third pass
// spans 40.8 to 64.8 and the second 24 to 48, so section 1 is fully covered and section 2 (45.6 to
// 50.4) by 2.4 of 4.8 m, a share of 0.50.
std::vector<SectionClosing> ExpectedClosings(const GeneratedDrive& d, const FieldDrivePlan& plan, int sections) {
    std::vector<SectionClosing> out;
    const double sw = plan.boomWidth / sections;
    for (size_t k = 1; k < d.passes.size(); ++k) {
        const PassLine& p = d.passes[k];
        const bool north = p.yTo > p.yFrom;
        double first = -1, last = -1;
        for (size_t i = 0; i < d.epochs.size(); ++i) {
            if (d.epochs[i].phase != DrivePhase::Pass || d.epochs[i].pass != static_cast<int>(k)) continue;
            // Must stay the same formula as in WriteSentences, or the limits no longer match the
            // GGA times.
            const double sec = plan.startSecondsOfDay + static_cast<double>(i) / plan.hz;
            if (first < 0) first = sec;
            last = sec;
        }
        for (int s = 0; s < sections; ++s) {
            // Section 1 is the left end: west when driving north.
            const double a = north ? p.x - plan.boomWidth / 2 + s * sw : p.x + plan.boomWidth / 2 - (s + 1) * sw;
            double covered = 0;
            for (size_t j = 0; j < k; ++j) {
                const double lo = d.passes[j].x - plan.boomWidth / 2, hi = d.passes[j].x + plan.boomWidth / 2;
                covered += std::max(0.0, std::min(hi, a + sw) - std::max(lo, a));
            }
            // Passes that only touch can overlap by a rounding error; the threshold drops those.
            if (covered > 1e-6) out.push_back(SectionClosing{static_cast<int>(k) + 1, s + 1, covered / sw, first, last});
        }
    }
    return out;
}

// Times are written as in the sentences, so a line can be matched to a GGA by its text.
std::string ClosingsText(const std::vector<SectionClosing>& closings) {
    std::string text =
        "# Sections over ground an earlier pass applied, for a 24 m boom of five 4.8 m sections.\n"
        "# pass,section,covered share,first fix,last fix (UTC) of the pass\n";
    for (const auto& c : closings) {
        char line[96];
        std::snprintf(line, sizeof line, "%d,%d,%.2f,%s,%s\n", c.pass, c.section, c.coveredShare,
                      NmeaTime(c.fromSeconds).c_str(), NmeaTime(c.toSeconds).c_str());
        text += line;
    }
    return text;
}

}  // namespace testsupport
