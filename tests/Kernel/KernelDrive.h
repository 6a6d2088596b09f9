#pragma once
// Puts the machine where a test wants it, as the machine-position manager
// and the GPS filter would: boom ends square to the heading, the antenna
// ahead of the boom, a fix appended to the work state's fix history.
#include <cmath>
#include <cstdint>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Coordinate.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"

namespace kerneltest {

struct SFixValues {
    double Height = 101.25;
    double Hdop = 1.7;
    uint8_t Quality = 4;
    int32_t Satellites = 11;
};

// A fix at (x, y) appended to the work state's fix history, as the GPS
// filter keeps it (the newest six).
inline void AppendFix(CWorkCollection& work, double x, double y, const SFixValues& fix = {}) {
    std::lock_guard<std::recursive_mutex> hold(work.GetLock());
    auto* last = work.FixHistory.GetLast();
    const uint32_t key = last != nullptr ? last->key1 + 1 : 1;
    auto* c = new CCoordinate(static_cast<int32_t>(key), 55, false, 0, fix.Height, x, y);
    c->SetHdop(fix.Hdop);
    c->SetQuality(fix.Quality);
    c->SetSatellites(fix.Satellites);
    work.FixHistory.Insert(key, 0, c);
    while (work.FixHistory.GetCount() > 6) delete work.FixHistory.Remove(0, 0, kAvlSmallest);
}

// Boom centre at (x, y), heading in compass degrees, speed km/h, boom width
// from the rig's sections.
inline void PlaceMachine(CWorkCollection& work, const CRigParams& rig, double x, double y, double heading,
                         double speed, const SFixValues& fix = {}) {
    const double half = rig.SectionParams.GetTotalWidth() / 2.0;
    CPoint centre(x, y), left(x, y), right(x, y), antenna(x, y);
    left.MoveByHeading(heading + 270.0, half);
    right.MoveByHeading(heading + 90.0, half);
    antenna.MoveByHeading(heading, 2.0);
    std::lock_guard<std::recursive_mutex> hold(work.GetLock());
    CMachinePosition& p = work.MachinePosition;
    p.PreviousAntenna = p.Antenna;
    p.Antenna = antenna;
    p.BoomCentre = centre;
    p.BoomLeft = left;
    p.BoomRight = right;
    p.MachineHeading = heading;
    p.GpsHeading = heading;
    p.GroundSpeed = speed;
    AppendFix(work, x, y, fix);
}

// Equal sections on the rig and the same layout as the open job's newest
// section record (Id `id`).
inline void GiveSections(CRigParams& rig, CJobCollection& job, const std::vector<double>& widths, uint32_t id = 1) {
    rig.SectionParams.NumberOfSections = static_cast<int32_t>(widths.size());
    for (size_t i = 0; i < widths.size(); ++i) rig.SectionParams.Width[i] = widths[i];
    auto* s = new CSectionData(id);
    s->JobId = 1;
    s->SetSections(static_cast<int32_t>(widths.size()), widths.data());
    if (!job.SectionRecords.TryInsert(id, 0, s)) delete s;
}

// A coverage record straight into the open job (as the job store loads one).
inline void AddJobRecord(CJobCollection& job, uint32_t id, double x1, double y1, double x2, double y2, int mask,
                         int sectionsId = 1) {
    auto* r = new CCoverageData(id);
    r->JobId = 1;
    r->LEasting = x1;
    r->LNorthing = y1;
    r->REasting = x2;
    r->RNorthing = y2;
    r->SectionsStatus = mask;
    r->SectionsId = sectionsId;
    if (!job.CoverageRecords.TryInsert(id, 0, r)) {
        delete r;
        return;
    }
    job.CoverageGrid.Add(GridCellOf((x1 + x2) / 2), GridCellOf((y1 + y2) / 2), id);
}

}  // namespace kerneltest
