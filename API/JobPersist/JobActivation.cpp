/*
 * Brings a loaded job and the current rig into step. ActivateLoadedJob settles the job's area,
 * resets the work state's position and map flags and, given a rig, hands over to TakeJobOnRig.
 * That one adds a section record when the rig's layout differs from the job's latest, copies the
 * job's bins or tank into the rig's controller record, and passes the rig's look-ahead to the work
 * state. Data thus flows both ways: sections from rig to job, rates and tank figures from job to
 * rig.
 */
#include "API/JobPersist/JobActivation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobClosing.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"

// Picks the record by control type and returns the on value first, then the off value; a type
// without a case gets zero for both. The 6120 reads the 6106's record.
std::pair<double, double> SectionLookAheadOf(const CRigParams& rig) {
    switch (rig.ControlType.load()) {
    case ect_AUTO_SPRAY_BOOM_6106:
    case ect_AUTO_SPRAY_BOOM_6120:
        return {rig.Mistbox6106Params.LookAheadOn, rig.Mistbox6106Params.LookAheadOff};
    case ect_AUTO_SPRAY_BOOM_6107:
        return {rig.Mistbox6107Params.LookAheadOn, rig.Mistbox6107Params.LookAheadOff};
    case ect_AUTO_SPRAY_BOOM_6110:
        return {rig.Mistbox6110Params.LookAheadOn, rig.Mistbox6110Params.LookAheadOff};
    case ect_AUTO_SPRAY_BOOM_6107H:
        return {rig.Mistbox6107HParams.LookAheadOn, rig.Mistbox6107HParams.LookAheadOff};
    case ect_AUTO_SPRAY_BOOM_6109H:
        return {rig.Mistbox6109HParams.LookAheadOn, rig.Mistbox6109HParams.LookAheadOff};
    // The spray controllers have no look-ahead of their own and share the
    // variable-rate record's.
    case ect_7300:
    case ect_73V1:
    case ect_VRC_8000:
        return {rig.VRC8000Params.LookAheadOn, rig.VRC8000Params.LookAheadOff};
    case ect_AUTO_SPRAY_BOOM_XXXX:
        return {rig.MistboxXXXXParams.LookAheadOn, rig.MistboxXXXXParams.LookAheadOff};
    case ect_VRC_8500:
        return {rig.VRC8500Params.LookAheadOn, rig.VRC8500Params.LookAheadOff};
    default:
        return {0.0, 0.0};
    }
}

bool CheckSectionRecords(const CRigParams& rig, CJobCollection& job, CWorkCollection& work, CJobStoreHolder* store) {
    const CSectionParams& s = rig.SectionParams;
    CSectionData first(0);
    const CSectionData* latest = job.GetLatestSectionData();
    if (!latest) {
        // Coverage cannot be drawn without one: it differs from any rig.
        first.JobId = static_cast<int32_t>(job.JobHeader.Id);
        // A count of -1 matches no real section count, so the comparison below finds a difference
        // and a record is made.
        first.SetNumSections(-1);
        latest = &first;
    }
    bool differ = latest->GetNumSections() != s.NumberOfSections;
    for (int i = 0; i < CSectionParams::kMaxSections && !differ; ++i)
        differ = latest->GetSectionWidth(i) != s.Width[static_cast<size_t>(i)];
    if (!differ) return false;

    auto make = [&] {
        auto r = std::make_unique<CSectionData>(*latest);
        r->Id = latest->Id + 1;
        // All fifteen widths, as they are compared: the ones past the count too.
        const auto widths = s.Widths();
        r->SetSections(CSectionParams::kMaxSections, widths.data());
        r->SetNumSections(s.NumberOfSections);
        return r;
    };
    auto forWork = make();
    // Two separate copies with the same Id, because the work state and the job each own their
    // record.
    auto forJob = make();
    const uint32_t id = forJob->Id;
    // Ownership passes only when the insert succeeds; otherwise the unique_ptr still holds the
    // record and frees it.
    if (work.SectionRecords.TryInsert(id, 0, forWork.get())) forWork.release();
    if (job.SectionRecords.TryInsert(id, 0, forJob.get())) {
        CSectionData* kept = forJob.release();
        if (store) store->Save(kept);
    }
    return true;
}

bool CheckSectionRecordsOfJobRig(const CRigParams& rig, CJobCollection& job, CWorkCollection& work,
                                 CJobStoreHolder* store) {
    std::string jobRig;
    {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        jobRig = job.JobHeader.RigName;
    }
    // A job carrying another rig's name is left unchanged, so this rig's layout does not enter its
    // records.
    if (jobRig != rig.Name.Get()) return false;
    return CheckSectionRecords(rig, job, work, store);
}

void CopyJobBinsToController(CRigParams& rig, CJobCollection& job, const CPicklists& names) {
    const int32_t type = rig.ControlType.load();
    if (type != ect_VRC_8000 && type != ect_VRC_8500) return;
    auto copy = [&](auto* bin, int n) {
        const CBinData* data = job.FindBinData(n);
        if (!bin || !data) return;
        bin->RateStep = data->RateStep;
        bin->BinMax = data->TankMax;
        bin->RequiredRate = data->TargetRate;
        bin->BinArea.store(data->Area);
        bin->BinWeight.store(data->Weight);
        if (bin->ProdCal) {
            bin->ProdCal->CalValue = data->CalFactor;
            // ProdId changes only when the product found for the bin is known by name; otherwise
            // the former ProdId stays beside the new CalValue.
            if (const CBinProdData* product = job.FindBinProdData(n, 1))
                if (const CProduct* known = names.GetProductByName(product->Name)) bin->ProdCal->ProdId = known->Id;
        }
    };
    for (int n = 1; n <= 4; ++n) {
        if (type == ect_VRC_8000) copy(rig.VRC8000Params.GetBin(n), n);
        else copy(rig.VRC8500Params.GetBin(n), n);
    }
    if (const CBinData* bin1 = job.FindBinData(1)) {
        if (type == ect_VRC_8000) rig.VRC8000Params.LoadArea.store(bin1->LoadArea);
        else rig.VRC8500Params.LoadArea.store(bin1->LoadArea);
    }
}

void CopyTankToPodRecord(const CBinData& tank, CMistbox6106Params& pod) {
    pod.PPL.store(tank.CalFactor);
    pod.RateStep.store(tank.RateStep);
    pod.TankMax.store(tank.TankMax);
    pod.TargetRate.store(tank.TargetRate);
    // A tank made smaller than what it holds is full: never fuller than
    // itself. Lowered in place, so a pod reading the kernel subtracts
    // meanwhile is kept.
    const double size = std::max(0.0, tank.TankMax);
    // Example: size 500, level 620. If the kernel lowers it to 615 first, the exchange fails,
    // level becomes 615 and the loop tries again; had it dropped to 490, the loop would end and
    // 490 stay.
    double level = pod.TankLevel.load();
    while (level > size && !pod.TankLevel.compare_exchange_weak(level, size)) {
    }
}

double TankRateStepOrLeast(double stored, bool usUnits) {
    // Zero, negative, infinite and NaN steps all fall through to the default: a stored 0 becomes
    // 0.1 in US units and 1.0 otherwise.
    if (std::isfinite(stored) && stored > 0.0) return stored;
    return usUnits ? 0.1 : 1.0;
}

bool UsesUSUnits(const CConfigParams& config) { return config.Globals && config.Globals->DisplayUnits != 0; }

bool CopyJobTankToPod(CRigParams& rig, CJobCollection& job, bool usUnits) {
    const int32_t type = rig.ControlType.load();
    if (type != ect_AUTO_SPRAY_BOOM_6106 && type != ect_AUTO_SPRAY_BOOM_XXXX && type != ect_AUTO_SPRAY_BOOM_6120)
        return false;
    const CBinData* tank = job.FindBinData(1);
    if (!tank) return false;
    // Changed as a copy, so the default step reaches the pod while the job's own tank data keeps
    // what it stored.
    CBinData shown = *tank;
    shown.RateStep = TankRateStepOrLeast(tank->RateStep, usUnits);
    CopyTankToPodRecord(shown, rig.Mistbox6106Params);
    return true;
}

SJobRigTaken TakeJobOnRig(const CConfigParams& config, CRigParams& rig, CJobCollection& job, CWorkCollection& work,
                          CJobStoreHolder* store) {
    SJobRigTaken taken;
    taken.SectionAdded = CheckSectionRecords(rig, job, work, store);
    // The bin and tank copies test the control type themselves and accept different types, so at
    // most one of them acts on a given rig.
    CopyJobBinsToController(rig, job, config.Picklists);
    taken.PodTankCopied = CopyJobTankToPod(rig, job, UsesUSUnits(config));
    const auto [on, off] = SectionLookAheadOf(rig);
    work.SetSectionLookAhead(on, off);
    return taken;
}

SJobActivation ActivateLoadedJob(const CConfigParams& config, CJobCollection& job, CWorkCollection& work,
                                 CJobStoreHolder* store) {
    SJobActivation done;
    done.AreaSettled = SettleHeaderAreaFromRecords(job, store);
    work.SetHavePosition(false);
    work.SetMapViewInitialised(false);
    work.NoteJobActivated();
    CRigParams* rig = config.CurrentRig.Get();
    // Without a rig the area and the work state's flags are already dealt with, and PodTankCopied
    // keeps its default.
    if (!rig) return done;
    done.PodTankCopied = TakeJobOnRig(config, *rig, job, work, store).PodTankCopied;
    return done;
}
