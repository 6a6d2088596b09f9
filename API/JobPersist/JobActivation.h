#pragma once
// What opening a job does after the job store has loaded it, shared by the
// job selection and job setup pages and the headless program:
//   - the job's section record follows the current rig's sections: when they
//     differ, a new record (latest Id + 1) goes to the work state, the open
//     job and the store; older records stay, so older coverage keeps its
//     widths;
//   - the work state takes the section look-ahead of the rig's controller;
//   - a variable-rate controller rig takes the job's bin settings;
//   - a sprayer-pod rig takes the job's tank 1.
// A rig chosen for the open job later takes the same (TakeJobOnRig).
#include <utility>

class CBinData;
class CMistbox6106Params;
class CConfigParams;
class CRigParams;
class CJobCollection;
class CWorkCollection;
class CJobStoreHolder;
class CPicklists;

// On and off look-ahead (seconds) of `rig`'s controller type: the record in
// force for that type, 0 and 0 for types without one.
std::pair<double, double> SectionLookAheadOf(const CRigParams& rig);

// Adds a section record when the rig's sections differ from the job's latest
// (count or any of the 15 widths, exactly). True when one was added; false
// when they agree. A job without one gets one from the rig with Id 1.
bool CheckSectionRecords(const CRigParams& rig, CJobCollection& job, CWorkCollection& work, CJobStoreHolder* store);

// After a rig's controller page: the same check, made only when the open
// job was made with that rig (the header's rig name equals the rig's name).
bool CheckSectionRecordsOfJobRig(const CRigParams& rig, CJobCollection& job, CWorkCollection& work,
                                 CJobStoreHolder* store);
// For a VRC 8000 or 8500 rig: each bin of the controller record takes the
// job's newest bin record of that number (rate step, bin size, target rate,
// area, weight, calibration factor, and the product of the job's product 1
// when the product list knows it); the record takes bin 1's load area. In
// memory only; other rig types are left alone.
void CopyJobBinsToController(CRigParams& rig, CJobCollection& job, const CPicklists& names);

// A tank's target rate, rate step, volume and flow factor into the pod
// record (shared fields, in memory): what the pod link sends and the run
// screen shows. The tank page leaves its tank this way too. A level above
// the new volume is lowered to it (the tank's used litres stay).
void CopyTankToPodRecord(const CBinData& tank, CMistbox6106Params& pod);

// The rate step a tank shows and hands on: a stored step of 0 or less (or
// not a number, from an older or damaged job file) is the least step of the
// display units, 1.0 metric or 0.1 US, so the RATE arrows always move.
double TankRateStepOrLeast(double stored, bool usUnits);
// Whether the configuration shows US units (its global option).
bool UsesUSUnits(const CConfigParams& config);

// For a sprayer-pod rig (types 2, 10 and 12, whose tank page writes the 6106
// record): the job's newest bin 1 record into the rig's 6106 record, its
// rate step as the tank page shows it in these units. True when copied (the
// caller saves the record).
bool CopyJobTankToPod(CRigParams& rig, CJobCollection& job, bool usUnits);

// What a rig takes from the open job, the same when the job is loaded and
// when its rig is changed: the section-record check, the bins of a
// variable-rate controller (so its running totals go on from the job's),
// the tank of a sprayer pod and the controller's look-ahead.
struct SJobRigTaken {
    bool SectionAdded = false;
    bool PodTankCopied = false;  // the rig's 6106 record took the tank: save it
};
SJobRigTaken TakeJobOnRig(const CConfigParams& config, CRigParams& rig, CJobCollection& job, CWorkCollection& work,
                          CJobStoreHolder* store);

// The activation steps that need no screen: the header's area set to its
// coverage records' where they disagree (SettleHeaderAreaFromRecords), no
// position yet, map view to be fitted again, the job counted as activated
// (GetJobsActivated), then TakeJobOnRig on the current rig. Without a
// current rig only the first four run.
struct SJobActivation {
    bool PodTankCopied = false;  // the current rig's 6106 record took the tank: save it
    bool AreaSettled = false;    // the header took its records' area: the job list may still show the old
};
SJobActivation ActivateLoadedJob(const CConfigParams& config, CJobCollection& job, CWorkCollection& work,
                                 CJobStoreHolder* store);
