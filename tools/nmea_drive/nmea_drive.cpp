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
// Usage: nmea_drive [output-file]   (default: standard output)
#include <GeographicLib/UTMUPS.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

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

std::string Checksummed(const std::string& body) {
    unsigned char x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", x);
    return "$" + body + tail;
}

std::string Fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

std::string LatText(double lat) {
    double a = std::fabs(lat);
    int deg = static_cast<int>(a);
    double min = (a - deg) * 60.0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%010.7f,%c", deg, min, lat < 0 ? 'S' : 'N');
    return buf;
}

std::string LonText(double lon) {
    double a = std::fabs(lon);
    int deg = static_cast<int>(a);
    double min = (a - deg) * 60.0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03d%010.7f,%c", deg, min, lon < 0 ? 'W' : 'E');
    return buf;
}

std::string TimeText(double secondsOfDay) {
    long hundredths = std::lround(secondsOfDay * 100.0);
    long h = hundredths / 360000, m = (hundredths / 6000) % 60, s = (hundredths / 100) % 60, cs = hundredths % 100;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02ld%02ld%02ld.%02ld", h, m, s, cs);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    FILE* out = stdout;
    if (argc > 1) {
        out = std::fopen(argv[1], "w");
        if (!out) {
            std::perror(argv[1]);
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
        const std::string t = TimeText(startSeconds + i * kStep);
        std::string gga;
        if (p.emptyFix) {
            gga = "GPGGA," + t + ",,,,,0,00,99.9,,M,,M,,";
        } else {
            std::string diff = ",";
            if (p.quality == 2) diff = "3.0,0120";
            else if (p.quality >= 4) diff = "1.0,0001";
            gga = "GPGGA," + t + "," + LatText(lat) + "," + LonText(lon) + "," + std::to_string(p.quality) + "," +
                  (p.sats < 10 ? "0" : "") + std::to_string(p.sats) + "," + Fmt("%.1f", p.hdop) + ",45.3,M,46.9,M," + diff;
        }
        std::fputs(Checksummed(gga).c_str(), out);
        const char mode = p.quality == 0 ? 'N' : (p.quality == 1 ? 'A' : 'D');
        std::string vtg = "GPVTG," + Fmt("%05.1f", p.heading) + ",T," +
                          Fmt("%05.1f", std::fmod(p.heading + 357.8, 360.0)) + ",M," +
                          Fmt("%05.2f", p.speedKmh / 1.852) + ",N," + Fmt("%05.2f", p.speedKmh) + ",K," + mode;
        std::fputs(Checksummed(vtg).c_str(), out);
    }
    if (out != stdout) std::fclose(out);
    return 0;
}
