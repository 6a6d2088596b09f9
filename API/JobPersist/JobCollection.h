#pragma once
// The open job in memory: the job header and every record of the job's
// database, one tree per record kind (keyed (Id, 0), owning its records),
// the job's boundary polygons and two grid indexes of record Ids. The job
// persistence thread fills it when a job loads; the kernel adds records as
// work goes on; the screens read it. No lock of its own: every tree and
// grid map locks itself per operation, and walkers that need a stable view
// hold the work-state lock.
#include <atomic>
#include <cstdint>

#include "API/Geometry/AvlTree.h"
#include "API/Geometry/GridMap.h"
#include "API/Geometry/SectionLayout.h"
#include "API/Geometry/Shapes.h"
#include "API/JobPersist/JobPersistObjects.h"

class CJobCollection : public ISectionLayoutSource {
public:
    CJobCollection();
    ~CJobCollection() override;
    CJobCollection(const CJobCollection&) = delete;
    CJobCollection& operator=(const CJobCollection&) = delete;

    // The job header (Id 1): the kernel's (and the job store's while a job
    // loads); other threads read the covered area through GetCoveredArea.
    CJobData JobHeader;
    // JobHeader.AreaCovered (ha) as its writer last published it.
    double GetCoveredArea() const { return coveredArea_.load(std::memory_order_relaxed); }
    void PublishCoveredArea(double hectares) { coveredArea_.store(hectares, std::memory_order_relaxed); }
    // The area inside the job's closed boundaries (ha) as last measured.
    double GetBoundaryArea() const { return boundaryArea_.load(std::memory_order_relaxed); }
    // Measures the area inside the job's boundary polygons and publishes it;
    // the polygon being recorded (the newest while BoundaryRecording) is
    // open and has none. Run by whoever changes the polygons, on that thread
    // (the kernel while it runs; the store at load; a job edit).
    double MeasureBoundaryArea();

    CAvlTree<CCoverageData*> CoverageRecords;
    CAvlTree<CObstacleData*> ObstacleRecords;
    CAvlTree<CRunLineData*> RunLineRecords;
    CAvlTree<CParRunLineData*> ParRunLineRecords;
    CAvlTree<CRateMapData*> RateMapRecords;
    CAvlTree<CMPointData*> MPointRecords;
    CAvlTree<CSummaryData*> SummaryRecords;
    CAvlTree<CSundryData*> SundryRecords;
    CAvlTree<CSectionData*> SectionRecords;
    CAvlTree<CWeatherData*> WeatherRecords;
    CAvlTree<CBinData*> BinRecords;
    CAvlTree<CBinProdData*> BinProdRecords;
    CAvlTree<CBatchData*> BatchRecords;

    // Set by the boundary manager while a boundary is being recorded.
    std::atomic<bool> BoundaryRecording{false};
    // The job's boundary polygons, in Boundaries.Boundaries keyed (PolyId, 0).
    CShapes Boundaries;
    // Record Ids by the 10 m cell of their line's midpoint.
    CAVLGridMap<uint32_t> CoverageGrid;
    CAVLGridMap<uint32_t> RunLineGrid;

    // Deletes every record and boundary, empties the grids and resets the
    // header (Id kept, zone-set flag cleared); the recording flag stays.
    void Clear();
    void ClearBoundaries();
    void ClearParallelRunLines();
    // Delete the job's obstacle (rate-map) records.
    void ClearObstacleRecords();
    void ClearRateMapRecords();

    // Id of the newest bin record of that bin number; 0 when none.
    uint32_t GetBinDataId(int32_t binNum);
    // max(1, largest Id) + 1.
    uint32_t NextBinDataId();
    uint32_t NextBinProdDataId();
    // The newest record of that bin (and product); null when none.
    CBinData* FindBinData(int32_t binNum);
    CBinProdData* FindBinProdData(int32_t binNum, int32_t prodNum);
    // The record of that kind with the highest Id; null when none.
    CSundryData* GetLatestSundryData();
    CWeatherData* GetLatestWeatherData();
    CSectionData* GetLatestSectionData();

    // Next free record Id of a kind: the largest Id in use + 1 (1 for none).
    // A count + 1 would collide with a stored record as soon as the Ids have
    // a gap (a row skipped at load, an import), and every later record
    // would be lost.
    uint32_t NextCoverageId();
    uint32_t NextRunLineId();
    uint32_t NextParRunLineId();
    uint32_t NextMPointId();
    // Boundary vertices share one Id space over all boundary polygons.
    uint32_t NextBoundaryVertexId();
    uint32_t NextBoundaryPolygonId();

    // Largest Id a table of the job file holds, rows that could not be
    // loaded included (the job store notes it when it loads a job). The
    // next Ids above stay clear of it, so a damaged row never makes every
    // later insert of its kind fail. 0 after Clear.
    void SetStoredMaxId(eJobObjectType type, uint32_t id);
    uint32_t GetStoredMaxId(eJobObjectType type) const;

    // Inside one of the boundary polygons, tested in key order from the
    // first up to but not including the last (the one being recorded).
    bool IsPointInBoundary(const CPoint& p);

    // Layout of the section record with that Id (for coverage lines).
    bool FindSectionLayout(uint32_t sectionDataId, SSectionLayout& out) const override;

private:
    std::atomic<uint32_t> storedMaxIds_[kJobObjectTypeCount] = {};
    std::atomic<double> coveredArea_{0.0};
    std::atomic<double> boundaryArea_{0.0};
};

// The program's one open job. Null until main creates it (after the work
// state); classes that use it take a pointer, so tests build their own.
extern CJobCollection* JobCollection;
CJobCollection* CreateJobCollection();
void FreeJobCollection();
