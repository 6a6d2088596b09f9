#pragma once
// Deletes a stored job from the export page: its job file and ".BMP"
// preview first, and its jobs-history record only once the job file is
// gone, so a file that cannot be deleted never becomes unreachable.
#include <filesystem>
#include <string>

class CConfigParams;
class CJobsHistory;

namespace exchange {

struct SJobDeletion {
    // The job file is gone and the record removed.
    bool Ok = false;
    bool RecordRemoved = false;
    // For the operator; empty when all went well (a preview left behind is
    // reported even though the job is deleted).
    std::string Error;
    // For the log.
    std::string Detail;
};

// The job file is found from the record's FilePathName in the data root's
// job folder (ResolveJobFile).
SJobDeletion DeleteStoredJob(CConfigParams& config, CJobsHistory* record, const std::filesystem::path& dataRoot);

}  // namespace exchange
