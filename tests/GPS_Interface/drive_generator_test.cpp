// The end-to-end tests' field drive: its sentences decode (independently,
// with GeographicLib) back to the path it says it drove, epochs are evenly
// spaced along it, headings follow the direction of travel and the passes lie
// where the plan puts them, the shifted one included.
#include <gtest/gtest.h>

#include <GeographicLib/UTMUPS.hpp>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Support/DriveGenerator.h"

namespace {

using testsupport::DrivePhase;

double Minutes(const std::string& field, int degreeDigits) {
    return std::stod(field.substr(0, degreeDigits)) + std::stod(field.substr(degreeDigits)) / 60.0;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line.substr(0, line.find('*')));
    std::string f;
    while (std::getline(ss, f, ',')) out.push_back(f);
    return out;
}

bool ChecksumOk(const std::string& line) {
    const size_t star = line.find('*');
    if (line.empty() || line[0] != '$' || star == std::string::npos) return false;
    unsigned x = 0;
    for (size_t i = 1; i < star; ++i) x ^= static_cast<unsigned char>(line[i]);
    return std::stoul(line.substr(star + 1, 2), nullptr, 16) == x;
}

TEST(DriveGenerator, SentencesDecodeToThePathWithEvenStepsAndTrueHeadings) {
    testsupport::FieldDrivePlan plan;
    plan.shiftedPass = 4;
    const auto d = testsupport::GenerateFieldDrive(plan);
    ASSERT_GT(d.epochs.size(), 1000u);

    std::istringstream in(d.nmea);
    std::string line;
    size_t i = 0;
    const double step = plan.speedKmh / 3.6 / plan.hz;
    while (std::getline(in, line)) {
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        ASSERT_TRUE(ChecksumOk(line)) << line;
        const auto f = Fields(line);
        ASSERT_LT(i, d.epochs.size());
        const auto& ep = d.epochs[i];
        if (f[0] == "$GPGGA") {
            double lat = Minutes(f[2], 2), lon = Minutes(f[4], 3);
            double e, n;
            int zone;
            bool north;
            GeographicLib::UTMUPS::Forward(lat, lon, zone, north, e, n, d.zone);
            EXPECT_NEAR(e, ep.e, 0.001);
            EXPECT_NEAR(n, ep.n, 0.001);
            EXPECT_EQ(std::stoi(f[6]), plan.quality);
        } else {
            ASSERT_EQ(f[0], "$GPVTG");
            EXPECT_NEAR(std::stod(f[1]), ep.heading, 0.051);
            EXPECT_NEAR(std::stod(f[7]), ep.speedKmh, 0.0051);
            if (i > 0 && ep.speedKmh > 0 && d.epochs[i - 1].speedKmh > 0) {
                const auto& prev = d.epochs[i - 1];
                const double de = ep.e - prev.e, dn = ep.n - prev.n;
                // Chords of arcs are a touch shorter than the path step.
                EXPECT_NEAR(std::hypot(de, dn), step, 0.01) << i;
                double course = std::atan2(de, dn) * 180.0 / M_PI;
                double diff = std::remainder(course - ep.heading, 360.0);
                EXPECT_LT(std::fabs(diff), 3.0) << i;  // a chord lags the tangent by half the turn of a step
            }
            ++i;
        }
    }
    EXPECT_EQ(i, d.epochs.size());
}

TEST(DriveGenerator, PassesAreOneBoomApartAndTheShiftedOneOverlapsItsNeighbour) {
    testsupport::FieldDrivePlan plan;
    plan.shiftedPass = 3;
    const auto d = testsupport::GenerateFieldDrive(plan);
    ASSERT_GE(d.passes.size(), 6u);
    for (size_t k = 1; k < d.passes.size(); ++k) {
        const double gap = d.passes[k].x - d.passes[k - 1].x;
        EXPECT_NEAR(gap, k == 3 ? plan.boomWidth - plan.shift : plan.boomWidth, 1e-9) << k;
    }
    // Every swath stays inside the headland, which is one boom wide.
    EXPECT_GE(d.passes.front().x - plan.boomWidth / 2, d.e0 + plan.boomWidth - 1e-9);
    EXPECT_LE(d.passes.back().x + plan.boomWidth / 2, d.e0 + plan.width - plan.boomWidth + 1e-9);
    // Pass epochs sit on their lines, heading north or south by turns.
    bool sawHeadland = false, sawTurn = false;
    for (const auto& ep : d.epochs) {
        sawHeadland |= ep.phase == DrivePhase::Headland;
        sawTurn |= ep.phase == DrivePhase::Turn;
        if (ep.phase != DrivePhase::Pass) continue;
        EXPECT_NEAR(ep.e, d.passes[ep.pass].x, 1e-6);
        EXPECT_DOUBLE_EQ(ep.heading, ep.pass % 2 == 0 ? 0.0 : 180.0);
    }
    EXPECT_TRUE(sawHeadland);
    EXPECT_TRUE(sawTurn);
}

}  // namespace
