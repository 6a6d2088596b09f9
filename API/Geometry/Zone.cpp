/*
 * Builds zones from a number plus a band, a hemisphere or a latitude; the number goes through
 * SetNumber, so an invalid one leaves the default 1 in place.
 */
#include "API/Geometry/Zone.h"

#include "API/Geometry/Coordinate.h"

CZone::CZone(int number, bool north) : north_(north ? 1 : 0) { SetNumber(number); }

CZone::CZone(int number, int band) : band_(static_cast<uint8_t>(band)), north_(band > 10 ? 1 : 0) {
    SetNumber(number);
}

CZone::CZone(int number, int band, bool north)
    : band_(static_cast<uint8_t>(band)), north_(north ? 1 : 0) {
    SetNumber(number);
}

CZone::CZone(int number, double latitude) {
    SetNumber(number);
    SetBandFromLatitude(latitude);
}

void CZone::SetNumber(int number) {
    if (IsValidNumber(number)) number_ = static_cast<uint8_t>(number);
}

void CZone::SetBandFromLatitude(double latitude) {
    const int band = CCoordinate::LatitudeBandOf(latitude);
    band_ = static_cast<uint8_t>(band > 20 ? 0 : band);
    // Latitude 0 counts as south, and the flag is set even when the band is 0.
    north_ = latitude > 0 ? 1 : 0;
}
