#pragma once
// Reads the pod records into what the pod link sends, so the caller that
// builds the link's environment does not repeat the field list.
#include "API/Config_Stuff/MistboxParams.h"
#include "API/Mistbox/KV_D70Interface.h"

// The 6106 record's settings (types 2 and 12).
TPod6106Settings Pod6106SettingsFrom(const CMistbox6106Params& record);
