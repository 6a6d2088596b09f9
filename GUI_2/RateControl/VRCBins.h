#pragma once
// The bins of a rig's variable-rate controller record, whichever the model:
// the VRC8000 record for ControlType 9, the VRC8500 record for 11.
//
//   vrc::WithBin(rig, 2, [&](auto& bin) { bin.PWM = pwm; });
#include <string>

#include "API/Config_Stuff/RigParams.h"

namespace vrc {

// The VRC8500 bins carry the valve control columns; the VRC8000 bins do not.
template <class Bin>
constexpr bool kHasValveControl = requires(Bin& b) { b.ValveControl; };

// Runs fn on the controller record of the rig's model; false (nothing run)
// for any other type or no rig.
template <class Fn>
bool WithRecord(CRigParams* rig, Fn&& fn) {
    if (!rig) return false;
    if (rig->ControlType == ect_VRC_8000) {
        fn(rig->VRC8000Params);
        return true;
    }
    if (rig->ControlType == ect_VRC_8500) {
        fn(rig->VRC8500Params);
        return true;
    }
    return false;
}

// Runs fn on bin n (1 to 4) of the rig's model; false when there is none.
template <class Fn>
bool WithBin(CRigParams* rig, int n, Fn&& fn) {
    bool ran = false;
    WithRecord(rig, [&](auto& record) {
        if (auto* bin = record.GetBin(n)) {
            fn(*bin);
            ran = true;
        }
    });
    return ran;
}

inline bool HasBin(CRigParams* rig, int n) {
    return WithBin(rig, n, [](auto&) {});
}

// The key a failed save names.
inline std::string BinKey(const CRigParams& rig, int n) {
    return "rig " + std::to_string(rig.Id) + " bin " + std::to_string(n);
}

}  // namespace vrc
