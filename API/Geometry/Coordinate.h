#pragma once
// A GPS fix: latitude, longitude and height on a datum, with the UTM grid
// position computed on demand (or the other way round for a coordinate built
// from grid values), plus the fix attributes of the GGA and VTG sentences.
//
// Lazily computed values make the getters of the missing pair non-const; a
// coordinate shared between threads is guarded by its owner's lock.
#include <cstdint>
#include <optional>

#include "API/Geometry/Datum.h"
#include "API/Geometry/UniversalTime.h"
#include "API/Geometry/Zone.h"

// Marks a value that is not computed (yet); compared exactly.
constexpr double CoordinateUnset = -9999.9999;
inline bool IsCoordinateUnset(double v) { return v == CoordinateUnset; }

class CCoordinate {
public:
    // Cleared: see Clear.
    CCoordinate();
    // A geographic position; zone and band from the position.
    CCoordinate(int32_t id, double latitude, double longitude, double height);
    // A grid position; latitude and longitude are computed when first asked
    // for. A zone number outside 1..60 leaves the coordinate without a zone,
    // so it has no geographic position and cannot change datum.
    CCoordinate(int32_t id, int zoneNumber, bool north, uint8_t datumId, double height, double easting,
                double northing);

    CCoordinate(const CCoordinate&) = default;
    CCoordinate& operator=(const CCoordinate&) = default;

    // id -1, WGS84, every position value unset, attributes 0, fix status -1,
    // no zone, time = now.
    void Clear();

    int32_t GetId() const { return id_; }
    uint8_t GetDatum() const { return datum_; }

    // Computed from the grid position when unset (unset when there is none).
    double GetLatitude();
    double GetLongitude();
    // Computed from latitude and longitude in the coordinate's zone when
    // unset (unset when there is no position or no zone).
    double GetEasting();
    double GetNorthing();

    double GetX() const { return x_; }
    double GetY() const { return y_; }
    double GetZ() const { return z_; }
    double GetHeight() const { return height_; }
    // Null for a cleared coordinate.
    const CZone* GetZone() const { return zone_ ? &*zone_ : nullptr; }
    uint8_t GetQuality() const { return quality_; }
    double GetSpeed() const { return speed_; }
    double GetHeading() const { return heading_; }
    double GetHdop() const { return hdop_; }
    int32_t GetSatellites() const { return satellites_; }
    const CUniversalTime* GetTime() const { return time_ ? &*time_ : nullptr; }
    int32_t GetFixStatus() const { return fixStatus_; }
    double GetGeoidSeparation() const { return geoidSeparation_; }

    void SetQuality(uint8_t quality) { quality_ = quality; }
    void SetSpeed(double kmh) { speed_ = kmh; }
    void SetHeading(double degrees) { heading_ = degrees; }
    void SetMagneticHeading(double degrees) { magneticHeading_ = degrees; }
    void SetHdop(double hdop) { hdop_ = hdop; }
    void SetSatellites(int32_t satellites) { satellites_ = satellites; }
    void SetFixStatus(int32_t status) { fixStatus_ = status; }
    void SetGeoidSeparation(double metres) { geoidSeparation_ = metres; }
    // The receiver's UTC time of day.
    void SetUtcTime(int hour, int minute, int second, int hundredths);

    // Projects into the given zone from now on, even when the position lies
    // in a neighbouring one. Ignored for a number outside 1..60 and for a
    // coordinate without a position. The hemisphere, and so the false
    // northing, follows the latitude (southern from 0 down).
    void ForceZone(int zoneNumber);
    // The same into the plane of that zone and hemisphere, whichever side of
    // the equator the position lies: a job's one plane. Just south of the
    // equator a northern plane gives small negative northings.
    void ForceZone(int zoneNumber, bool north);
    // False, and nothing changed, for an unsupported pair of datums or when
    // a shift is needed and there is no position.
    bool ConvertDatum(uint8_t targetDatumId);

    // Grid distance in metres; -1 for null or a coordinate without position.
    double DistanceTo(CCoordinate* other);
    double DistanceTo(CCoordinate& other) { return DistanceTo(&other); }
    // Compass bearing 0..360 on the grid to the other; -1 for null or a
    // coordinate without position.
    double BearingTo(CCoordinate* other);
    double BearingTo(CCoordinate& other) { return BearingTo(&other); }
    // Other time minus own time in whole seconds; 0 when a time is missing.
    int64_t SecondsTo(const CCoordinate* other) const;
    int64_t SecondsTo(const CCoordinate& other) const { return SecondsTo(&other); }
    // km/h from the grid distance and the seconds between the fixes; 0 when
    // either is zero (or there is no distance).
    double SpeedTo(CCoordinate* other);
    double SpeedTo(CCoordinate& other) { return SpeedTo(&other); }

    // floor((longitude + 180) / 6) + 1; 60 for exactly 180.
    static int ZoneNumberOf(double longitude);
    // Latitude band 1..20; 21 outside -80..84. Exactly 0 is southern (10).
    static int LatitudeBandOf(double latitude);

    // The conversions behind the lazy getters.
    void LatLongToUtm();
    void UtmToLatLong();

private:
    bool TransformDatum(uint8_t targetDatumId);
    void GeodeticToCartesian(const CEllipsoid& e);
    void HelmertTransform(uint8_t targetDatumId);
    void CartesianToGeodetic(const CEllipsoid& e);

    int32_t id_ = -1;
    uint8_t datum_ = kDatumWgs84;
    std::optional<CZone> zone_;
    double latitude_ = CoordinateUnset;
    double longitude_ = CoordinateUnset;
    double height_ = CoordinateUnset;
    double easting_ = CoordinateUnset;
    double northing_ = CoordinateUnset;
    double x_ = CoordinateUnset;
    double y_ = CoordinateUnset;
    double z_ = CoordinateUnset;
    uint8_t quality_ = 0;
    double speed_ = 0;
    double heading_ = 0;
    double magneticHeading_ = 0;
    double hdop_ = 0;
    double geoidSeparation_ = CoordinateUnset;
    int32_t satellites_ = 0;
    std::optional<CUniversalTime> time_;
    int32_t fixStatus_ = -1;
};

// Degrees, minutes and seconds of an angle for display (the GPS link writes
// latitude and longitude this way). The angle is wrapped once into
// -180..180; minutes, seconds and the fraction are of its absolute value.
// A part that no int can hold (a NaN or huge angle) is 0.
int AngleDegreesPart(double angle);
int AngleMinutesPart(double angle);
int AngleSecondsPart(double angle);
// Fraction of the seconds, 0 up to below 1.
double AngleSecondsFraction(double angle);
