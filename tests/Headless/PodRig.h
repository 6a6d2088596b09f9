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
#include "tests/Support/DriveGenerator.h"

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

// A lap of a 90 x 60 m field with a 12 m boom at 12 km/h, 5 Hz: the pod
// rig's drive in the volume and tank tests.
inline testsupport::FieldDrivePlan PodLapPlan() {
    testsupport::FieldDrivePlan plan;
    plan.width = 90.0;
    plan.height = 60.0;
    plan.boomWidth = 12.0;
    plan.speedKmh = 12.0;
    plan.hz = 5.0;
    return plan;
}

}  // namespace headlesstest
