#pragma once
// Records where product was applied. At least every MinCoverageDistance of
// travel the boom line (left end to right end) becomes a coverage record of
// the open job with the sections that were applying, is filed in the job's
// coverage grid, goes to the job store and to the run screen as a map
// update, and the strip between it and the previous boom line is added to
// the covered area. The strip between records n - 1 and n is covered by
// record n's sections; every run starts with a start marker (mask 0, 0.1 m
// behind the boom) so that its first strip has a predecessor.
//
//   CCoverageLineManager coverage(context, &boomSections);
//   coverage.ProcessFix(applicationOn);     // per accepted fix while applying
//   coverage.Reset();                       // whenever coverage stops
//
// With automatic sections the applying sections are the boom-section
// manager's decisions of one on time and one off time ago (by the kernel
// clock), which describe the ground under the boom now.
//
// Kernel thread only.
#include <cstdint>
#include <memory>

#include "API/Geometry/Coordinate.h"
#include "API/Geometry/CoverageLine.h"
#include "API/Kernel/KernelContext.h"

class CBoomSectionManager;
class CCoverageData;

class CCoverageLineManager {
public:
    // `sections` (may be null) gives the pod link and the timed section
    // masks.
    CCoverageLineManager(const CKernelContext& context, const CBoomSectionManager* sections);
    ~CCoverageLineManager();
    CCoverageLineManager(const CCoverageLineManager&) = delete;
    CCoverageLineManager& operator=(const CCoverageLineManager&) = delete;

    void LoadSettings();
    // One recording step. Never throws.
    void ProcessFix(bool applicationOn);
    // Ends the run: the next step opens a new one with a start marker.
    void Reset();

    void RecordStep();
    bool AddCoverageRecord(CCoverageLine& line, const CCoordinate& fix);
    void AddStartMarker(CCoverageLine& line, const CCoordinate& fix);
    void AddCoveredArea(const CCoverageLine& line);

    // The run in progress: the boom line last recorded, null between runs.
    const CCoverageLine* GetCurrentLine() const { return current_.get(); }
    uint32_t GetNextId() const { return nextId_; }
    uint16_t GetSectionMask() const { return sectionMask_; }

private:
    // The four bins' columns of one record.
    struct SBinColumns {
        float Rate[4] = {};
        float Volume[4] = {};
    };
    // The bins' rates now and the amounts applied since the previous
    // record, which are taken from the work state.
    SBinColumns TakeBinColumns();
    CCoverageData* MakeRecord(const CCoverageLine& line, const CCoordinate& fix, bool marker,
                              const SBinColumns& bins) const;
    void Store(CCoverageData* record, const CCoverageLine& line);

    CKernelContext ctx_;
    const CBoomSectionManager* sections_;
    std::unique_ptr<CCoverageLine> current_;
    const CCoverageLine* lastRecorded_ = nullptr;
    uint32_t nextId_ = 1;
    uint16_t sectionMask_ = 0x7fff;
    int sectionCount_ = 0;
};
