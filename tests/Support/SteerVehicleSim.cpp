/*
 * Simulates a steered vehicle that is driven by the product's steering sentences. Receive checks a
 * sentence and stores its command; Step then moves the wheel, heading and rear axle through one
 * fix interval under that command, which stays in force until another sentence replaces it.
 * Antenna and Course derive the position and direction a receiver would report, and ReplySentence
 * sends the wheel sensor's reading back. The state is kept at the rear axle; the antenna is worked
 * out from it.
 */
#include "tests/Support/SteerVehicleSim.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string_view>

namespace testsupport {

namespace {

// Radians in one degree: multiply to get radians, divide to get degrees.
constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kStep = 0.001;  // s

// XOR of everything between "$" and "*", two upper-case hex digits. Written
// here again so a fault in the product's checksum cannot hide.
std::string Checksum(std::string_view body)
{
    // The cast keeps bytes above 127 from being sign-extended, so the result always fits two
    // digits. "AB" gives 41 xor 42 = "03".
    unsigned x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    char out[3];
    std::snprintf(out, sizeof out, "%02X", x);
    return out;
}

// Empty fields are kept, so the field count can be trusted: "a,,b" gives three and an empty text
// gives one. The views point into the caller's text.
std::vector<std::string_view> Split(std::string_view s, char by)
{
    std::vector<std::string_view> out;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(by, from);
        out.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) break;
        from = at + 1;
    }
    return out;
}

template <class T>
std::optional<T> Number(std::string_view text)
{
    // The whole field must be a number: an empty field, "12x" or a leading plus gives nothing. For
    // a double, "nan" and "inf" do parse, which is why Receive tests for finite values.
    T v{};
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

SteerVehicleSim::SteerVehicleSim() : SteerVehicleSim(Options{}) {}

// The noise generator starts from the seed in the options, so equal runs draw equal noise.
SteerVehicleSim::SteerVehicleSim(const Options& options) : options_(options), random_(options.Seed) {}

void SteerVehicleSim::PlaceAntenna(const CPoint& p, double heading)
{
    heading_ = heading;
    rear_ = p;
    // The caller gives the antenna's place, so the axle is found by going back along the heading
    // by the antenna's lead.
    rear_.MoveByHeading(heading + 180.0, options_.AntennaAhead);
    wheel_ = 0.0;
    sensed_ = 0.0;
}

void SteerVehicleSim::SetWheelAngle(double degrees)
{
    // Wheel and sensor are set alike, which puts the sensor in the middle of its play.
    wheel_ = degrees;
    sensed_ = degrees;
}

CPoint SteerVehicleSim::Antenna() const
{
    CPoint p = rear_;
    p.MoveByHeading(heading_, options_.AntennaAhead);
    return p;
}

double SteerVehicleSim::Course() const
{
    // The antenna moves along the body plus the sideways part the yaw
    // gives it ahead of the rear axle.
    const double side = options_.Skid ? 0.0 : options_.AntennaAhead * std::tan(wheel_ * kDeg) / options_.WheelBase;
    // With the antenna 2 m ahead, a wheel base of 4 m and the wheel at 45 degrees, side is 0.5 and
    // the course is about 26.6 degrees right of the heading.
    double c = heading_ + std::atan(side) / kDeg;
    while (c < 0.0) c += 360.0;
    while (c >= 360.0) c -= 360.0;
    return c;
}

// Linear between the table's points and flat beyond both ends; the points must be in rising valve
// order. With (0, 0) and (50, 10) a valve of 25 gives a rate of 5.
double SteerVehicleSim::RateFor(double valve) const
{
    const auto& t = options_.ValveRates;
    if (t.empty() || valve <= t.front().first) return t.empty() ? 0.0 : t.front().second;
    for (size_t i = 1; i < t.size(); ++i) {
        if (valve <= t[i].first) {
            const double span = t[i].first - t[i - 1].first;
            const double u = span > 0.0 ? (valve - t[i - 1].first) / span : 1.0;
            return t[i - 1].second + u * (t[i].second - t[i - 1].second);
        }
    }
    return t.back().second;
}

// The separate scale for the right side applies only to positive angles and only when it is set; 0
// means both sides are alike.
double SteerVehicleSim::CountsPerDegree(double angle) const
{
    return angle > 0.0 && options_.RightCountsPerDegree != 0.0 ? options_.RightCountsPerDegree
                                                               : options_.TrueCountsPerDegree;
}

int32_t SteerVehicleSim::SensorReading()
{
    double counts = Counts();
    // With noise on, every reading draws anew, so two readings of a still wheel can differ and
    // each call moves the random sequence on.
    if (options_.SensorNoise > 0.0) counts += std::normal_distribution<double>(0.0, options_.SensorNoise)(random_);
    return static_cast<int32_t>(std::clamp(std::lround(counts), 0L, 1023L));
}

void SteerVehicleSim::MoveWheel(double dt)
{
    // A non-zero target selects the position loop; otherwise the direction and on-time drive the
    // valve in pulses. Without a usable command the rate stays 0 and the wheel holds.
    double rate = 0.0;  // degrees per second, positive to the right
    if (target_ != 0) {
        // The controller's position loop on the sensor (without its noise).
        if (std::fabs(target_ - Counts()) > options_.PositionBand) {
            const double offset = target_ - options_.TrueCentre;
            // Counts to degrees, with the side taken from the sign of the offset: centre 512,
            // target 612 and 10 counts per degree give 10 degrees right.
            const double wanted = offset / CountsPerDegree(offset / options_.TrueCountsPerDegree);
            const double error = wanted - sensed_;
            rate = (error > 0.0 ? 1.0 : -1.0) * RateFor(valve_);
            // Never past the target within one step.
            rate = std::clamp(rate, -std::fabs(error) / dt, std::fabs(error) / dt);
        }
    } else if ((direction_ == 1 || direction_ == 2) && (onTime_ >= 200 || onTime_ >= options_.MinShot)) {
        // Direction 2 steers right and 1 left; SignError swaps them, as with crossed valve lines.
        const bool right = (direction_ == 2) != options_.SignError;
        // The on-time counts as a share of 200, so 50 gives a quarter of the valve's rate and
        // anything above 200 the full rate.
        rate = (right ? 1.0 : -1.0) * RateFor(valve_) * std::min(200, onTime_) / 200.0;
    }
    wheel_ = std::clamp(wheel_ + rate * dt, -options_.LockAngle, options_.LockAngle);
    // Play between the wheels and the sensor.
    const double half = options_.SensorDeadBand / 2.0;
    // The sensor follows only when the wheel pushes against one end of the play. With a band of 1,
    // a wheel at 3.0 pulls the sensor to 2.5; going back, the wheel must pass 2.0 before the
    // sensor moves again.
    if (wheel_ > sensed_ + half) sensed_ = wheel_ - half;
    else if (wheel_ < sensed_ - half) sensed_ = wheel_ + half;
}

void SteerVehicleSim::Step()
{
    // At 10 fixes per second this is 100 steps of 1 ms; there is always at least one.
    const int steps = std::max(1, static_cast<int>(std::lround(1.0 / options_.FixHz / kStep)));
    const double v = options_.SpeedKmh / 3.6;
    for (int i = 0; i < steps; ++i) {
        MoveWheel(kStep);
        // Turn rate is speed times the tangent of the wheel angle over the wheel base: 5 m/s, 45
        // degrees and 2.5 m give 2 radians per second.
        if (!options_.Skid) heading_ += v * std::tan(wheel_ * kDeg) / options_.WheelBase * kStep / kDeg;
        // Heading 0 points along y and grows clockwise, hence the sine for x and the cosine for y.
        rear_.x += v * std::sin(heading_ * kDeg) * kStep;
        rear_.y += v * std::cos(heading_ * kDeg) * kStep;
        travelled_ += v * kStep;
    }
    while (heading_ < 0.0) heading_ += 360.0;
    while (heading_ >= 360.0) heading_ -= 360.0;
}

bool SteerVehicleSim::Receive(const std::string& sentence)
{
    auto bad = [&] {
        ++badSentences_;
        lastBad_ = sentence;
        return false;
    };
    // Counted before the other checks, so a sentence that is then rejected is included.
    if (sentence.find("nan") != std::string::npos || sentence.find("inf") != std::string::npos ||
        sentence.find("NAN") != std::string::npos || sentence.find("INF") != std::string::npos)
        ++nonNumbers_;
    const std::string_view s(sentence);
    if (s.size() < 6 || s.substr(0, 7) != "$PMJW1," || s.substr(s.size() - 2) != "\r\n") return bad();
    const size_t star = s.rfind('*');
    // The star, two checksum digits, CR and LF are the last five characters.
    if (star == std::string_view::npos || star + 5 != s.size()) return bad();
    if (Checksum(s.substr(1, star - 1)) != s.substr(star + 1, 2)) return bad();
    const auto f = Split(s.substr(7, star - 7), ',');
    if (f.empty()) return bad();
    // The on-time may stay, because direction 0 and target 0 already keep MoveWheel from turning
    // the wheel.
    if (f[0] == "D") {
        // Disengaged: the valve closes.
        ++disengages_;
        direction_ = 0;
        valve_ = 0.0;
        target_ = 0;
        return true;
    }
    if (f[0] == "E" || f[0] == "O" || f[0] == "K") return true;
    if (f[0] != "B" || f.size() != 7) return bad();
    const auto target = Number<int32_t>(f[1]);
    const auto heading = Number<double>(f[2]);
    const auto xte = Number<int32_t>(f[3]);
    const auto onTime = Number<int32_t>(f[4]);
    const auto valve = Number<double>(f[5]);
    const auto direction = Number<int32_t>(f[6]);
    // All fields are parsed before one is stored, so a bad sentence leaves the previous command in
    // force.
    if (!target || !heading || !xte || !onTime || !valve || !direction) return bad();
    if (!std::isfinite(*heading) || !std::isfinite(*valve)) return bad();
    ++steerSentences_;
    // Heading and xte have to be valid numbers but do not influence the vehicle.
    target_ = *target;
    onTime_ = *onTime;
    valve_ = *valve;
    direction_ = *direction;
    return true;
}

std::string SteerVehicleSim::ReplySentence(bool enabled, bool askSetUp)
{
    char body[96];
    // The second status character's bit 6 asks for the set-up sentences.
    std::snprintf(body, sizeof body, "PMJW1,0%c00,%d,F,0.0,0.0,%d,7", askSetUp ? '@' : '0', enabled ? 1 : 0,
                  static_cast<int>(SensorReading()));
    std::string text = std::string("$") + body + "*" + Checksum(body) + "\r\n";
    return text;
}

}  // namespace testsupport
