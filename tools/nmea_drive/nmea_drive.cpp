// Writes a recorded drive as NMEA GGA + VTG pairs at 5 Hz, for replay and
// tests: a few fixes at rest, four straight passes at 10 km/h one implement
// width apart with headland turns between, stretches at DGPS, RTK fixed,
// RTK float and autonomous quality, HDOP above the alarm limit, too few
// satellites, a stop, and a no-fix stretch at the end (first with the last
// position and quality 0, then with empty position fields).
//
// The path is laid out in UTM metres and converted to latitude and longitude
// with GeographicLib, so the file does not depend on our own converter.
//
// Usage: see kUsage. An unknown option is refused before anything is
// written, so a mistyped flag never becomes the name of an output file.
#include <GeographicLib/UTMUPS.hpp>

#include "tests/Support/DriveGenerator.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: nmea_drive [output-file]\n"
    "         the sample drive (default: standard output)\n"
    "       nmea_drive --short-field output-file\n"
    "         the first-day test's short field (see tests/Support/DriveGenerator.h);\n"
    "         its expected section closings go beside it, ending \".closings\"\n"
    "       nmea_drive -h | --help\n"
    "A file name starting with '-' is written as ./-name.\n";

enum class eMode { Sample, ShortField, Help, Bad };

struct SArgs {
    eMode Mode = eMode::Sample;
    std::string Output;  // empty: standard output
};

SArgs ParseArgs(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto isOption = [](const std::string& arg) { return !arg.empty() && arg[0] == '-'; };
    SArgs a;
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        a.Mode = eMode::Help;
    } else if (args.size() == 2 && args[0] == "--short-field" && !isOption(args[1])) {
        a.Mode = eMode::ShortField;
        a.Output = args[1];
    } else if (args.size() == 1 && !isOption(args[0])) {
        a.Output = args[0];
    } else if (!args.empty()) {
        a.Mode = eMode::Bad;
    }
    return a;
}

bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

int ShortField(const std::string& path) {
    const auto plan = testsupport::ShortFieldPlan();
    const auto drive = testsupport::GenerateShortFieldDrive(plan);
    const std::string closings = std::filesystem::path(path).replace_extension(".closings").string();
    return WriteText(path, drive.nmea) && WriteText(closings, testsupport::ClosingsText(testsupport::ExpectedClosings(drive, plan, 5)))
               ? 0
               : 1;
}

constexpr double kPi = 3.14159265358979323846;
constexpr double kStep = 0.2;                 // seconds per epoch (5 Hz)
constexpr double kSpeedKmh = 10.0;
constexpr double kSpeed = kSpeedKmh / 3.6;    // m/s
constexpr double kWidth = 24.0;               // implement width, metres
constexpr double kPassLength = 150.0;         // metres
constexpr int kPasses = 4;

struct Epoch {
    double e, n;       // UTM metres
    double heading;    // degrees true
    double speedKmh;
    int quality;       // 0 no fix, 1 autonomous, 2 DGPS, 4 RTK fixed, 5 RTK float
    int sats;
    double hdop;
    bool emptyFix;     // position fields left empty
};

}  // namespace

int main(int argc, char** argv) {
    const SArgs args = ParseArgs(argc, argv);
    switch (args.Mode) {
    case eMode::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case eMode::Bad:
        std::fputs(kUsage, stderr);
        return 2;
    case eMode::ShortField:
        return ShortField(args.Output);
    case eMode::Sample:
        break;
    }
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    FILE* out = stdout;
    if (!args.Output.empty()) {
        out = std::fopen(args.Output.c_str(), "w");
        if (!out) {
            std::perror(args.Output.c_str());
            return 1;
        }
    }

    // A field in the Netherlands, UTM zone 32 north.
    int zone = 0;
    bool north = true;
    double e0 = 0, n0 = 0;
    GeographicLib::UTMUPS::Forward(51.8970, 6.5410, zone, north, e0, n0, 32);

    std::vector<Epoch> path;
    auto add = [&](double e, double n, double heading, double speed) {
        path.push_back(Epoch{e, n, heading, speed, 2, 9, 0.9, false});
    };

    // At rest at the start of the first pass, pointing north.
    for (int i = 0; i < 10; ++i) add(e0, n0, 0.0, 0.0);
    const double d = kSpeed * kStep;
    for (int pass = 0; pass < kPasses; ++pass) {
        const double x = e0 + pass * kWidth;
        const bool up = pass % 2 == 0;
        const double yStart = up ? n0 : n0 + kPassLength;
        const int steps = static_cast<int>(kPassLength / d);
        for (int i = 1; i <= steps; ++i) {
            // A few centimetres of weave, as a driver steers.
            double wobble = 0.03 * std::sin(i * 0.07);
            add(x + wobble, up ? yStart + i * d : yStart - i * d, up ? 0.0 : 180.0, kSpeedKmh);
        }
        if (pass + 1 < kPasses) {
            // Headland turn: a half circle of radius width / 2 onto the next pass.
            const double r = kWidth / 2.0;
            const double cx = x + r;
            const double cy = up ? n0 + kPassLength : n0;
            const int turnSteps = static_cast<int>(kPi * r / d);
            for (int i = 1; i <= turnSteps; ++i) {
                double a = kPi * i / turnSteps;  // swept angle
                double e = cx - r * std::cos(a);
                double n = up ? cy + r * std::sin(a) : cy - r * std::sin(a);
                double heading = up ? std::fmod(a * 180.0 / kPi + 360.0, 360.0) : 180.0 - a * 180.0 / kPi;
                add(e, n, heading, kSpeedKmh);
            }
        }
    }
    // Stop at the end of the last pass.
    const Epoch last = path.back();
    for (int i = 0; i < 10; ++i) add(last.e, last.n, last.heading, 0.0);
    const size_t endOfWork = path.size();
    for (int i = 0; i < 25; ++i) add(last.e, last.n, last.heading, 0.0);

    // Quality stretches along the drive.
    const size_t total = path.size();
    const size_t passLen = (endOfWork - 20) / kPasses;
    for (size_t i = 0; i < total; ++i) {
        Epoch& p = path[i];
        const size_t k = i < 10 ? 0 : i - 10;
        const size_t pass = k / passLen;
        const double frac = static_cast<double>(k % passLen) / passLen;
        if (i >= endOfWork) {
            p.quality = 0;
            p.sats = 3;
            p.hdop = 99.9;
            p.emptyFix = i >= endOfWork + 15;
        } else if (pass == 0) {
            p = Epoch{p.e, p.n, p.heading, p.speedKmh, 2, 9, 0.9, false};
        } else if (pass == 1) {
            p.quality = 4, p.sats = 14, p.hdop = 0.7;
        } else if (pass == 2) {
            if (frac < 0.5) p.quality = 5, p.sats = 12, p.hdop = 0.8;
            else p.quality = 1, p.sats = 7, p.hdop = 1.6;
        } else {
            if (frac < 0.33) p.quality = 2, p.sats = 8, p.hdop = 4.5;       // HDOP above the alarm limit
            else if (frac < 0.66) p.quality = 1, p.sats = 3, p.hdop = 2.8;  // too few satellites
            else p.quality = 2, p.sats = 10, p.hdop = 0.9;
        }
    }

    const double startSeconds = 10 * 3600.0;  // 10:00:00.00 UTC
    for (size_t i = 0; i < total; ++i) {
        const Epoch& p = path[i];
        double lat = 0, lon = 0;
        GeographicLib::UTMUPS::Reverse(zone, north, p.e, p.n, lat, lon);
        const double t = startSeconds + i * kStep;
        if (p.emptyFix) {
            std::fputs(testsupport::NmeaChecksummed("GPGGA," + testsupport::NmeaTime(t) + ",,,,,0,00,99.9,,M,,M,,").c_str(),
                       out);
        } else {
            std::fputs(testsupport::NmeaGga(t, lat, lon, p.quality, p.sats, p.hdop).c_str(), out);
        }
        std::fputs(testsupport::NmeaVtg(p.heading, p.speedKmh, p.quality).c_str(), out);
    }
    if (out != stdout) std::fclose(out);
    return 0;
}
