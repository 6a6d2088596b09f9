/*
 * Looks up reference ellipsoids by datum id in a constant table whose entries live as long as the
 * program.
 */
#include "API/Geometry/Datum.h"

namespace {

constexpr CEllipsoid kEllipsoids[] = {
    {kDatumAustralianNational, "Australian National", 6378160.0, 298.25, 0.006694542, -23.0, -0.00081204},
    {kDatumGrs80, "GRS80", 6378137.0, 298.257222101, 0.00669438, 0.0, -1.6e-07},
    {kDatumWgs84, "WGS84", 6378137.0, 298.257223563, 0.00669438, 0.0, 0.0},
};

}  // namespace

const CEllipsoid* CDatum::FindEllipsoid(int datumId) {
    for (const CEllipsoid& e : kEllipsoids)
        if (e.GetId() == datumId) return &e;
    return nullptr;
}

// Copies the entry, so GetEllipsoid points into this object, not the table.
CDatum::CDatum(int datumId) {
    if (const CEllipsoid* e = FindEllipsoid(datumId)) ellipsoid_ = *e;
}
