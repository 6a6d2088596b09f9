#pragma once
// A headless run of the short field at fast pace without application, for
// tests about the job and the configuration a run leaves (not its coverage).
//
//   const fs::path job = headlesstest::RunShortField(root, "N1.QVJ", "RIG B");   // "": a new job, its own rig
#include <filesystem>
#include <string>

#include "Headless/HeadlessRun.h"
#include "tests/Support/TempDir.h"

namespace headlesstest {

// The job file the run used.
inline std::filesystem::path RunShortField(const std::filesystem::path& root, const std::string& jobName,
                                           const std::string& rig) {
    headless::SRunOptions o;
    o.DataRoot = root;
    o.GpsFile = testsupport::ProjectDataDir() / "short_field.nmea";
    o.JobName = jobName;
    o.RigName = rig;
    headless::CHeadlessRun run(o);
    run.Open();
    run.Run();
    return run.Finish().JobFile;
}

}  // namespace headlesstest
