// Coordinates against GeographicLib as the oracle: grid conversion both
// ways, zones and bands, forced zones, the datum shift, fix-to-fix distance,
// bearing and speed, and the fix time stamps.
#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/TransverseMercator.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <string>

#include "API/Geometry/Coordinate.h"

namespace {

using GeographicLib::Geodesic;
using GeographicLib::TransverseMercator;

struct GridRef {
    double easting;
    double northing;
};

// UTM easting and northing of GeographicLib in the given zone, with the
// southern false northing wherever our band rule calls the latitude southern
// (latitude 0 included).
GridRef OracleUtm(double lat, double lon, int zone) {
    double x = 0, y = 0;
    TransverseMercator::UTM().Forward(zone * 6.0 - 183.0, lat, lon, x, y);
    return {x + 500000.0, y + (lat <= 0 ? 10000000.0 : 0.0)};
}

double GeodesicDistance(double lat1, double lon1, double lat2, double lon2) {
    double s12 = 0;
    Geodesic::WGS84().Inverse(lat1, lon1, lat2, lon2, s12);
    return s12;
}

// 1 mm within a zone's own width (and a little more), 5 mm out to 4.5
// degrees, where a fix forced into the neighbouring zone lies.
double ForwardTolerance(double offsetDeg) { return std::fabs(offsetDeg) <= 3.3 ? 0.001 : 0.005; }
// The inverse series is truncated one term earlier in its effect: at 4.5
// degrees and +-55 degrees latitude it is 6.3 mm from the exact projection.
double InverseTolerance(double offsetDeg) { return std::fabs(offsetDeg) <= 3.3 ? 0.001 : 0.008; }

int64_t UtcStamp(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<int64_t>(timegm(&t));
}

// ---------------------------------------------------------------- projection

TEST(CoordinateProjection, ForwardAndInverseAgreeWithGeographicLibOverTheGrid) {
    // Two zones, one in each half of the world's longitudes; every latitude
    // band in both hemispheres; offsets to 4.5 degrees either side.
    double worstForward = 0, worstInverse = 0;
    for (int zone : {10, 56}) {
        const double lon0 = zone * 6.0 - 183.0;
        for (double lat = -80.0; lat <= 84.0; lat += 2.0) {
            for (double offset = -4.5; offset <= 4.5001; offset += 0.5) {
                const double lon = lon0 + offset;
                SCOPED_TRACE("lat " + std::to_string(lat) + " lon " + std::to_string(lon));
                const GridRef ref = OracleUtm(lat, lon, zone);

                CCoordinate fix(1, lat, lon, 0.0);
                fix.ForceZone(zone);
                const double forwardError = std::hypot(fix.GetEasting() - ref.easting, fix.GetNorthing() - ref.northing);
                EXPECT_LE(forwardError, ForwardTolerance(offset));
                worstForward = std::max(worstForward, forwardError);

                CCoordinate grid(2, zone, lat > 0, kDatumWgs84, 0.0, ref.easting, ref.northing);
                const double inverseError = GeodesicDistance(lat, lon, grid.GetLatitude(), grid.GetLongitude());
                EXPECT_LE(inverseError, InverseTolerance(offset));
                worstInverse = std::max(worstInverse, inverseError);
            }
        }
    }
    RecordProperty("worst_forward_mm", std::to_string(worstForward * 1000.0));
    RecordProperty("worst_inverse_mm", std::to_string(worstInverse * 1000.0));
}

TEST(CoordinateProjection, FirstFixesOfTheReceiverCapturesToTheMillimetre) {
    struct Fix {
        const char* file;
        double lat, lon;
        int zone;
        double easting, northing;
    };
    const Fix fixes[] = {
        {"gpsd_hemi.log", 42.3637295550, -71.0323528450, 19, 332644.007, 4692162.478},
        {"gpsd_skytraq-PX1172RH_DS.log", 44.0687851033, -121.3140639617, 10, 635012.829, 4880894.474},
        {"gpsd_quectel-l76k-nmea.log", 47.6619816667, -122.3263936667, 10, 550575.253, 5278951.765},
        {"gpsd_gp-320fw-2019-04-07-coldboot.log", 48.1499883333, 11.5846633333, 32, 692237.645, 5336201.928},
        {"gpsd_telit-pls83-w.log", 43.5531701000, 1.4603063333, 31, 375633.003, 4823397.911},
        {"gpsd_humminbird-M37.log", 44.4352300000, -71.6758933333, 19, 287035.492, 4923697.663},
    };
    for (const Fix& f : fixes) {
        SCOPED_TRACE(f.file);
        CCoordinate c(1, f.lat, f.lon, 100.0);
        ASSERT_NE(c.GetZone(), nullptr);
        EXPECT_EQ(c.GetZone()->GetNumber(), f.zone);
        EXPECT_TRUE(c.GetZone()->IsNorth());
        // The references are rounded to the millimetre.
        EXPECT_NEAR(c.GetEasting(), f.easting, 0.001);
        EXPECT_NEAR(c.GetNorthing(), f.northing, 0.001);

        // GeographicLib's own UTM agrees with the zone choice.
        int zone = 0;
        bool north = false;
        double x = 0, y = 0;
        GeographicLib::UTMUPS::Forward(f.lat, f.lon, zone, north, x, y);
        EXPECT_EQ(zone, f.zone);

        CCoordinate back(2, f.zone, true, kDatumWgs84, 100.0, c.GetEasting(), c.GetNorthing());
        EXPECT_LE(GeodesicDistance(f.lat, f.lon, back.GetLatitude(), back.GetLongitude()), 0.001);
    }
}

TEST(CoordinateProjection, SydneyInItsOwnZoneAndForcedIntoZone55) {
    CCoordinate c(1, -33.8688, 151.2093, 0.0);
    ASSERT_NE(c.GetZone(), nullptr);
    EXPECT_EQ(c.GetZone()->GetNumber(), 56);
    EXPECT_FALSE(c.GetZone()->IsNorth());
    EXPECT_NEAR(c.GetEasting(), 334368.63, 0.005);
    EXPECT_NEAR(c.GetNorthing(), 6250948.35, 0.005);

    CCoordinate back(2, 56, false, kDatumWgs84, 0.0, c.GetEasting(), c.GetNorthing());
    EXPECT_NEAR(back.GetLatitude(), -33.8688, 1e-7);
    EXPECT_NEAR(back.GetLongitude(), 151.2093, 1e-7);

    CCoordinate forced = c;
    forced.ForceZone(55);
    EXPECT_EQ(forced.GetZone()->GetNumber(), 55);
    EXPECT_NEAR(forced.GetEasting(), 889450.00, 0.005);
    EXPECT_NEAR(forced.GetNorthing(), 6244409.98, 0.005);

    // Forcing it home again gives the original grid position.
    forced.ForceZone(56);
    EXPECT_NEAR(forced.GetEasting(), c.GetEasting(), 1e-6);
    EXPECT_NEAR(forced.GetNorthing(), c.GetNorthing(), 1e-6);
}

TEST(CoordinateProjection, ForcedZonesIncludingAcrossTheAntimeridian) {
    struct Case {
        double lat, lon;
        int zone;
    };
    const Case cases[] = {
        {48.15, 11.5847, 33},   // Munich into the zone east of its own
        {42.36, -71.0324, 18},  // Boston into the zone west of its own
        {-17.0, 179.5, 1},      // zone 60 position kept in zone 1
        {-17.0, -179.5, 60},    // and the other way round
        {52.0, 180.0, 60},      // exactly 180 lies in zone 60
        {52.0, -180.0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.lat) + " " + std::to_string(k.lon) + " zone " + std::to_string(k.zone));
        CCoordinate c(1, k.lat, k.lon, 0.0);
        c.ForceZone(k.zone);
        const GridRef ref = OracleUtm(k.lat, k.lon, k.zone);
        EXPECT_NEAR(c.GetEasting(), ref.easting, 0.005);
        EXPECT_NEAR(c.GetNorthing(), ref.northing, 0.005);
    }
}

TEST(CoordinateProjection, GridCoordinateForcedIntoAnotherZoneReprojectsFromItsPosition) {
    CCoordinate fromLatLong(1, -33.8688, 151.2093, 0.0);
    CCoordinate grid(2, 56, false, kDatumWgs84, 0.0, fromLatLong.GetEasting(), fromLatLong.GetNorthing());
    grid.ForceZone(55);
    fromLatLong.ForceZone(55);
    EXPECT_NEAR(grid.GetEasting(), fromLatLong.GetEasting(), 0.001);
    EXPECT_NEAR(grid.GetNorthing(), fromLatLong.GetNorthing(), 0.001);
}

TEST(CoordinateProjection, LatitudeZeroIsSouthernBothWays) {
    // The band rule makes the equator southern; the grid position must say
    // so too, or converting back lands near the south pole.
    CCoordinate equator(1, 0.0, 3.5, 0.0);
    ASSERT_NE(equator.GetZone(), nullptr);
    EXPECT_EQ(equator.GetZone()->GetBand(), 10);
    EXPECT_FALSE(equator.GetZone()->IsNorth());
    EXPECT_DOUBLE_EQ(equator.GetNorthing(), 10000000.0);

    CCoordinate back(2, equator.GetZone()->GetNumber(), equator.GetZone()->IsNorth(), kDatumWgs84, 0.0,
                     equator.GetEasting(), equator.GetNorthing());
    EXPECT_NEAR(back.GetLatitude(), 0.0, 1e-9);
    EXPECT_NEAR(back.GetLongitude(), 3.5, 1e-9);

    // Either side of it the usual hemispheres hold.
    CCoordinate justNorth(3, 1e-7, 3.5, 0.0);
    EXPECT_NEAR(justNorth.GetNorthing(), 0.0111, 0.001);
    CCoordinate justSouth(4, -1e-7, 3.5, 0.0);
    EXPECT_NEAR(justSouth.GetNorthing(), 10000000.0 - 0.0111, 0.001);
}

// A job's plane holds its hemisphere on both sides of the equator: forced
// into a zone and hemisphere, a fix projects as GeographicLib's transverse
// Mercator with that plane's false northing, whichever side it lies, and the
// grid position converts back to it with the plane kept.
TEST(CoordinateProjection, AForcedPlaneRunsOnAcrossTheEquatorBothWays) {
    struct Plane {
        int zone;
        bool north;
    };
    int checked = 0;
    const Plane planes[] = {{37, true}, {37, false}, {18, true}, {18, false}};
    const double lons[] = {37.07, 39.2, -78.0, -75.5};  // zone 37, and zone 18 from its west edge
    for (const Plane& p : planes) {
        for (double lon : lons) {
            if (CCoordinate::ZoneNumberOf(lon) != p.zone) continue;
            ++checked;
            for (double metres : {-2000.0, -110.0, -0.3, -0.001, 0.0, 0.001, 0.3, 110.0, 2000.0}) {
                const double lat = metres / 110574.0;
                SCOPED_TRACE(::testing::Message() << "zone " << p.zone << (p.north ? "N" : "S") << " lat " << lat
                                                  << " lon " << lon);
                double x = 0, y = 0;
                TransverseMercator::UTM().Forward(p.zone * 6.0 - 183.0, lat, lon, x, y);
                CCoordinate fix(1, lat, lon, 0.0);
                fix.ForceZone(p.zone, p.north);
                ASSERT_NE(fix.GetZone(), nullptr);
                EXPECT_EQ(fix.GetZone()->IsNorth(), p.north);
                EXPECT_EQ(fix.GetZone()->GetBand(), CCoordinate::LatitudeBandOf(lat));
                EXPECT_NEAR(fix.GetEasting(), x + 500000.0, 0.001);
                EXPECT_NEAR(fix.GetNorthing(), y + (p.north ? 0.0 : 10000000.0), 0.001);

                CCoordinate back(2, p.zone, p.north, kDatumWgs84, 0.0, fix.GetEasting(), fix.GetNorthing());
                EXPECT_LE(GeodesicDistance(lat, lon, back.GetLatitude(), back.GetLongitude()), 0.001);
                EXPECT_EQ(back.GetZone()->IsNorth(), p.north) << "the plane is kept";
                // Forced again (a datum-free round trip as a fix of the job
                // would take), it lands where it was.
                back.ForceZone(p.zone, p.north);
                EXPECT_NEAR(back.GetNorthing(), fix.GetNorthing(), 0.001);
            }
        }
    }
    EXPECT_EQ(checked, 8);
    // Two fixes 2 cm apart across the equator are 2 cm apart in either plane.
    for (bool north : {true, false}) {
        CCoordinate a(1, 0.01 / 110574.0, 37.07, 0.0), b(2, -0.01 / 110574.0, 37.07, 0.0);
        a.ForceZone(37, north);
        b.ForceZone(37, north);
        EXPECT_NEAR(a.DistanceTo(b), 0.02, 0.001) << north;
    }
    // The one-argument force keeps the latitude's hemisphere, as before.
    CCoordinate own(3, -0.001, 37.07, 0.0);
    own.ForceZone(37);
    EXPECT_FALSE(own.GetZone()->IsNorth());
    EXPECT_GT(own.GetNorthing(), 9999000.0);
}

TEST(CoordinateProjection, BeyondTheBandsTheGridPositionConvertsBack) {
    // Outside -80..84 there is no band (21); the hemisphere must still match
    // the false northing, or the way back lands in the other hemisphere.
    for (double lat : {-85.0, -80.5, 84.5, 88.0}) {
        SCOPED_TRACE(lat);
        CCoordinate fix(1, lat, 10.0, 0.0);
        ASSERT_NE(fix.GetZone(), nullptr);
        EXPECT_EQ(fix.GetZone()->GetBand(), 21);
        EXPECT_EQ(fix.GetZone()->IsNorth(), lat > 0);
        CCoordinate back(2, fix.GetZone()->GetNumber(), fix.GetZone()->IsNorth(), kDatumWgs84, 0.0, fix.GetEasting(),
                         fix.GetNorthing());
        EXPECT_NEAR(back.GetLatitude(), lat, 1e-6);
        EXPECT_NEAR(back.GetLongitude(), 10.0, 1e-6);

        CCoordinate forced(3, lat, 10.0, 0.0);
        forced.ForceZone(31);
        EXPECT_EQ(forced.GetZone()->IsNorth(), lat > 0);
    }
}

TEST(CoordinateProjection, CopiesKeepTheHemisphereOfAGridCoordinate) {
    // Built from grid values the band is 0; a copy must stay northern.
    CCoordinate munich(7, 32, true, kDatumWgs84, 520.0, 692237.645, 5336201.928);
    CCoordinate copied(munich);
    CCoordinate assigned;
    assigned = munich;
    for (CCoordinate* c : {&copied, &assigned}) {
        ASSERT_NE(c->GetZone(), nullptr);
        EXPECT_TRUE(c->GetZone()->IsNorth());
        EXPECT_EQ(c->GetId(), 7);
        EXPECT_EQ(c->GetHeight(), 520.0);
        EXPECT_NEAR(c->GetLatitude(), 48.1499883333, 1e-8);
        EXPECT_NEAR(c->GetLongitude(), 11.5846633333, 1e-8);
    }
    // The original is untouched by the copies' lazy conversion.
    EXPECT_EQ(munich.GetZone()->GetBand(), 0);
}

TEST(CoordinateProjection, CopyIsDeepAndCarriesFixAttributes) {
    CCoordinate a(3, -33.8688, 151.2093, 12.5);
    a.SetQuality(4);
    a.SetSpeed(12.0);
    a.SetHeading(270.0);
    a.SetHdop(0.9);
    a.SetSatellites(11);
    a.SetFixStatus(4);
    a.SetGeoidSeparation(22.1);
    a.SetUtcTime(10, 11, 12, 34);
    CCoordinate b = a;
    a.ForceZone(55);
    a.SetUtcTime(11, 0, 0, 0);
    EXPECT_EQ(b.GetZone()->GetNumber(), 56);
    EXPECT_EQ(b.GetQuality(), 4);
    EXPECT_EQ(b.GetSpeed(), 12.0);
    EXPECT_EQ(b.GetHeading(), 270.0);
    EXPECT_EQ(b.GetHdop(), 0.9);
    EXPECT_EQ(b.GetSatellites(), 11);
    EXPECT_EQ(b.GetFixStatus(), 4);
    EXPECT_EQ(b.GetGeoidSeparation(), 22.1);
    ASSERT_NE(b.GetTime(), nullptr);
    EXPECT_EQ(b.GetTime()->GetHundredths(), 34);
    EXPECT_EQ(b.SecondsTo(a), 2928);
}

// ---------------------------------------------------------- zones and bands

TEST(CoordinateZones, ZoneNumberRule) {
    const std::pair<double, int> cases[] = {
        {180.0, 60}, {-180.0, 1}, {0.0, 31},  {-0.000001, 30}, {5.999999, 31},
        {6.0, 32},   {151.2093, 56}, {-71.03, 19}, {179.999999, 60}, {-174.0, 2},
    };
    for (auto [lon, zone] : cases) EXPECT_EQ(CCoordinate::ZoneNumberOf(lon), zone) << lon;

    // A longitude outside every zone gives a fix without a zone, not one
    // projected into zone 1.
    EXPECT_EQ(CCoordinate::ZoneNumberOf(std::nan("")), 0);
    for (double lon : {200.0, std::nan(""), HUGE_VAL}) {
        CCoordinate c(1, 10.0, lon, 0.0);
        EXPECT_EQ(c.GetZone(), nullptr) << lon;
        EXPECT_TRUE(IsCoordinateUnset(c.GetEasting())) << lon;
    }
}

TEST(CoordinateZones, BandRuleAndHemisphereAtTheEdges) {
    struct Case {
        double lat;
        int coordinateBand;  // LatitudeBandOf
        int zoneBand;        // CZone::SetBandFromLatitude
        bool north;
    };
    const Case cases[] = {
        {0.0, 10, 10, false}, {1e-9, 11, 11, true},  {-8.0, 9, 9, false},   {8.0, 11, 11, true},
        {-80.0, 1, 1, false}, {-72.0, 1, 1, false},  {-71.9, 2, 2, false},  {72.0, 19, 19, true},
        {72.1, 20, 20, true}, {84.0, 20, 20, true},  {84.01, 21, 0, true},  {85.0, 21, 0, true},
        {-80.01, 21, 0, false}, {-33.8688, 6, 6, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lat);
        EXPECT_EQ(CCoordinate::LatitudeBandOf(k.lat), k.coordinateBand);
        CZone z(31, k.lat);
        EXPECT_EQ(z.GetBand(), k.zoneBand);
        EXPECT_EQ(z.IsNorth(), k.north);
    }
    EXPECT_EQ(CCoordinate::LatitudeBandOf(std::nan("")), 21);
}

// Positions on and a hair beyond the band and zone edges, where a rounded sum
// (latitude + 80, longitude + 180) used to pick the neighbouring band or a
// 61st zone. Each must land in the rule's band and GeographicLib's zone, be
// projected where GeographicLib puts it and convert back to itself.
TEST(CoordinateZones, EdgeCoordinatesAgainstGeographicLib) {
    struct Edge {
        double lat, lon;
        int band;  // by the rule: band n covers (-80 + 8(n - 1), -80 + 8n]
    };
    const Edge edges[] = {
        {1e-15, 10.0, 11},
        {7e-15, 10.0, 11},
        {8.0, 10.0, 11},
        {8.0 + 1e-15, 10.0, 12},
        {-8.0, 10.0, 9},
        {std::nextafter(-8.0, 0.0), 10.0, 10},
        {64.0, 10.0, 18},
        {std::nextafter(64.0, 90.0), 10.0, 19},
        {0.0, 10.0, 10},
        {-1e-15, 10.0, 10},
        {45.0, std::nextafter(180.0, 0.0), 16},
        {45.0, -180.0, 16},
        {-45.0, std::nextafter(174.0, 0.0), 5},
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(::testing::Message() << std::setprecision(17) << e.lat << ", " << e.lon);
        EXPECT_EQ(CCoordinate::LatitudeBandOf(e.lat), e.band);
        const int oracleZone = GeographicLib::UTMUPS::StandardZone(e.lat, e.lon);
        EXPECT_EQ(CCoordinate::ZoneNumberOf(e.lon), oracleZone);

        CCoordinate fix(1, e.lat, e.lon, 0.0);
        ASSERT_NE(fix.GetZone(), nullptr);
        EXPECT_EQ(fix.GetZone()->GetNumber(), oracleZone);
        EXPECT_EQ(fix.GetZone()->GetBand(), e.band);
        EXPECT_EQ(fix.GetZone()->IsNorth(), e.lat > 0.0);
        const GridRef ref = OracleUtm(e.lat, e.lon, oracleZone);
        EXPECT_NEAR(fix.GetEasting(), ref.easting, 0.001);
        EXPECT_NEAR(fix.GetNorthing(), ref.northing, 0.001);

        CCoordinate back(2, fix.GetZone()->GetNumber(), fix.GetZone()->IsNorth(), kDatumWgs84, 0.0,
                         fix.GetEasting(), fix.GetNorthing());
        EXPECT_LE(GeodesicDistance(e.lat, e.lon, back.GetLatitude(), back.GetLongitude()), 0.001)
            << back.GetLatitude() << ", " << back.GetLongitude();
    }
}

TEST(CoordinateZones, ZoneConstructionAndNumberLimits) {
    CZone byFlag(56, false);
    EXPECT_EQ(byFlag.GetNumber(), 56);
    EXPECT_EQ(byFlag.GetBand(), 0);
    EXPECT_FALSE(byFlag.IsNorth());

    EXPECT_TRUE(CZone(10, 11).IsNorth());
    EXPECT_FALSE(CZone(10, 10).IsNorth());
    EXPECT_EQ(CZone(10, 11).GetBand(), 11);

    CZone z(12, true);
    for (int bad : {0, 61, -1}) {
        z.SetNumber(bad);
        EXPECT_EQ(z.GetNumber(), 12) << bad;
    }
    z.SetNumber(60);
    EXPECT_EQ(z.GetNumber(), 60);
    z.SetNumber(1);
    EXPECT_EQ(z.GetNumber(), 1);
    // An out-of-range number at construction keeps the initial 1.
    EXPECT_EQ(CZone(0, true).GetNumber(), 1);
}

// -------------------------------------------------------- unset and cleared

TEST(CoordinateUnsetValues, ClearedCoordinateAnswersUnsetInsteadOfProjecting) {
    CCoordinate c;
    EXPECT_EQ(c.GetId(), -1);
    EXPECT_EQ(c.GetDatum(), kDatumWgs84);
    EXPECT_EQ(c.GetZone(), nullptr);
    EXPECT_EQ(c.GetFixStatus(), -1);
    EXPECT_TRUE(IsCoordinateUnset(c.GetGeoidSeparation()));
    EXPECT_NE(c.GetTime(), nullptr);
    EXPECT_TRUE(IsCoordinateUnset(c.GetEasting()));
    EXPECT_TRUE(IsCoordinateUnset(c.GetNorthing()));
    EXPECT_TRUE(IsCoordinateUnset(c.GetLatitude()));
    EXPECT_TRUE(IsCoordinateUnset(c.GetLongitude()));

    c.ForceZone(31);
    EXPECT_EQ(c.GetZone(), nullptr);
    EXPECT_TRUE(IsCoordinateUnset(c.GetEasting()));
    EXPECT_FALSE(c.ConvertDatum(kDatumAustralianNational));
    EXPECT_EQ(c.GetDatum(), kDatumWgs84);

    CCoordinate fix(1, -33.8688, 151.2093, 0.0);
    EXPECT_EQ(c.DistanceTo(&fix), -1);
    EXPECT_EQ(fix.DistanceTo(&c), -1);
    EXPECT_EQ(fix.BearingTo(&c), -1);
    EXPECT_EQ(fix.SpeedTo(&c), 0);

    // Clear brings a used coordinate back to the same state.
    fix.SetQuality(4);
    fix.SetSpeed(3.0);
    fix.Clear();
    EXPECT_EQ(fix.GetZone(), nullptr);
    EXPECT_EQ(fix.GetQuality(), 0);
    EXPECT_EQ(fix.GetSpeed(), 0);
    EXPECT_TRUE(IsCoordinateUnset(fix.GetEasting()));
    EXPECT_TRUE(IsCoordinateUnset(fix.GetHeight()));
}

TEST(CoordinateUnsetValues, ForceZoneOutsideOneToSixtyIsIgnored) {
    // The work state's zone is 0 until the first fix of a job.
    CCoordinate c(1, -33.8688, 151.2093, 0.0);
    const double e = c.GetEasting();
    const double n = c.GetNorthing();
    for (int bad : {0, -1, 61}) {
        c.ForceZone(bad);
        EXPECT_EQ(c.GetZone()->GetNumber(), 56) << bad;
        EXPECT_EQ(c.GetEasting(), e) << bad;
        EXPECT_EQ(c.GetNorthing(), n) << bad;
    }
}

TEST(CoordinateUnsetValues, GridCoordinateWithoutAValidZoneHasNoPosition) {
    CCoordinate c(1, 0, false, kDatumAustralianNational, 0.0, 334000.0, 6250000.0);
    EXPECT_EQ(c.GetZone(), nullptr);
    EXPECT_TRUE(IsCoordinateUnset(c.GetLatitude()));
    EXPECT_FALSE(c.ConvertDatum(kDatumWgs84));
    EXPECT_EQ(c.GetDatum(), kDatumAustralianNational);
    EXPECT_EQ(c.GetEasting(), 334000.0);
}

// ----------------------------------------------- distance, bearing, speed

TEST(CoordinateFixToFix, DistanceAndBearingOnTheGrid) {
    const double e0 = 334000.0, n0 = 6250000.0;
    struct Case {
        double de, dn, distance, bearing;
    };
    const Case cases[] = {
        {0, 10, 10, 0},  {10, 0, 10, 90},     {0, -10, 10, 180},   {-10, 0, 10, 270},
        {1, 1, std::sqrt(2.0), 45},  {1, -1, std::sqrt(2.0), 135}, {-1, -1, std::sqrt(2.0), 225},
        {-1, 1, std::sqrt(2.0), 315}, {3, 4, 5, 36.86989764584402}, {0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.de) + "," + std::to_string(k.dn));
        CCoordinate a(1, 56, false, kDatumWgs84, 0.0, e0, n0);
        CCoordinate b(2, 56, false, kDatumWgs84, 0.0, e0 + k.de, n0 + k.dn);
        EXPECT_NEAR(a.DistanceTo(&b), k.distance, 1e-9);
        EXPECT_NEAR(a.BearingTo(&b), k.bearing, 1e-9);
    }
    CCoordinate a(1, 56, false, kDatumWgs84, 0.0, e0, n0);
    EXPECT_EQ(a.DistanceTo(nullptr), -1);
    EXPECT_EQ(a.BearingTo(nullptr), -1);
    EXPECT_EQ(a.SecondsTo(nullptr), 0);
    EXPECT_EQ(a.SpeedTo(nullptr), 0);
}

TEST(CoordinateFixToFix, DistanceBetweenFixesMatchesTheGeodesicTimesGridScale) {
    // Two fixes 100 m apart near Munich's zone edge: the grid distance is the
    // ground distance times the local scale of the projection.
    const double lat1 = 48.15, lon1 = 11.58;
    double lat2 = 0, lon2 = 0;
    Geodesic::WGS84().Direct(lat1, lon1, 60.0, 100.0, lat2, lon2);
    CCoordinate a(1, lat1, lon1, 0.0), b(2, lat2, lon2, 0.0);
    double x = 0, y = 0, gamma = 0, k = 0;
    TransverseMercator::UTM().Forward(9.0, lat1, lon1, x, y, gamma, k);
    EXPECT_NEAR(a.DistanceTo(b), 100.0 * k, 0.001);
    // Grid bearing = true bearing - meridian convergence.
    EXPECT_NEAR(a.BearingTo(b), 60.0 - gamma, 0.01);
}

TEST(CoordinateFixToFix, SpeedFromDistanceAndSeconds) {
    CCoordinate a(1, 56, false, kDatumWgs84, 0.0, 334000.0, 6250000.0);
    CCoordinate b(2, 56, false, kDatumWgs84, 0.0, 334010.0, 6250000.0);
    a.SetUtcTime(10, 0, 0, 0);
    b.SetUtcTime(10, 0, 1, 0);
    EXPECT_EQ(a.SecondsTo(b), 1);
    EXPECT_NEAR(a.SpeedTo(&b), 36.0, 1e-9);

    b.SetUtcTime(10, 0, 0, 50);  // hundredths do not count
    EXPECT_EQ(a.SecondsTo(b), 0);
    EXPECT_EQ(a.SpeedTo(&b), 0);

    CCoordinate same(3, 56, false, kDatumWgs84, 0.0, 334000.0, 6250000.0);
    same.SetUtcTime(10, 0, 5, 0);
    EXPECT_EQ(a.SpeedTo(&same), 0);  // no distance
}

TEST(CoordinateFixToFix, SecondsAcrossUtcMidnightDoNotJumpByADay) {
    // Whatever the system clock says, the receiver's times 23:59:59 and
    // 00:00:00 are one second apart.
    CCoordinate a(1, 56, false, kDatumWgs84, 0.0, 334000.0, 6250000.0);
    CCoordinate b(2, 56, false, kDatumWgs84, 0.0, 334020.0, 6250000.0);
    a.SetUtcTime(23, 59, 59, 0);
    b.SetUtcTime(0, 0, 1, 0);
    EXPECT_EQ(a.SecondsTo(b), 2);
    EXPECT_EQ(b.SecondsTo(a), -2);
    EXPECT_NEAR(a.SpeedTo(b), 36.0, 1e-9);
}

// ---------------------------------------------------------------- time stamps

TEST(UniversalTime, TimeOfDayIsPlacedOnTheUtcDateNearestNow) {
    const int64_t justAfterMidnight = UtcStamp(2026, 12, 14, 0, 0, 30);
    CUniversalTime before(23, 59, 50, 0, justAfterMidnight);
    CUniversalTime after(0, 0, 10, 25, justAfterMidnight);
    EXPECT_EQ(before.GetTime(), UtcStamp(2026, 12, 13, 23, 59, 50));
    EXPECT_EQ(after.GetTime(), UtcStamp(2026, 12, 14, 0, 0, 10));
    EXPECT_EQ(after.GetHundredths(), 25);
    EXPECT_EQ(before.SecondsTo(after), 20);

    const int64_t justBeforeMidnight = UtcStamp(2026, 12, 13, 23, 59, 55);
    EXPECT_EQ(CUniversalTime(0, 0, 5, 0, justBeforeMidnight).GetTime(), UtcStamp(2026, 12, 14, 0, 0, 5));
    EXPECT_EQ(CUniversalTime(12, 0, 0, 0, justBeforeMidnight).GetTime(), UtcStamp(2026, 12, 13, 12, 0, 0));
}

TEST(UniversalTime, TimesOfDayPlacedOnDifferentDaysAreUnwrapped) {
    // Placed relative to clocks half a day apart, the two stamps land on
    // different dates; their difference is still the one second between them.
    CUniversalTime a(23, 59, 59, 0, UtcStamp(2026, 6, 1, 6, 0, 0));   // 31 May 23:59:59
    CUniversalTime b(0, 0, 0, 0, UtcStamp(2026, 6, 1, 23, 0, 0));     // 2 June 00:00:00
    EXPECT_EQ(b.GetTime() - a.GetTime(), 86400 + 1);
    EXPECT_EQ(a.SecondsTo(b), 1);
    EXPECT_EQ(b.SecondsTo(a), -1);

    // Whole stamps are not unwrapped: two days are two days.
    CUniversalTime d1(UtcStamp(2026, 6, 1, 0, 0, 0));
    CUniversalTime d3(UtcStamp(2026, 6, 3, 0, 0, 0));
    EXPECT_EQ(d1.SecondsTo(d3), 2 * 86400);
    EXPECT_EQ(d1.GetHundredths(), 0);
    d1.SetHundredths(7);
    EXPECT_EQ(d1.GetHundredths(), 7);
}

TEST(UniversalTime, DaylightSavingChangeDoesNotMoveTheStamps) {
    // Central Europe moves its clocks at 01:00 UTC on 29 March 2026.
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const int64_t now = UtcStamp(2026, 3, 29, 1, 0, 0);
    CUniversalTime before(0, 59, 58, 0, now);
    CUniversalTime after(1, 0, 2, 0, now);
    const int localHourBefore = before.GetLocalTime().tm_hour;
    const int localHourAfter = after.GetLocalTime().tm_hour;
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    EXPECT_EQ(before.SecondsTo(after), 4);
    EXPECT_EQ(before.GetTime(), now - 2);
    // The broken-down local time does follow the change (when the zone
    // database is installed; otherwise both read as UTC).
    EXPECT_TRUE((localHourBefore == 1 && localHourAfter == 3) || (localHourBefore == 0 && localHourAfter == 1))
        << localHourBefore << " " << localHourAfter;
}

// ------------------------------------------------------------------- datums

TEST(CoordinateDatum, EllipsoidTable) {
    EXPECT_EQ(CDatum(kDatumWgs84).GetScaleFactor(), 0.9996);
    ASSERT_NE(CDatum(kDatumAustralianNational).GetEllipsoid(), nullptr);
    EXPECT_EQ(CDatum(kDatumAustralianNational).GetEllipsoid()->GetName(), "Australian National");
    EXPECT_EQ(CDatum(kDatumAustralianNational).GetEllipsoid()->GetSemiMajorAxis(), 6378160.0);
    EXPECT_EQ(CDatum(kDatumGrs80).GetEllipsoid()->GetInverseFlattening(), 298.257222101);
    EXPECT_EQ(CDatum(kDatumWgs84).GetEllipsoid()->GetEccentricitySquared(), 0.00669438);
    EXPECT_EQ(CDatum(5).GetEllipsoid(), nullptr);
}

TEST(CoordinateDatum, WhichPairsConvert) {
    struct Case {
        uint8_t from, to;
        bool ok;
    };
    const Case cases[] = {
        {23, 23, true}, {23, 11, true}, {11, 23, true}, {23, 2, true}, {11, 2, true}, {2, 23, true},
        {2, 11, true},  {2, 2, true},   {23, 5, false}, {2, 5, false}, {5, 23, false}, {5, 2, false},
        {5, 5, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.from) + " -> " + std::to_string(k.to));
        CCoordinate c(1, 56, false, k.from, 0.0, 334368.63, 6250948.35);
        EXPECT_EQ(c.ConvertDatum(k.to), k.ok);
        EXPECT_EQ(c.GetDatum(), k.ok ? k.to : k.from);
    }
}

TEST(CoordinateDatum, Grs80AndWgs84AreARelabelOnly) {
    CCoordinate c(1, -33.8688, 151.2093, 40.0);
    const double e = c.GetEasting(), n = c.GetNorthing();
    ASSERT_TRUE(c.ConvertDatum(kDatumGrs80));
    EXPECT_EQ(c.GetEasting(), e);
    EXPECT_EQ(c.GetNorthing(), n);
    ASSERT_TRUE(c.ConvertDatum(kDatumWgs84));
    EXPECT_EQ(c.GetLatitude(), -33.8688);
    EXPECT_EQ(c.GetLongitude(), 151.2093);
    EXPECT_EQ(c.GetHeight(), 40.0);
    EXPECT_EQ(c.GetEasting(), e);
}

TEST(CoordinateDatum, ShiftToAustralianNationalHasTheExpectedSizeAndDirection) {
    CCoordinate wgs(1, -33.8688, 151.2093, 0.0);
    CCoordinate agd = wgs;
    ASSERT_TRUE(agd.ConvertDatum(kDatumAustralianNational));
    EXPECT_EQ(agd.GetDatum(), kDatumAustralianNational);
    const double de = agd.GetEasting() - wgs.GetEasting();
    const double dn = agd.GetNorthing() - wgs.GetNorthing();
    // The old datum's grid lies about 218 m south-west of the new one.
    EXPECT_NEAR(std::hypot(de, dn), 218.2, 0.5);
    EXPECT_LT(de, -100.0);
    EXPECT_LT(dn, -185.0);
    EXPECT_EQ(agd.GetZone()->GetNumber(), 56);
    EXPECT_FALSE(agd.GetZone()->IsNorth());
    EXPECT_TRUE(IsCoordinateUnset(agd.GetX()));

    ASSERT_TRUE(agd.ConvertDatum(kDatumWgs84));
    EXPECT_LE(std::hypot(agd.GetEasting() - wgs.GetEasting(), agd.GetNorthing() - wgs.GetNorthing()), 0.001);
    EXPECT_NEAR(agd.GetHeight(), 0.0, 0.001);
}

TEST(CoordinateDatum, ShiftAgreesWithAnIndependentSevenParameterComputation) {
    // Geocentric conversion by GeographicLib, the published AGD84 -> GDA94
    // parameters applied the other way in their small-angle (coordinate
    // frame) form, and back to geodetic on the Australian National spheroid.
    const GeographicLib::Geocentric ans(6378160.0, 1.0 / 298.25);
    const double secToRad = M_PI / (180.0 * 3600.0);
    const double tx = 117.763, ty = 51.51, tz = -139.061;
    const double rx = 0.292 * secToRad, ry = 0.443 * secToRad, rz = 0.277 * secToRad;
    const double scale = 1.0 + 0.191e-6;
    struct Case {
        double lat, lon, h;
    };
    const Case cases[] = {{-33.8688, 151.2093, 0.0}, {-31.95, 115.86, 25.0}, {-12.46, 130.84, 300.0},
                          {40.0, -100.0, 1500.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.lat) + " " + std::to_string(k.lon));
        double X, Y, Z;
        GeographicLib::Geocentric::WGS84().Forward(k.lat, k.lon, k.h, X, Y, Z);
        const double X2 = tx + scale * (X + rz * Y - ry * Z);
        const double Y2 = ty + scale * (-rz * X + Y + rx * Z);
        const double Z2 = tz + scale * (ry * X - rx * Y + Z);
        double lat, lon, h;
        ans.Reverse(X2, Y2, Z2, lat, lon, h);

        CCoordinate c(1, k.lat, k.lon, k.h);
        ASSERT_TRUE(c.ConvertDatum(kDatumAustralianNational));
        const double metresPerDegree = 111000.0;
        EXPECT_NEAR(c.GetLatitude(), lat, 0.002 / metresPerDegree);
        EXPECT_NEAR(c.GetLongitude(), lon, 0.002 / metresPerDegree);
        EXPECT_NEAR(c.GetHeight(), h, 0.002);
    }
}

TEST(CoordinateDatum, WesternLongitudesStayWestern) {
    CCoordinate c(1, 40.0, -100.0, 1500.0);
    ASSERT_TRUE(c.ConvertDatum(kDatumAustralianNational));
    EXPECT_NEAR(c.GetLongitude(), -100.0, 0.01);
    EXPECT_EQ(c.GetZone()->GetNumber(), 14);
    ASSERT_TRUE(c.ConvertDatum(kDatumWgs84));
    EXPECT_NEAR(c.GetLongitude(), -100.0, 1e-8);
    EXPECT_NEAR(c.GetLatitude(), 40.0, 1e-8);
    EXPECT_NEAR(c.GetHeight(), 1500.0, 0.001);
}

TEST(CoordinateDatum, ImportedAustralianGridPositionBecomesWgs84) {
    // The import path: an AMG grid position (southern hemisphere, height 0)
    // converted to WGS84 moves about 218 m north-east and may change zone.
    CCoordinate amg(1, 56, false, kDatumAustralianNational, 0.0, 334262.87, 6250757.45);
    ASSERT_TRUE(amg.ConvertDatum(kDatumWgs84));
    EXPECT_EQ(amg.GetZone()->GetNumber(), 56);
    EXPECT_NEAR(amg.GetEasting(), 334368.63, 0.01);
    EXPECT_NEAR(amg.GetNorthing(), 6250948.35, 0.01);

    // Near a zone edge the shifted longitude decides the zone: a point just
    // east of 150 degrees lies in zone 56 on WGS84 but in zone 55 on the old
    // datum, whose grid positions come in as zone 55.
    CCoordinate probe(2, -30.0, 150.0005, 0.0);
    ASSERT_TRUE(probe.ConvertDatum(kDatumAustralianNational));
    ASSERT_EQ(probe.GetZone()->GetNumber(), 55);
    CCoordinate edge(3, 55, false, kDatumAustralianNational, 0.0, probe.GetEasting(), probe.GetNorthing());
    ASSERT_TRUE(edge.ConvertDatum(kDatumWgs84));
    EXPECT_NEAR(edge.GetLongitude(), 150.0005, 1e-8);
    EXPECT_EQ(edge.GetZone()->GetNumber(), 56);
    const GridRef ref = OracleUtm(-30.0, 150.0005, 56);
    EXPECT_NEAR(edge.GetEasting(), ref.easting, 0.002);
    EXPECT_NEAR(edge.GetNorthing(), ref.northing, 0.002);
}

// ------------------------------------------------------ degrees and minutes

TEST(CoordinateAngles, DegreesMinutesSecondsParts) {
    struct Case {
        double angle;
        int degrees, minutes, seconds;
        double fraction;
    };
    const Case cases[] = {
        {-33.8688, -33, 52, 7, 0.68},   {151.2093, 151, 12, 33, 0.48}, {-33.5, -33, 30, 0, 0.0},
        {0.25, 0, 15, 0, 0.0},          {190.0, -170, 0, 0, 0.0},      {-190.5, 169, 30, 0, 0.0},
        {42.3637295550, 42, 21, 49, 0.42639800},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.angle);
        EXPECT_EQ(AngleDegreesPart(k.angle), k.degrees);
        EXPECT_EQ(AngleMinutesPart(k.angle), k.minutes);
        EXPECT_EQ(AngleSecondsPart(k.angle), k.seconds);
        EXPECT_NEAR(AngleSecondsFraction(k.angle), k.fraction, 1e-6);
        EXPECT_GE(AngleSecondsFraction(k.angle), 0.0);
        EXPECT_LT(AngleSecondsFraction(k.angle), 1.0);
    }
}

}  // namespace
