#pragma once
// What opening a job does after the job store has loaded it, shared by the
// job selection and job setup pages and the headless program:
//   - the job's section record follows the current rig's sections: when they
//     differ, a new record (latest Id + 1) goes to the work state, the open
//     job and the store; older records stay, so older coverage keeps its
//     widths;
//   - the work state takes the section look-ahead of the rig's controller.
#include <utility>

class CConfigParams;
class CRigParams;
class CJobCollection;
class CWorkCollection;
class CJobStoreHolder;

// On and off look-ahead (seconds) of `rig`'s controller type: the record in
// force for that type, 0 and 0 for types without one.
std::pair<double, double> SectionLookAheadOf(const CRigParams& rig);

// Adds a section record when the rig's sections differ from the job's latest
// (count or any of the 15 widths, exactly). True when one was added; false
// when they agree or the job has no section record to follow.
bool CheckSectionRecords(const CRigParams& rig, CJobCollection& job, CWorkCollection& work, CJobStoreHolder* store);

// After a rig's controller page: the same check, made only when the open
// job was made with that rig (the header's rig name equals the rig's name).
bool CheckSectionRecordsOfJobRig(const CRigParams& rig, CJobCollection& job, CWorkCollection& work,
                                 CJobStoreHolder* store);

// The activation steps that need no screen: no position yet, map view to be
// fitted again, the section-record check and the look-ahead. Without a
// current rig only the first two run.
void ActivateLoadedJob(const CConfigParams& config, CJobCollection& job, CWorkCollection& work, CJobStoreHolder* store);
