#pragma once
// A UTM zone: number 1..60, latitude band 1..20 (0 = not set) and the
// hemisphere flag.
#include <cstdint>

class CZone {
public:
    CZone(int number, bool north);
    // north = band above 10.
    CZone(int number, int band);
    // Band and hemisphere from the latitude (SetBandFromLatitude).
    CZone(int number, double latitude);
    // Band and hemisphere as given.
    CZone(int number, int band, bool north);

    // Accepted only for 1..60; otherwise the number stays.
    void SetNumber(int number);
    // Band by the band rule (0 outside -80..84); north = latitude above 0.
    void SetBandFromLatitude(double latitude);

    int GetNumber() const { return number_; }
    int GetBand() const { return band_; }
    bool IsNorth() const { return north_ != 0; }

    static bool IsValidNumber(int number) { return number >= 1 && number <= 60; }

private:
    uint8_t number_ = 1;
    uint8_t band_ = 0;
    uint8_t north_ = 0;
};
