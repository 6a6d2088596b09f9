#pragma once
// Job records into the shapes the work state and the open job hold: the
// parallel run lines, the boundary and obstacle outlines and the rate-map
// zones. The job store's loader and the copies of a field's master files
// both go through here, so a job shows the same shapes whether it was
// loaded or just copied into.
#include <cstdint>
#include <memory>
#include <vector>

#include "API/Geometry/Line.h"
#include "API/Geometry/Polygon.h"
#include "API/JobPersist/JobPersistObjects.h"

class CJobCollection;
class CWorkCollection;

// Parallel run lines are drawn blue.
inline constexpr TColor kParallelRunLineColour = 0xFF0000;

// The work state's line of a parallel run-line record (blue; `flag2` as
// the caller marks it).
std::unique_ptr<CLine> ParallelRunLineOf(const CParRunLineData& record, uint8_t flag2);
// The open job's copy of it: same Id and points, the job's Id, the status
// and line set given.
std::unique_ptr<CParRunLineData> ParallelRunLineRecordOf(const CParRunLineData& record, int32_t jobId,
                                                         int32_t statusField, int32_t lineSet);

// Polygons from vertex records taken in Id order: a polygon starts at the
// first record and whenever the record's polygon changes (PolyId; for the
// rate map LayerId or PolyId). The polygon's Id is the PolyId and each
// vertex goes under the record's Id. A rate-map polygon takes
// Layer = LayerId + 1 (what CApplicationMap::GetRateAt matches) and the
// Rate of its first record as Value.
class CPolygonRuns {
public:
    void Add(const CBoundaryData& record);
    void Add(const CObstacleData& record);
    void Add(const CRateMapData& record);
    // Every polygon made, in record order; the builder is empty afterwards.
    std::vector<std::unique_ptr<CPolygon>> Take();

private:
    void AddVertex(int32_t layerId, int32_t polyId, uint32_t id, const CPoint& p, double rate, bool rateMap);

    std::vector<std::unique_ptr<CPolygon>> done_;
    int32_t layerId_ = 0;
};

// The rate-map layer (0 to 3 for a usable one) of a polygon CPolygonRuns
// made from rate-map records.
int32_t RateMapLayerOf(const CPolygon& polygon);

// Each polygon widens the job extent, then goes into the work state's
// boundary tree and a copy into the open job's boundaries, both under its
// PolyId (a key already taken keeps what is there); the job's boundary area
// is measured again.
void PlaceBoundaryPolygons(CWorkCollection& work, CJobCollection& job, std::vector<std::unique_ptr<CPolygon>> polygons);
// Whatever stops a boundary's recording (it closes, the job closes, parallel
// guidance starts) leaves it as a reopened job holds it: no longer recorded,
// so it is drawn closed and its area counts; a polygon with no vertex yet
// goes, as the job file holds nothing of it. The job's boundary area is
// measured again. Run by the polygons' owner (the kernel while it runs).
void FinishBoundaryRecording(CWorkCollection& work, CJobCollection& job);
// Each polygon widens the job extent and goes into the work state's
// obstacle outlines under its PolyId.
void PlaceObstaclePolygons(CWorkCollection& work, std::vector<std::unique_ptr<CPolygon>> polygons);
// Each polygon widens the job extent and goes into the rate map's layer
// (under the work-state lock). The polygons the map refuses (layer outside
// 0 to 3, a rate that is negative or not finite) come back to the caller.
std::vector<std::unique_ptr<CPolygon>> PlaceRateMapPolygons(CWorkCollection& work,
                                                            std::vector<std::unique_ptr<CPolygon>> polygons);
