#include "API/Geometry/Coordinate.h"

#include <cmath>

#include "API/Geometry/Point.h"
#include "API/Geometry/Units.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kFalseEasting = 500000.0;
constexpr double kSouthernFalseNorthing = 10000000.0;

bool IsKnownDatum(int id) { return CDatum::FindEllipsoid(id) != nullptr; }
bool IsGrs80OrWgs84(int id) { return id == kDatumGrs80 || id == kDatumWgs84; }

// Central meridian of a zone in degrees.
double CentralMeridian(int zoneNumber) { return zoneNumber * 6.0 - 183.0; }

// Integral part towards zero.
double Trunc(double v) {
    double whole = 0;
    MathsModf(v, &whole);
    return whole;
}

// The zone of a position: its band, north above band 10. Beyond the bands
// (band 21) the sign of the latitude decides, as it does for the false
// northing, so that a grid position there converts back to itself.
CZone ZoneAt(int zoneNumber, double latitude) {
    const int band = CCoordinate::LatitudeBandOf(latitude);
    return CZone(zoneNumber, band, band > 20 ? latitude > 0.0 : band > 10);
}

}  // namespace

CCoordinate::CCoordinate() { Clear(); }

CCoordinate::CCoordinate(int32_t id, double latitude, double longitude, double height)
    : id_(id), latitude_(latitude), longitude_(longitude), height_(height), time_(CUniversalTime::Now()) {
    // A longitude outside every zone leaves no zone rather than zone 1.
    const int zoneNumber = ZoneNumberOf(longitude);
    if (CZone::IsValidNumber(zoneNumber)) zone_ = ZoneAt(zoneNumber, latitude);
}

CCoordinate::CCoordinate(int32_t id, int zoneNumber, bool north, uint8_t datumId, double height, double easting,
                         double northing)
    : id_(id),
      datum_(datumId),
      height_(height),
      easting_(easting),
      northing_(northing),
      time_(CUniversalTime::Now()) {
    if (CZone::IsValidNumber(zoneNumber)) zone_.emplace(zoneNumber, north);
}

void CCoordinate::Clear() {
    id_ = -1;
    datum_ = kDatumWgs84;
    zone_.reset();
    latitude_ = longitude_ = height_ = CoordinateUnset;
    easting_ = northing_ = CoordinateUnset;
    x_ = y_ = z_ = CoordinateUnset;
    geoidSeparation_ = CoordinateUnset;
    quality_ = 0;
    speed_ = heading_ = magneticHeading_ = hdop_ = 0;
    satellites_ = 0;
    fixStatus_ = -1;
    time_ = CUniversalTime::Now();
}

double CCoordinate::GetLatitude() {
    if (IsCoordinateUnset(latitude_)) UtmToLatLong();
    return latitude_;
}

double CCoordinate::GetLongitude() {
    if (IsCoordinateUnset(longitude_)) UtmToLatLong();
    return longitude_;
}

double CCoordinate::GetEasting() {
    if (IsCoordinateUnset(easting_)) LatLongToUtm();
    return easting_;
}

double CCoordinate::GetNorthing() {
    if (IsCoordinateUnset(northing_)) LatLongToUtm();
    return northing_;
}

void CCoordinate::SetUtcTime(int hour, int minute, int second, int hundredths) {
    time_.emplace(hour, minute, second, hundredths);
}

int CCoordinate::ZoneNumberOf(double longitude) {
    if (longitude == 180.0) return 60;
    // No zone (0) for a longitude the formula cannot turn into a number.
    if (!std::isfinite(longitude) || MathsFabs(longitude) > 1e6) return 0;
    // Zone n covers [-180 + 6(n - 1), -180 + 6n). The sum longitude + 180
    // rounds (the double just below 180 gives 360, zone 61), so the estimate
    // is settled against the edges, which are whole numbers and exact.
    int zone = static_cast<int>(MathsFloor((longitude + 180.0) / 6.0)) + 1;
    while (longitude < -180.0 + 6.0 * (zone - 1)) --zone;
    while (longitude >= -180.0 + 6.0 * zone) ++zone;
    return zone;
}

int CCoordinate::LatitudeBandOf(double latitude) {
    if (!(latitude >= -80.0 && latitude <= 84.0)) return 21;  // NaN too
    if (latitude > 72.0) return 20;
    if (latitude <= -72.0) return 1;
    // Band n covers (-80 + 8(n - 1), -80 + 8n]. Compared against the edges
    // themselves: latitude + 80 rounds, which put 1e-15 into band 10.
    int band = 2;
    while (latitude > -80.0 + 8.0 * band) ++band;
    return band;
}

void CCoordinate::LatLongToUtm() {
    const CEllipsoid* ell = CDatum::FindEllipsoid(datum_);
    if (!ell || !zone_ || IsCoordinateUnset(latitude_) || IsCoordinateUnset(longitude_)) return;
    const double a = ell->GetSemiMajorAxis();
    const double e2 = ell->GetEccentricitySquared();
    const double k0 = 0.9996;

    double lonDeg = longitude_ - 360.0 * Trunc((longitude_ + 180.0) / 360.0);
    // Measured from the zone's meridian the short way round, so a longitude
    // of 180 in zone 60 (or a zone forced across the antimeridian) works.
    double dLonDeg = lonDeg - CentralMeridian(zone_->GetNumber());
    while (dLonDeg > 180.0) dLonDeg -= 360.0;
    while (dLonDeg < -180.0) dLonDeg += 360.0;

    const double lat = latitude_ * DegToRad;
    const double dLon = dLonDeg * DegToRad;
    const double sinLat = MathsSin(lat);
    const double cosLat = MathsCos(lat);
    const double tanLat = MathsTan(lat);

    const double ep2 = e2 / (1.0 - e2);
    const double N = a / MathsSqrt(1.0 - e2 * sinLat * sinLat);
    const double T = tanLat * tanLat;
    const double C = ep2 * cosLat * cosLat;
    const double A = cosLat * dLon;

    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    const double e8 = e6 * e2;
    const double M =
        a * ((1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0 - 175.0 * e8 / 16384.0) * lat -
             (3.0 * e2 / 8.0 + 3.0 * e4 / 32.0 + 45.0 * e6 / 1024.0 + 105.0 * e8 / 4096.0) * MathsSin(2.0 * lat) +
             (15.0 * e4 / 256.0 + 45.0 * e6 / 1024.0 + 525.0 * e8 / 16384.0) * MathsSin(4.0 * lat) -
             (35.0 * e6 / 3072.0 + 175.0 * e8 / 12288.0) * MathsSin(6.0 * lat) +
             (315.0 * e8 / 131072.0) * MathsSin(8.0 * lat));

    const double A2 = A * A;
    const double A3 = A2 * A;
    const double A4 = A3 * A;
    const double A5 = A4 * A;
    const double A6 = A5 * A;

    easting_ = k0 * N * (A + (1.0 - T + C) * A3 / 6.0 + (5.0 - 18.0 * T + T * T + 72.0 * C - 58.0 * ep2) * A5 / 120.0) +
               kFalseEasting;
    double northing =
        k0 * (M + N * tanLat *
                      (A2 / 2.0 + (5.0 - T + 9.0 * C + 4.0 * C * C) * A4 / 24.0 +
                       (61.0 - 58.0 * T + T * T + 600.0 * C - 330.0 * ep2) * A6 / 720.0));
    // The zone's hemisphere names the plane: a coordinate's own zone is
    // southern from a latitude of 0 down (band 10), but a forced one keeps
    // the job's plane on both sides of the equator, so that northings run on
    // (negative just south of it in a northern plane) instead of jumping by
    // the false northing.
    if (!zone_->IsNorth()) northing += kSouthernFalseNorthing;
    northing_ = northing;
}

void CCoordinate::UtmToLatLong() {
    const CEllipsoid* ell = CDatum::FindEllipsoid(datum_);
    if (!ell || !zone_ || IsCoordinateUnset(easting_) || IsCoordinateUnset(northing_)) return;
    const double a = ell->GetSemiMajorAxis();
    const double e2 = ell->GetEccentricitySquared();
    const double k0 = 0.9996;

    const double rootE = MathsSqrt(1.0 - e2);
    const double e1 = (1.0 - rootE) / (1.0 + rootE);
    const double x = easting_ - kFalseEasting;
    const double y = zone_->IsNorth() ? northing_ : northing_ - kSouthernFalseNorthing;
    const double lon0 = CentralMeridian(zone_->GetNumber());
    const double ep2 = e2 / (1.0 - e2);

    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    const double mu = (y / k0) / (a * (1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0));

    const double e1_2 = e1 * e1;
    const double e1_3 = e1_2 * e1;
    const double e1_4 = e1_3 * e1;
    const double phi1 = mu + (3.0 * e1 / 2.0 - 27.0 * e1_3 / 32.0) * MathsSin(2.0 * mu) +
                        (21.0 * e1_2 / 16.0 - 55.0 * e1_4 / 32.0) * MathsSin(4.0 * mu) +
                        (151.0 * e1_3 / 96.0) * MathsSin(6.0 * mu);

    const double sinPhi = MathsSin(phi1);
    const double cosPhi = MathsCos(phi1);
    const double tanPhi = MathsTan(phi1);
    const double w = 1.0 - e2 * sinPhi * sinPhi;
    const double N1 = a / MathsSqrt(w);
    const double T1 = tanPhi * tanPhi;
    const double C1 = ep2 * cosPhi * cosPhi;
    const double R1 = a * (1.0 - e2) / (w * MathsSqrt(w));
    const double D = x / (N1 * k0);
    const double D2 = D * D;
    const double D3 = D2 * D;
    const double D4 = D3 * D;
    const double D5 = D4 * D;
    const double D6 = D5 * D;

    latitude_ = RadToDeg * (phi1 - (N1 * tanPhi / R1) *
                                       (D2 / 2.0 - (5.0 + 3.0 * T1 + 10.0 * C1 - 4.0 * C1 * C1 - 9.0 * ep2) * D4 / 24.0 +
                                        (61.0 + 90.0 * T1 + 298.0 * C1 + 45.0 * T1 * T1 - 252.0 * ep2 - 3.0 * C1 * C1) *
                                            D6 / 720.0));
    longitude_ = lon0 + RadToDeg *
                            (D - (1.0 + 2.0 * T1 + C1) * D3 / 6.0 +
                             (5.0 - 2.0 * C1 + 28.0 * T1 - 3.0 * C1 * C1 + 8.0 * ep2 + 24.0 * T1 * T1) * D5 / 120.0) /
                            cosPhi;
    // The band follows the position; the hemisphere stays the plane's, so
    // a grid position a hair across the equator from its plane converts
    // back to itself.
    const bool north = zone_->IsNorth();
    zone_->SetBandFromLatitude(latitude_);
    *zone_ = CZone(zone_->GetNumber(), zone_->GetBand(), north);
}

void CCoordinate::ForceZone(int zoneNumber) {
    // The work state's zone is 0 until the first fix: nothing to force then.
    const double lat = GetLatitude();
    if (CZone::IsValidNumber(zoneNumber) && !IsCoordinateUnset(lat))
        ForceZone(zoneNumber, ZoneAt(zoneNumber, lat).IsNorth());
}

void CCoordinate::ForceZone(int zoneNumber, bool north) {
    if (!CZone::IsValidNumber(zoneNumber)) return;
    const double lat = GetLatitude();
    const double lon = GetLongitude();
    if (IsCoordinateUnset(lat) || IsCoordinateUnset(lon)) return;
    easting_ = northing_ = CoordinateUnset;
    x_ = y_ = z_ = CoordinateUnset;
    zone_ = CZone(zoneNumber, ZoneAt(zoneNumber, lat).GetBand(), north);
}

bool CCoordinate::ConvertDatum(uint8_t targetDatumId) {
    if (targetDatumId == datum_) return true;
    if (!IsKnownDatum(datum_) || !IsKnownDatum(targetDatumId)) return false;
    if (IsGrs80OrWgs84(datum_) && IsGrs80OrWgs84(targetDatumId)) {
        // The same frame for our purposes: relabel only.
        datum_ = targetDatumId;
        return true;
    }
    return TransformDatum(targetDatumId);
}

bool CCoordinate::TransformDatum(uint8_t targetDatumId) {
    const CEllipsoid* from = CDatum::FindEllipsoid(datum_);
    const CEllipsoid* to = CDatum::FindEllipsoid(targetDatumId);
    if (!from || !to) return false;
    const double lat = GetLatitude();
    const double lon = GetLongitude();
    if (IsCoordinateUnset(lat) || IsCoordinateUnset(lon) || IsCoordinateUnset(height_)) return false;

    GeodeticToCartesian(*from);
    HelmertTransform(targetDatumId);
    CartesianToGeodetic(*to);

    datum_ = targetDatumId;
    easting_ = northing_ = CoordinateUnset;
    x_ = y_ = z_ = CoordinateUnset;
    const int zoneNumber = ZoneNumberOf(longitude_);
    if (CZone::IsValidNumber(zoneNumber))
        zone_ = ZoneAt(zoneNumber, latitude_);
    else
        zone_.reset();
    return true;
}

void CCoordinate::GeodeticToCartesian(const CEllipsoid& e) {
    const double a = e.GetSemiMajorAxis();
    const double e2 = e.GetEccentricitySquared();
    const double lat = latitude_ * DegToRad;
    const double lon = longitude_ * DegToRad;
    const double sinLat = MathsSin(lat);
    const double cosLat = MathsCos(lat);
    const double N = a / MathsSqrt(1.0 - e2 * sinLat * sinLat);
    x_ = (N + height_) * cosLat * MathsCos(lon);
    y_ = (N + height_) * cosLat * MathsSin(lon);
    z_ = ((1.0 - e2) * N + height_) * sinLat;
}

void CCoordinate::HelmertTransform(uint8_t targetDatumId) {
    // Australian Geodetic Datum 1984 to GDA94; negated for the way back.
    double tx = -117.763, ty = -51.51, tz = 139.061;
    double rxSec = -0.292, rySec = -0.443, rzSec = -0.277;
    double ppm = -0.191;
    if (targetDatumId == kDatumAustralianNational) {
        tx = -tx, ty = -ty, tz = -tz;
        rxSec = -rxSec, rySec = -rySec, rzSec = -rzSec;
        ppm = -ppm;
    }
    const double secToRad = (1.0 / 3600.0) * (1.0 / 180.0) * kPi;
    const double rx = rxSec * secToRad, ry = rySec * secToRad, rz = rzSec * secToRad;
    const double scale = 1.0 + ppm * 1e-6;

    const double cx = MathsCos(rx), sx = MathsSin(rx);
    const double cy = MathsCos(ry), sy = MathsSin(ry);
    const double cz = MathsCos(rz), sz = MathsSin(rz);
    // R = R1(rx) R2(ry) R3(rz).
    const double R1[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    const double R2[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    const double R3[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    double R12[3][3] = {};
    double R[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) R12[i][j] += R1[i][k] * R2[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) R[i][j] += R12[i][k] * R3[k][j];

    const double v[3] = {x_, y_, z_};
    x_ = tx + scale * (R[0][0] * v[0] + R[0][1] * v[1] + R[0][2] * v[2]);
    y_ = ty + scale * (R[1][0] * v[0] + R[1][1] * v[1] + R[1][2] * v[2]);
    z_ = tz + scale * (R[2][0] * v[0] + R[2][1] * v[1] + R[2][2] * v[2]);
}

void CCoordinate::CartesianToGeodetic(const CEllipsoid& e) {
    // Bowring's method.
    const double a = e.GetSemiMajorAxis();
    const double e2 = e.GetEccentricitySquared();
    const double f = 1.0 / e.GetInverseFlattening();
    const double p = MathsSqrt(x_ * x_ + y_ * y_);
    const double r = MathsSqrt(p * p + z_ * z_);
    const double u = MathsAtan(((1.0 - f) + e2 * a / r) * z_ / p);
    const double sinU = MathsSin(u);
    const double cosU = MathsCos(u);
    const double lat =
        MathsAtan(((1.0 - f) * z_ + e2 * a * sinU * sinU * sinU) / ((1.0 - f) * (p - e2 * a * cosU * cosU * cosU)));
    // atan2 keeps western longitudes western.
    const double lon = std::atan2(y_, x_);
    const double sinLat = MathsSin(lat);
    const double h = p * MathsCos(lat) + z_ * sinLat - a * MathsSqrt(1.0 - e2 * sinLat * sinLat);
    latitude_ = lat / kPi * 180.0;
    longitude_ = lon / kPi * 180.0;
    height_ = h;
}

double CCoordinate::DistanceTo(CCoordinate* other) {
    if (!other) return -1;
    const double e1 = GetEasting(), n1 = GetNorthing();
    const double e2 = other->GetEasting(), n2 = other->GetNorthing();
    if (IsCoordinateUnset(e1) || IsCoordinateUnset(n1) || IsCoordinateUnset(e2) || IsCoordinateUnset(n2)) return -1;
    const double de = e1 - e2, dn = n1 - n2;
    return MathsSqrt(de * de + dn * dn);
}

double CCoordinate::BearingTo(CCoordinate* other) {
    if (!other) return -1;
    const double e1 = GetEasting(), n1 = GetNorthing();
    const double e2 = other->GetEasting(), n2 = other->GetNorthing();
    if (IsCoordinateUnset(e1) || IsCoordinateUnset(n1) || IsCoordinateUnset(e2) || IsCoordinateUnset(n2)) return -1;
    const CPoint to(e2, n2);
    return CPoint(e1, n1).GetHeadingTo(&to);
}

int64_t CCoordinate::SecondsTo(const CCoordinate* other) const {
    if (!other || !time_ || !other->time_) return 0;
    return time_->SecondsTo(*other->time_);
}

double CCoordinate::SpeedTo(CCoordinate* other) {
    const double distance = DistanceTo(other);
    const int64_t seconds = SecondsTo(other);
    if (distance <= 0 || seconds == 0) return 0;
    return distance * 3600.0 / static_cast<double>(seconds) * 0.001;
}

namespace {

struct Dms {
    int degrees;
    int minutes;
    double seconds;  // with fraction
};

// Integral part as an int; 0 for what no int holds (NaN, 5e55): the
// conversion itself would be undefined.
int WholeInt(double v) {
    const double t = Trunc(v);
    if (!(t > -2147483648.0 && t < 2147483648.0)) return 0;
    return static_cast<int>(t);
}

double WrapOnce(double angle) {
    if (angle > 180.0) return angle - 360.0;
    if (angle < -180.0) return angle + 360.0;
    return angle;
}

// Seconds are split from the same wrapped angle as degrees and minutes, so
// the three parts always describe one angle.
Dms SplitAngle(double angle, bool clamp) {
    if (clamp) {
        if (angle > 360.0) angle = 360.0;
        if (angle < -360.0) angle = -360.0;
    }
    angle = WrapOnce(angle);
    const double a = MathsFabs(angle);
    const double d = Trunc(a);
    const double m = Trunc((a - d) * 60.0);
    const double s = ((a - d) * 60.0 - m) * 60.0;
    return {WholeInt(d), WholeInt(m), s};
}

}  // namespace

int AngleDegreesPart(double angle) { return WholeInt(WrapOnce(angle)); }

int AngleMinutesPart(double angle) { return SplitAngle(angle, false).minutes; }

int AngleSecondsPart(double angle) { return WholeInt(SplitAngle(angle, true).seconds); }

double AngleSecondsFraction(double angle) {
    const double s = SplitAngle(angle, true).seconds;
    return s - Trunc(s);
}
