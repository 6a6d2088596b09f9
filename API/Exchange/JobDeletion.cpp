/*
 * Removes the files of a stored job and then its history record. The job file decides: if it
 * stays, the function returns at once and both preview and record are kept. A preview that stays
 * only leaves a message in the result, and the record is still removed, so Ok and a filled Error
 * can come together.
 */
#include "API/Exchange/JobDeletion.h"

#include <system_error>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobPersistenceEngine.h"

namespace exchange {

namespace {

// False only when the file is there and stays there.
bool RemoveIfPresent(const std::filesystem::path& file, std::string& why) {
    if (file.empty()) return true;
    std::error_code ec;
    // The status is that of a link itself, so a link whose target is gone still counts as present
    // and is removed.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return true;
    std::filesystem::remove(file, ec);
    if (ec) {
        why = file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

SJobDeletion DeleteStoredJob(CConfigParams& config, CJobsHistory* record, const std::filesystem::path& dataRoot) {
    SJobDeletion result;
    if (!record) {
        result.Error = "JOB NOT FOUND";
        result.Detail = "delete: no jobs-history record";
        return result;
    }
    // Copied because the last message needs the name after RemoveJobsHistory has been given the
    // record.
    const std::string name = record->Name;
    std::string why;
    if (!RemoveIfPresent(ResolveJobFile(dataRoot, record->FilePathName), why)) {
        result.Error = "THE JOB FILE COULD NOT BE DELETED";
        result.Detail = "delete job \"" + name + "\": " + why + "; job and record kept";
        return result;
    }
    if (!RemoveIfPresent(ResolveJobPreview(dataRoot, record->FilePathName), why)) {
        result.Error = "THE JOB PREVIEW COULD NOT BE DELETED";
        result.Detail = "delete job \"" + name + "\": " + why;
    }
    if (!config.RemoveJobsHistory(record)) {
        result.Error = "THE JOB RECORD COULD NOT BE DELETED";
        result.Detail = "delete job \"" + name + "\": the jobs-history record could not be deleted";
        return result;
    }
    result.RecordRemoved = true;
    result.Ok = true;
    return result;
}

}  // namespace exchange
