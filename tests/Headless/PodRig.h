#pragma once
// A data root whose configuration holds a sprayer-pod rig for headless runs.
//
//   headlesstest::SeedPodRig(root, "POD RIG", 5, 4.8, 2.0, [](CRigParams& r) { r.Mistbox6106Params.TargetRate = 30.0; });
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"

namespace headlesstest {

// A 6106 pod rig of `sections` sections `width` m wide on a fixed boom
// `antToBoom` m behind the antenna; `more` sets what else a test needs.
// The master switch starts a boundary (the global option).
inline void SeedPodRig(const std::filesystem::path& root, const std::string& name, int sections, double width,
                       double antToBoom, const std::function<void(CRigParams&)>& more = {}) {
    CConfigParams config(root);
    ASSERT_TRUE(config.IsUsable());
    ASSERT_TRUE(config.AddRig(name));
    CRigParams* rig = config.GetRigByName(name);
    ASSERT_NE(rig, nullptr);
    rig->ControlType = ect_AUTO_SPRAY_BOOM_6106;
    rig->SectionParams.NumberOfSections = sections;
    for (int i = 0; i < CSectionParams::kMaxSections; ++i)
        rig->SectionParams.Width[static_cast<size_t>(i)] = i < sections ? width : 0.0;
    rig->LayoutParams.FixedBoom = true;
    rig->LayoutParams.AntToBoom = antToBoom;
    if (more) more(*rig);
    ASSERT_TRUE(rig->SaveAll(config.Db));
    config.Globals->CreateBoundaries = true;
    ASSERT_TRUE(config.SaveAll());
}

}  // namespace headlesstest
