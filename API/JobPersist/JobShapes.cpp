/*
 * Builds lines and polygons from stored records and hands them to the work and job collections.
 * Vertex records fed to CPolygonRuns::Add gather into polygons until Take hands them over; the
 * Place functions then widen the work's extents and pass each polygon on. FinishBoundaryRecording
 * ends a recording and drops a newest boundary that holds no vertex. Ownership travels by
 * unique_ptr and is released to a collection at the hand-over.
 */
#include "API/JobPersist/JobShapes.h"

#include <mutex>
#include <utility>

#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"

std::unique_ptr<CLine> ParallelRunLineOf(const CParRunLineData& record, uint8_t flag2) {
    auto line = std::make_unique<CLine>(record.LEasting, record.LNorthing, record.REasting, record.RNorthing);
    line->Flag2 = flag2;
    line->Colour = kParallelRunLineColour;
    return line;
}

std::unique_ptr<CParRunLineData> ParallelRunLineRecordOf(const CParRunLineData& record, int32_t jobId,
                                                         int32_t statusField, int32_t lineSet) {
    auto copy = std::make_unique<CParRunLineData>(record.Id);
    copy->LEasting = record.LEasting;
    copy->LNorthing = record.LNorthing;
    copy->REasting = record.REasting;
    copy->RNorthing = record.RNorthing;
    copy->JobId = jobId;
    copy->StatusField = statusField;
    copy->LineSet = lineSet;
    return copy;
}

void CPolygonRuns::Add(const CBoundaryData& record) {
    AddVertex(0, record.PolyId, record.Id, CPoint(record.Easting, record.Northing), 0.0, false);
}

void CPolygonRuns::Add(const CObstacleData& record) {
    AddVertex(0, record.PolyId, record.Id, CPoint(record.Easting, record.Northing), 0.0, false);
}

void CPolygonRuns::Add(const CRateMapData& record) {
    AddVertex(record.LayerId, record.PolyId, record.Id, CPoint(record.Easting, record.Northing), record.Rate, true);
}

// A new polygon starts whenever PolyId or the layer differs from the previous record, so a
// polygon's records must arrive together: PolyIds 4, 4, 5, 4 give three polygons, two of them with
// Id 4. A rate map polygon takes the rate of its first record.
void CPolygonRuns::AddVertex(int32_t layerId, int32_t polyId, uint32_t id, const CPoint& p, double rate,
                             bool rateMap) {
    if (done_.empty() || done_.back()->Id != polyId || layerId_ != layerId) {
        auto poly = std::make_unique<CPolygon>(polyId);
        if (rateMap) {
            // Wrapped, not overflowed, for a layer number a damaged file holds.
            poly->Layer = static_cast<int32_t>(static_cast<uint32_t>(layerId) + 1u);
            poly->Value = rate;
        }
        done_.push_back(std::move(poly));
        layerId_ = layerId;
    }
    done_.back()->AddVertex(static_cast<int32_t>(id), p);
}

std::vector<std::unique_ptr<CPolygon>> CPolygonRuns::Take() {
    layerId_ = 0;
    return std::exchange(done_, {});
}

// Undoes the shift made in AddVertex: stored layer 0 is held as Layer 1 and comes back as 0.
// Unsigned arithmetic also brings a wrapped 2147483647 back.
int32_t RateMapLayerOf(const CPolygon& polygon) {
    return static_cast<int32_t>(static_cast<uint32_t>(polygon.Layer) - 1u);
}

namespace {

void ExtendOver(CWorkCollection& work, const CPolygon& polygon) {
    for (const auto& [key, p] : polygon.Vertices()) work.ExtendExtents(p);
}

}  // namespace

void PlaceBoundaryPolygons(CWorkCollection& work, CJobCollection& job, std::vector<std::unique_ptr<CPolygon>> polygons) {
    for (auto& poly : polygons) {
        // Runs while poly still owns the polygon, so the extents grow even for one that is then
        // refused.
        ExtendOver(work, *poly);
        const auto key = static_cast<uint32_t>(poly->Id);
        // Copied first, since the next call may delete the original; work and job each own their
        // polygon.
        auto jobCopy = std::make_unique<CPolygon>(*poly);
        work.AddBoundaryPolygon(key, poly.release());  // deletes it when refused
        if (job.Boundaries.Boundaries.TryInsert(key, 0, jobCopy.get())) jobCopy.release();
    }
    job.MeasureBoundaryArea();
}

void FinishBoundaryRecording(CWorkCollection& work, CJobCollection& job) {
    {
        // The work lock is taken before the tree's lock, and both are released before the area is
        // measured.
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        if (job.BoundaryRecording.load() || work.GetBoundaryRecording()) {
            auto& tree = job.Boundaries.Boundaries;
            std::lock_guard<std::recursive_mutex> t(tree.GetLock());
            const auto* newest = tree.GetLast();
            if (newest && (!newest->data || newest->data->GetCount() == 0)) {
                const uint32_t key = newest->key1;
                delete tree.Remove(key, 0);
                // The shown copy is empty too: no vertex was ever posted.
                const CPolygon* shown = work.Shapes.Boundaries.Find(key, 0);
                if (!shown || shown->GetCount() == 0) delete work.Shapes.Boundaries.Remove(key, 0);
            }
            // Both flags drop under the work lock; a repeated call finds neither set and only
            // measures the area.
            work.SetBoundaryRecording(false);
            job.BoundaryRecording = false;
        }
    }
    job.MeasureBoundaryArea();
}

void PlaceObstaclePolygons(CWorkCollection& work, std::vector<std::unique_ptr<CPolygon>> polygons) {
    for (auto& poly : polygons) {
        ExtendOver(work, *poly);
        const auto key = static_cast<uint32_t>(poly->Id);
        work.AddObstaclePolygon(key, poly.release());  // deletes it when refused
    }
}

std::vector<std::unique_ptr<CPolygon>> PlaceRateMapPolygons(CWorkCollection& work,
                                                            std::vector<std::unique_ptr<CPolygon>> polygons) {
    std::vector<std::unique_ptr<CPolygon>> refused;
    std::lock_guard<std::recursive_mutex> g(work.GetLock());
    for (auto& poly : polygons) {
        ExtendOver(work, *poly);
        // poly lets go only after AddPolygon accepts; a refused polygon stays owned and goes back
        // to the caller.
        if (work.RateMap.AddPolygon(RateMapLayerOf(*poly), poly.get()))
            poly.release();
        else
            refused.push_back(std::move(poly));
    }
    return refused;
}
