#pragma once
// Reference ellipsoids and the datums built on them. The eccentricity
// squared is a stored constant (not derived from the flattening) so that
// grid positions match the ones recorded by earlier releases.
#include <cstdint>
#include <optional>
#include <string>

// Datum ids as stored in files and records.
constexpr uint8_t kDatumAustralianNational = 2;
constexpr uint8_t kDatumGrs80 = 11;
constexpr uint8_t kDatumWgs84 = 23;

class CEllipsoid {
public:
    constexpr CEllipsoid(int32_t id, const char* name, double semiMajorAxis, double inverseFlattening,
                         double eccentricitySquared, double axisShift, double flatteningShift)
        : id_(id),
          name_(name),
          a_(semiMajorAxis),
          inverseFlattening_(inverseFlattening),
          e2_(eccentricitySquared),
          axisShift_(axisShift),
          flatteningShift_(flatteningShift) {}

    int32_t GetId() const { return id_; }
    std::string GetName() const { return name_; }
    double GetSemiMajorAxis() const { return a_; }
    double GetInverseFlattening() const { return inverseFlattening_; }
    double GetEccentricitySquared() const { return e2_; }
    // Differences to WGS84: semi-major axis in metres, flattening x 10000.
    double GetAxisShift() const { return axisShift_; }
    double GetFlatteningShift() const { return flatteningShift_; }

private:
    int32_t id_;
    const char* name_;
    double a_;
    double inverseFlattening_;
    double e2_;
    double axisShift_;
    double flatteningShift_;
};

class CDatum {
public:
    // An id without a table entry gives a datum without an ellipsoid.
    explicit CDatum(int datumId);

    // Null when the id has no ellipsoid.
    const CEllipsoid* GetEllipsoid() const { return ellipsoid_ ? &*ellipsoid_ : nullptr; }
    double GetScaleFactor() const { return k0_; }

    // The table entry of a datum id, or null.
    static const CEllipsoid* FindEllipsoid(int datumId);

private:
    double k0_ = 0.9996;
    std::optional<CEllipsoid> ellipsoid_;
};
