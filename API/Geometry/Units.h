#pragma once
// Unit conversion by unit code, the thin maths wrappers the geometry code
// calls, and the program-wide degree/radian factors.
#include <cstdint>

enum eUnitType : uint8_t {
    eut_NONE = 0,
    eut_KG = 1,
    eut_LB = 2,
    eut_METRE = 3,
    eut_MILLIMETRE = 4,
    eut_FOOT = 5,
    eut_INCH = 6,
    eut_HECTARE = 7,
    eut_ACRE = 8,
    eut_LB_PER_ACRE = 9,
    eut_GAL_PER_ACRE = 10,
    eut_OZ_PER_ACRE = 11,
    eut_FLOZ_PER_ACRE = 12,
    eut_KG_PER_HA = 13,
    eut_L_PER_HA = 14,
    eut_ML_PER_HA = 15,
    eut_G_PER_HA = 16,
    eut_LITRE = 17,
    eut_MILLILITRE = 18,
    eut_GALLON = 19,
    eut_L_PER_MIN = 20,
    eut_GAL_PER_MIN = 21,
    eut_KG_PER_MIN = 22,
    eut_LB_PER_MIN = 23,
    eut_KPA = 24,
    eut_BAR = 25,
    eut_PSI = 26,
    eut_MPH = 27,
    eut_KMH = 28,
    eut_TONNE = 29,
    eut_TON = 30,
    eut_CELSIUS = 31,
    eut_FAHRENHEIT = 32,
};

// The value itself when from == to, the converted value for the supported
// pairs, 0 for every other pair.
double ConvertUnits(double value, int from, int to);

// Base factors.
namespace units {
constexpr double MilesPerKm = 0.6213712;
constexpr double PsiPerKpa = 0.1450377;
constexpr double KpaPerBar = 100.0;
constexpr double AcresPerHa = 2.471044;
constexpr double InchesPerMetre = 39.37008;
constexpr double FeetPerMetre = 3.28084;
constexpr double GallonsPerLitre = 0.2641721;
constexpr double GallonsPerMl = 0.0002641721;
constexpr double FlozPerMl = 0.03381402;
constexpr double PoundsPerKg = 2.204623;
constexpr double OuncesPerGram = 0.03527396;
constexpr double ShortTonsPerTonne = 1.102311;
}  // namespace units

namespace units {
// `q` cut to `decimals` places (0..9) after rounding it to 1e-9, so a quotient
// that lands a hair below a step (1100 / 1.1 = 999.99999999999989) is cut
// to the step it means, not one below.
double TruncateDecimals(double q, int decimals);
}  // namespace units

extern const double DegToRad;
extern const double RadToDeg;

double MathsAtan(double x);
double MathsCos(double x);
double MathsFabs(double x);
double MathsFloor(double x);
double MathsModf(double x, double* integral);
double MathsPow(double x, double y);
double MathsSin(double x);
double MathsSqrt(double x);
double MathsTan(double x);
