// The end-to-end tests' field drive: its sentences decode (independently,
// with GeographicLib) back to the path it says it drove, epochs are evenly
// spaced along it, headings follow the direction of travel and the passes lie
// where the plan puts them, the shifted one included.
#include <gtest/gtest.h>

#include <GeographicLib/UTMUPS.hpp>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Support/DriveGenerator.h"
#include "tests/Support/TempDir.h"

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

// Every sentence decodes to its epoch; steps and headings follow the path.
void ExpectSentencesDecodeToThePath(const testsupport::FieldDrivePlan& plan, const testsupport::GeneratedDrive& d) {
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

TEST(DriveGenerator, SentencesDecodeToThePathWithEvenStepsAndTrueHeadings) {
    testsupport::FieldDrivePlan plan;
    plan.shiftedPass = 4;
    const auto field = testsupport::GenerateFieldDrive(plan);
    ASSERT_GT(field.epochs.size(), 1000u);
    ExpectSentencesDecodeToThePath(plan, field);

    SCOPED_TRACE("short field");
    const auto shortPlan = testsupport::ShortFieldPlan();
    ExpectSentencesDecodeToThePath(shortPlan, testsupport::GenerateShortFieldDrive(shortPlan));
}

// The short field: about a minute at 5 Hz, a headland side before three
// passes, the third over the second by one and a half sections, so the
// section at the left end closes over applied ground and its neighbour is
// half over it; the files in data/ are what the generator writes now.
TEST(DriveGenerator, ShortFieldOverlapsTheThirdPassAndMatchesItsDataFiles) {
    const auto plan = testsupport::ShortFieldPlan();
    const auto d = testsupport::GenerateShortFieldDrive(plan);
    const double seconds = d.epochs.size() / plan.hz;
    EXPECT_GT(seconds, 50.0);
    EXPECT_LT(seconds, 70.0);
    ASSERT_EQ(d.passes.size(), 3u);
    EXPECT_NEAR(d.passes[1].x - d.passes[0].x, plan.boomWidth, 1e-9);
    EXPECT_NEAR(d.passes[2].x - d.passes[1].x, plan.boomWidth - 1.5 * 4.8, 1e-9);
    // Headland first, then the passes in order; a rest at either end.
    EXPECT_EQ(d.epochs.front().phase, DrivePhase::Rest);
    EXPECT_EQ(d.epochs.back().phase, DrivePhase::Stop);
    int lastPass = -1;
    bool headlandBeforePasses = false;
    for (const auto& ep : d.epochs) {
        if (ep.phase == DrivePhase::Headland) headlandBeforePasses = lastPass < 0;
        if (ep.phase != DrivePhase::Pass) continue;
        EXPECT_GE(ep.pass, lastPass);
        lastPass = ep.pass;
        EXPECT_NEAR(ep.e, d.passes[ep.pass].x, 1e-6);
    }
    EXPECT_TRUE(headlandBeforePasses);
    EXPECT_EQ(lastPass, 2);

    const auto closings = testsupport::ExpectedClosings(d, plan, 5);
    ASSERT_EQ(closings.size(), 2u);
    EXPECT_EQ(closings[0].pass, 3);
    EXPECT_EQ(closings[0].section, 1);
    EXPECT_NEAR(closings[0].coveredShare, 1.0, 1e-9);
    EXPECT_EQ(closings[1].section, 2);
    EXPECT_NEAR(closings[1].coveredShare, 0.5, 1e-9);

    auto read = [](const char* name) {
        std::ifstream in(testsupport::ProjectDataDir() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read("short_field.nmea"), d.nmea) << "regenerate with nmea_drive --short-field (data/README.md)";
    EXPECT_EQ(read("short_field.closings"), testsupport::ClosingsText(closings));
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
