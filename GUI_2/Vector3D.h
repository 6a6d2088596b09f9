#pragma once
// A point carried through the perspective view's pipeline: ground points go
// in with z = 0 and come out of ProjectLine as pixel coordinates.

class CVector3D {
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    CVector3D() = default;
    CVector3D(double px, double py, double pz) : x(px), y(py), z(pz) {}
    CVector3D(const CVector3D&) = default;
    CVector3D& operator=(const CVector3D&) = default;
    virtual ~CVector3D() = default;

    // All three components exactly equal.
    bool operator==(const CVector3D& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const CVector3D& o) const { return !(*this == o); }
};
