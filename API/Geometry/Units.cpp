/*
 * Converts values between metric and imperial units and holds the numeric helpers around that.
 * ConvertUnits picks the source unit first and then the target, multiplying or dividing by one
 * shared factor, so that a pair supported both ways returns to its start apart from rounding.
 * Rates per area use factors derived here from the base ones. The remaining functions cut decimals
 * or pass straight on to the standard maths library.
 */
#include "API/Geometry/Units.h"

#include <cmath>

using namespace units;

// (1/180 in extended precision) x pi, and 180 / pi.
const double DegToRad = static_cast<double>((1.0L / 180.0L) * static_cast<long double>(3.141592653589793));
const double RadToDeg = 180.0 / 3.141592653589793;

namespace {

// Derived factors.
const double kLhaToGalAc = GallonsPerLitre / AcresPerHa;
// Each area rate divides by acres per hectare because an acre is the smaller area and receives
// less: 100 L/ha is about 26.4 gallons over 2.47 acres, or 10.69 gallons per acre.
const double kMlhaToGalAc = GallonsPerMl / AcresPerHa;
const double kMlhaToFlozAc = FlozPerMl / AcresPerHa;
const double kGhaToOzAc = OuncesPerGram / AcresPerHa;
const double kKghaToLbAc = PoundsPerKg / AcresPerHa;
// Inverse factors, used by the per-minute flow conversions: those divide by them towards gallons
// or pounds and multiply on the way back.
const double kLitresPerGallon = 1.0 / GallonsPerLitre;
const double kKgPerPound = 1.0 / PoundsPerKg;

}  // namespace

double ConvertUnits(double value, int from, int to) {
    // Tested before the switch, so equal codes return the value even for a unit that has no case
    // below.
    if (from == to) return value;
    switch (from) {
        case eut_KG:
            if (to == eut_LB) return value * PoundsPerKg;
            break;
        case eut_LB:
            if (to == eut_KG) return value / PoundsPerKg;
            break;
        case eut_METRE:
            if (to == eut_FOOT) return value * FeetPerMetre;
            if (to == eut_INCH) return value * InchesPerMetre;
            break;
        case eut_MILLIMETRE:
            // Goes through metres, as the length factors are per metre: 304.8 mm becomes 0.3048 m
            // and then about 1 foot.
            if (to == eut_FOOT) return value * 0.001 * FeetPerMetre;
            if (to == eut_INCH) return value * 0.001 * InchesPerMetre;
            break;
        case eut_FOOT:
            if (to == eut_METRE) return value / FeetPerMetre;
            if (to == eut_MILLIMETRE) return value / FeetPerMetre * 1000.0;
            break;
        case eut_INCH:
            if (to == eut_METRE) return value / InchesPerMetre;
            if (to == eut_MILLIMETRE) return value / InchesPerMetre * 1000.0;
            break;
        case eut_HECTARE:
            if (to == eut_ACRE) return value * AcresPerHa;
            break;
        case eut_ACRE:
            if (to == eut_HECTARE) return value / AcresPerHa;
            break;
        case eut_LB_PER_ACRE:
            // The factor runs from metric to imperial, so this direction divides: 89.2 lb per acre
            // gives about 100 kg/ha.
            if (to == eut_KG_PER_HA) return value / kKghaToLbAc;
            break;
        case eut_GAL_PER_ACRE:
            if (to == eut_L_PER_HA) return value / kLhaToGalAc;
            if (to == eut_ML_PER_HA) return value / kMlhaToGalAc;
            break;
        case eut_OZ_PER_ACRE:
            if (to == eut_G_PER_HA) return value / kGhaToOzAc;
            break;
        case eut_FLOZ_PER_ACRE:
            if (to == eut_ML_PER_HA) return value / kMlhaToFlozAc;
            break;
        case eut_KG_PER_HA:
            if (to == eut_LB_PER_ACRE) return value * kKghaToLbAc;
            break;
        case eut_L_PER_HA:
            if (to == eut_ML_PER_HA) return value * 1000.0;
            if (to == eut_GAL_PER_ACRE) return value * kLhaToGalAc;
            break;
        case eut_ML_PER_HA:
            if (to == eut_L_PER_HA) return value * 0.001;
            if (to == eut_GAL_PER_ACRE) return value * kMlhaToGalAc;
            if (to == eut_FLOZ_PER_ACRE) return value * kMlhaToFlozAc;
            break;
        case eut_G_PER_HA:
            if (to == eut_OZ_PER_ACRE) return value * kGhaToOzAc;
            break;
        case eut_LITRE:
            if (to == eut_GALLON) return value * GallonsPerLitre;
            if (to == eut_MILLILITRE) return value * 1000.0;
            break;
        case eut_GALLON:
            if (to == eut_LITRE) return value / GallonsPerLitre;
            if (to == eut_MILLILITRE) return value / GallonsPerLitre * 1000.0;
            break;
        case eut_L_PER_MIN:
            // Dividing by litres per gallon: 10 L/min over about 3.785 gives 2.64 gallons per
            // minute.
            if (to == eut_GAL_PER_MIN) return value / kLitresPerGallon;
            break;
        case eut_GAL_PER_MIN:
            if (to == eut_L_PER_MIN) return value * kLitresPerGallon;
            break;
        case eut_KG_PER_MIN:
            if (to == eut_LB_PER_MIN) return value / kKgPerPound;
            break;
        case eut_LB_PER_MIN:
            if (to == eut_KG_PER_MIN) return value * kKgPerPound;
            break;
        case eut_KPA:
            // The literal 100 has to agree with KpaPerBar, which the opposite direction uses: 250
            // kPa is 2.5 bar and comes back as 250.
            if (to == eut_BAR) return value / 100.0;
            if (to == eut_PSI) return value * PsiPerKpa;
            break;
        case eut_BAR:
            if (to == eut_KPA) return value * KpaPerBar;
            break;
        case eut_PSI:
            if (to == eut_KPA) return value / PsiPerKpa;
            break;
        case eut_MPH:
            if (to == eut_KMH) return value / MilesPerKm;
            break;
        case eut_KMH:
            if (to == eut_MPH) return value * MilesPerKm;
            break;
        case eut_TONNE:
            if (to == eut_TON) return value * ShortTonsPerTonne;
            break;
        case eut_TON:
            if (to == eut_TONNE) return value / ShortTonsPerTonne;
            break;
        case eut_CELSIUS:
            // Temperature has an offset besides its scale, so the order matters: scale first, then
            // add 32 (100 becomes 212). The way back subtracts 32 before scaling. These
            // conversions suit readings, not temperature differences.
            if (to == eut_FAHRENHEIT) return value * 9.0 / 5.0 + 32.0;
            break;
        case eut_FAHRENHEIT:
            if (to == eut_CELSIUS) return (value - 32.0) * 5.0 / 9.0;
            break;
        default:
            break;
    }
    // Unsupported pairs end here. Zero can also be a true result, such as 0 kg or 32 Fahrenheit,
    // so the result alone does not tell the two apart.
    return 0.0;
}

double units::TruncateDecimals(double q, int decimals) {
    // Infinity and NaN have no decimals to cut and go back unchanged.
    if (!std::isfinite(q)) return q;
    // The clamp keeps the scale between 1 and 1e9; a negative count acts as 0.
    const double scale = std::pow(10.0, decimals < 0 ? 0 : decimals > 9 ? 9 : decimals);
    // Rounding happens on the scaled value. For 0.29 at two places the product is
    // 28.999999999999996, which rounds to 29 and so stays 0.29. trunc cuts towards zero, so -1.29
    // at one place gives -1.2.
    const double steps = std::trunc(std::round(q * scale * 1e9) / 1e9);
    return steps / scale;  // a division: 10000 / 10 is 1000.0 exactly, 10000 x 0.1 need not be
}

// Angles here are radians, as in the standard library, so degrees need DegToRad first and results
// RadToDeg after.
double MathsAtan(double x) { return std::atan(x); }
double MathsCos(double x) { return std::cos(x); }
double MathsFabs(double x) { return std::fabs(x); }
double MathsFloor(double x) { return std::floor(x); }
// Both parts keep the sign of x: -2.5 returns -0.5 and stores -2 through the pointer, which must
// be valid.
double MathsModf(double x, double* integral) { return std::modf(x, integral); }
double MathsPow(double x, double y) { return std::pow(x, y); }
double MathsSin(double x) { return std::sin(x); }
double MathsSqrt(double x) { return std::sqrt(x); }
double MathsTan(double x) { return std::tan(x); }
