#pragma once
// Generates field drives as NMEA text for end-to-end tests: a headland lap
// round a rectangular field, then straight passes one boom apart with
// half-circle turns. The path is laid out in UTM metres and converted with
// GeographicLib, never with our own converter, so the test has an oracle.
// Each epoch keeps its true position, heading and what part of the drive it
// belongs to, so a test can compute what should have been covered.
#include <string>
#include <vector>

namespace testsupport {

enum class DrivePhase { Rest, Headland, Transit, Pass, Turn, Stop };

struct DriveEpoch {
    double e = 0, n = 0;      // UTM metres
    double heading = 0;       // degrees true, 0 north, clockwise
    double speedKmh = 0;
    DrivePhase phase = DrivePhase::Rest;
    int pass = -1;            // pass index while phase is Pass
    int quality = 4;          // GGA quality
    int sats = 14;
    double hdop = 0.7;
};

struct FieldDrivePlan {
    double lat0 = 51.8970, lon0 = 6.5410;   // south-west corner of the field
    double width = 300.0, height = 200.0;   // metres east and north
    double boomWidth = 24.0;                // pass spacing and headland width
    double cornerRadius = 6.0;              // headland lap corners
    double speedKmh = 10.0;
    double hz = 5.0;
    int quality = 4;                        // RTK fixed
    int shiftedPass = -1;                   // from this pass on, passes move west by `shift`
                                            // (two booms: back over the pass two before)
    double shift = 12.0;
    int restEpochs = 5;                     // standing still before and after
    double startSecondsOfDay = 10 * 3600.0;
    double noiseM = 0.0;                    // receiver noise: each GGA off its epoch's true
                                            // position by a normal error of this deviation
                                            // per axis (the epochs keep the truth)
    unsigned noiseSeed = 1;                 // the same seed, the same errors
};

struct PassLine {
    double x;            // easting of the pass centre line
    double yFrom, yTo;   // northings driven, in driving order
};

struct GeneratedDrive {
    int zone = 0;
    bool north = true;
    double e0 = 0, n0 = 0;       // UTM of the field's south-west corner
    std::vector<DriveEpoch> epochs;
    std::vector<PassLine> passes;
    std::string nmea;            // GGA + VTG pair per epoch, CR LF
};

GeneratedDrive GenerateFieldDrive(const FieldDrivePlan& plan);

// The short field of the first-day test: about a minute at 5 Hz. One
// headland side (west along the south edge, a quarter turn north), then
// three passes of `height` - 2 booms; the third sits 1.5 sections of the
// test rig's boom (five 4.8 m sections) west, over the second pass.
FieldDrivePlan ShortFieldPlan();
GeneratedDrive GenerateShortFieldDrive(const FieldDrivePlan& plan);

// Where a section must close because the ground under it was applied by an
// earlier pass: the pass, the section (1 = left end of the boom in the
// driving direction), the share of its width over applied ground, and the
// first and last fix of that pass (seconds of day).
struct SectionClosing {
    int pass = 0;          // 1-based
    int section = 0;       // 1-based
    double coveredShare = 0;
    double fromSeconds = 0, toSeconds = 0;
};
std::vector<SectionClosing> ExpectedClosings(const GeneratedDrive& d, const FieldDrivePlan& plan, int sections);
// The closings as text: a comment header, then one line per closing.
std::string ClosingsText(const std::vector<SectionClosing>& closings);

// Sentence text, checksummed, ending in CR LF.
std::string NmeaChecksummed(const std::string& body);
std::string NmeaTime(double secondsOfDay);  // hhmmss.ss
std::string NmeaGga(double secondsOfDay, double lat, double lon, int quality, int sats, double hdop);
std::string NmeaVtg(double headingDeg, double speedKmh, int quality);

}  // namespace testsupport
