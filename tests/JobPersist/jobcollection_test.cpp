/*
 * Checks the in-memory job collection on its own, without a job file or an engine. The tests fill
 * its trees by hand with records whose Ids they pick, then ask for lookups, next Ids or a clear
 * and compare the answers. Ids carry the meaning throughout: the highest one marks the newest
 * record, and the next free Id follows from it and not from the number of records. Except in the
 * last test, which creates and frees the global collection, each test works on a local collection
 * and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "API/JobPersist/JobCollection.h"

namespace {

template <class T>
void Put(CAvlTree<T*>& tree, T* record) {
    // The record's own Id is the first key and 0 the second, so a later Find has to pass 0 as
    // well. A duplicate Id fails here, but ASSERT_TRUE in a helper only leaves the helper: the
    // test itself runs on.
    ASSERT_TRUE(tree.TryInsert(record->Id, 0, record));
}

// The corners run from (x0, y0) along x first and take four consecutive vertex keys. With firstKey
// 10 they get the keys 10 to 13.
CPolygon* Square(int32_t id, double x0, double y0, double size, int32_t firstKey = 1) {
    auto* p = new CPolygon(id);
    p->AddVertex(firstKey, CPoint(x0, y0));
    p->AddVertex(firstKey + 1, CPoint(x0 + size, y0));
    p->AddVertex(firstKey + 2, CPoint(x0 + size, y0 + size));
    p->AddVertex(firstKey + 3, CPoint(x0, y0 + size));
    return p;
}

TEST(JobCollection, ClearEmptiesEverythingAndResetsTheHeader) {
    CJobCollection job;
    Put(job.CoverageRecords, new CCoverageData(1));
    Put(job.ObstacleRecords, new CObstacleData(1));
    Put(job.RunLineRecords, new CRunLineData(1));
    Put(job.ParRunLineRecords, new CParRunLineData(1));
    Put(job.RateMapRecords, new CRateMapData(1));
    Put(job.MPointRecords, new CMPointData(1));
    Put(job.SummaryRecords, new CSummaryData(1));
    Put(job.SundryRecords, new CSundryData(1));
    Put(job.SectionRecords, new CSectionData(1));
    Put(job.WeatherRecords, new CWeatherData(1));
    Put(job.BinRecords, new CBinData(2));
    Put(job.BinProdRecords, new CBinProdData(2));
    Put(job.BatchRecords, new CBatchData(1));
    job.Boundaries.Boundaries.TryInsert(1, 0, Square(1, 0, 0, 10));
    job.CoverageGrid.Add(1, 2, 7u);
    job.RunLineGrid.Add(3, 4, 8u);
    // Set to true so that the last check can tell a flag left alone from one that was reset.
    job.BoundaryRecording = true;
    CJobData& h = job.JobHeader;
    // The values written here differ from the ones expected after the clear, so a checked field
    // that Clear() skipped would show up.
    h.Name = "n";
    h.RigName = h.FarmName = h.FieldName = h.ActivityName = "x";
    h.Datum = "AGD84";
    h.Zone = 55;
    h.TankNum = 4;
    h.AreaCovered = h.Bin2Level = h.Bin3VolumeUsed = 5;
    h.MinEasting = h.MaxNorthing = 100;
    h.MaxLegendValue = 1;
    h.StartTime = h.EndTime = 9;
    h.LastModeParallel = h.ImportedRunlines = h.ImportedBoundaries = h.ImportedObstacles = 1;
    h.LastParallelSet = 3;
    h.ResI1 = 1;

    job.Clear();

    for (int32_t count :
         {job.CoverageRecords.GetCount(), job.ObstacleRecords.GetCount(), job.RunLineRecords.GetCount(),
          job.ParRunLineRecords.GetCount(), job.RateMapRecords.GetCount(), job.MPointRecords.GetCount(),
          job.SummaryRecords.GetCount(), job.SundryRecords.GetCount(), job.SectionRecords.GetCount(),
          job.WeatherRecords.GetCount(), job.BinRecords.GetCount(), job.BinProdRecords.GetCount(),
          job.BatchRecords.GetCount(), job.Boundaries.Boundaries.GetCount(), job.CoverageGrid.GetCount(),
          job.RunLineGrid.GetCount()})
        EXPECT_EQ(count, 0);
    // h still refers to the header inside the collection, so these checks see the object that
    // Clear() worked on.
    EXPECT_EQ(h.Id, 1u);
    EXPECT_EQ(h.Name, "");
    EXPECT_EQ(h.ActivityName, "");
    EXPECT_EQ(h.Datum, "WGS84");
    EXPECT_EQ(h.Zone, 1);
    EXPECT_EQ(h.TankNum, 1);
    EXPECT_EQ(h.AreaCovered, 0.0);
    EXPECT_EQ(h.Bin2Level, 0.0);
    EXPECT_EQ(h.Bin3VolumeUsed, 0.0);
    EXPECT_EQ(h.MinEasting, -1.0);
    EXPECT_EQ(h.MaxNorthing, -1.0);
    EXPECT_EQ(h.MaxLegendValue, 320.0);
    EXPECT_EQ(h.StartTime, 0u);
    EXPECT_EQ(h.EndTime, 0u);
    EXPECT_EQ(h.LastModeParallel, 0);
    EXPECT_EQ(h.LastParallelSet, 0);
    EXPECT_EQ(h.ImportedObstacles, 0);
    EXPECT_EQ(h.ResI1, 0) << "a new job must not inherit the last job's zone";
    EXPECT_TRUE(job.BoundaryRecording) << "the recording flag is not touched";
}

TEST(JobCollection, BinAndProductLookupsTakeTheNewestRecord) {
    CJobCollection job;
    // Bin and bin product Ids start at 2 in an empty job, while coverage, run line and boundary
    // Ids start at 1 in the test of the next Ids below.
    EXPECT_EQ(job.NextBinDataId(), 2u);
    EXPECT_EQ(job.NextBinProdDataId(), 2u);
    EXPECT_EQ(job.FindBinData(1), nullptr);

    // Bin 1 gets the records 2 and 4 and bin 2 gets record 3. The newest record of bin 1 is
    // therefore 4, and the next free Id is 4 + 1 = 5 whatever the bin.
    auto* b2 = new CBinData(2);
    b2->BinNum = 1;
    auto* b3 = new CBinData(3);
    b3->BinNum = 2;
    auto* b4 = new CBinData(4);
    b4->BinNum = 1;
    Put(job.BinRecords, b2);
    Put(job.BinRecords, b3);
    Put(job.BinRecords, b4);
    EXPECT_EQ(job.GetBinDataId(1), 4u);
    EXPECT_EQ(job.FindBinData(1), b4);
    EXPECT_EQ(job.GetBinDataId(2), 3u);
    // An Id of 0 means that the bin has no record; the lookup by pointer answers the same case
    // with null.
    EXPECT_EQ(job.GetBinDataId(3), 0u);
    EXPECT_EQ(job.FindBinData(3), nullptr);
    EXPECT_EQ(job.NextBinDataId(), 5u);

    // Bin and product must both match. Records 6 and 9 share bin 1 and product 2, so 9 wins;
    // record 12 has a higher Id but belongs to product 3.
    auto* p1 = new CBinProdData(6);
    p1->BinNum = 1;
    p1->ProdNum = 2;
    auto* p2 = new CBinProdData(9);
    p2->BinNum = 1;
    p2->ProdNum = 2;
    auto* p3 = new CBinProdData(12);
    p3->BinNum = 1;
    p3->ProdNum = 3;
    Put(job.BinProdRecords, p1);
    Put(job.BinProdRecords, p2);
    Put(job.BinProdRecords, p3);
    EXPECT_EQ(job.FindBinProdData(1, 2), p2);
    EXPECT_EQ(job.FindBinProdData(1, 3), p3);
    EXPECT_EQ(job.FindBinProdData(2, 2), nullptr);
    EXPECT_EQ(job.NextBinProdDataId(), 13u);
}

TEST(JobCollection, LatestRecordsHaveTheHighestId) {
    CJobCollection job;
    EXPECT_EQ(job.GetLatestWeatherData(), nullptr);
    EXPECT_EQ(job.GetLatestSundryData(), nullptr);
    EXPECT_EQ(job.GetLatestSectionData(), nullptr);
    // Record 7 goes in between 3 and 5, so neither the first nor the last insertion is the right
    // answer, only the highest Id.
    auto* w = new CWeatherData(7);
    Put(job.WeatherRecords, new CWeatherData(3));
    Put(job.WeatherRecords, w);
    Put(job.WeatherRecords, new CWeatherData(5));
    EXPECT_EQ(job.GetLatestWeatherData(), w);
    auto* s = new CSectionData(2);
    Put(job.SectionRecords, new CSectionData(1));
    Put(job.SectionRecords, s);
    EXPECT_EQ(job.GetLatestSectionData(), s);
    auto* sd = new CSundryData(4);
    Put(job.SundryRecords, sd);
    EXPECT_EQ(job.GetLatestSundryData(), sd);
}

// After a gap in the stored Ids (a row skipped at load, an import) the
// tree's count + 1 is an Id in use: every later record would collide.
TEST(JobCollection, NextIdsNeverCollideWithStoredRecords) {
    CJobCollection job;
    EXPECT_EQ(job.NextCoverageId(), 1u);
    EXPECT_EQ(job.NextRunLineId(), 1u);
    EXPECT_EQ(job.NextBoundaryVertexId(), 1u);
    EXPECT_EQ(job.NextBoundaryPolygonId(), 1u);

    Put(job.CoverageRecords, new CCoverageData(1));
    Put(job.CoverageRecords, new CCoverageData(3));
    // The Ids 1 and 3 make a count of 2, and 2 + 1 = 3 is already in the tree; the highest Id plus
    // one gives 4.
    EXPECT_EQ(job.CoverageRecords.GetCount() + 1, 3) << "count + 1 is taken";
    EXPECT_EQ(job.NextCoverageId(), 4u);
    EXPECT_EQ(job.CoverageRecords.Find(job.NextCoverageId(), 0), nullptr);

    for (uint32_t id : {1u, 2u, 4u}) Put(job.RunLineRecords, new CRunLineData(id));
    EXPECT_EQ(job.NextRunLineId(), 5u);
    for (uint32_t id : {2u, 6u}) Put(job.ParRunLineRecords, new CParRunLineData(id));
    EXPECT_EQ(job.NextParRunLineId(), 7u);
    Put(job.MPointRecords, new CMPointData(10));
    EXPECT_EQ(job.NextMPointId(), 11u);

    // Two boundaries whose vertex keys leave a gap (vertex keys are record
    // Ids shared over all boundary polygons).
    job.Boundaries.Boundaries.TryInsert(1, 0, Square(1, 0, 0, 10, 1));
    // The vertex keys are now 1 to 4 and 10 to 13, so the next one is 14. The polygon Ids 1 and 3
    // lead to 4, where count + 1 would give 3 again.
    job.Boundaries.Boundaries.TryInsert(3, 0, Square(3, 50, 50, 10, 10));
    EXPECT_EQ(job.NextBoundaryVertexId(), 14u);
    EXPECT_EQ(job.NextBoundaryPolygonId(), 4u);
}

// The search leaves out the polygon that comes last in the tree, so a lone boundary contains no
// point and adding a second one makes the first count.
TEST(JobCollection, PointInBoundaryNeverTestsTheLastPolygon) {
    CJobCollection job;
    const CPoint inFirst(5, 5), inSecond(55, 55), outside(30, 30);
    job.Boundaries.Boundaries.TryInsert(1, 0, Square(1, 0, 0, 10));
    EXPECT_FALSE(job.IsPointInBoundary(inFirst)) << "one polygon: it is the last";
    job.Boundaries.Boundaries.TryInsert(2, 0, Square(2, 50, 50, 10));
    EXPECT_TRUE(job.IsPointInBoundary(inFirst));
    // The point (55, 55) lies inside the second square, which spans 50 to 60 both ways, but that
    // square is now the last one.
    EXPECT_FALSE(job.IsPointInBoundary(inSecond));
    EXPECT_FALSE(job.IsPointInBoundary(outside));
    job.ClearBoundaries();
    EXPECT_EQ(job.Boundaries.Boundaries.GetCount(), 0);
    EXPECT_FALSE(job.IsPointInBoundary(inFirst));
}

TEST(JobCollection, ClearParallelRunLinesLeavesTheOtherTrees) {
    CJobCollection job;
    Put(job.ParRunLineRecords, new CParRunLineData(1));
    Put(job.ParRunLineRecords, new CParRunLineData(2));
    // This run line shares Id 1 with a parallel line, so the check shows that the trees are
    // cleared apart from each other.
    Put(job.RunLineRecords, new CRunLineData(1));
    job.ClearParallelRunLines();
    EXPECT_EQ(job.ParRunLineRecords.GetCount(), 0);
    EXPECT_EQ(job.RunLineRecords.GetCount(), 1);
}

TEST(JobCollection, SectionLayoutsAreFoundById) {
    CJobCollection job;
    auto* s = new CSectionData(3);
    // The widths add up to 2 + 2 + 4 = 8, so the first section's fraction is 2 / 8 = 0.25.
    const double w[] = {2, 2, 4};
    s->SetSections(3, w);
    Put(job.SectionRecords, s);
    SSectionLayout layout;
    ASSERT_TRUE(job.FindSectionLayout(3, layout));
    EXPECT_EQ(layout.Count, 3);
    EXPECT_DOUBLE_EQ(layout.Fractions[0], 0.25);
    EXPECT_FALSE(job.FindSectionLayout(4, layout));
}

TEST(JobCollection, GlobalIsCreatedExplicitly) {
    // The global pointer has to be null on entry, so a test in the same program that creates the
    // collection must also free it.
    EXPECT_EQ(JobCollection, nullptr);
    CJobCollection* j = CreateJobCollection();
    EXPECT_EQ(JobCollection, j);
    // A second call hands back the existing collection instead of replacing it, so pointers taken
    // earlier stay valid.
    EXPECT_EQ(CreateJobCollection(), j);
    FreeJobCollection();
    EXPECT_EQ(JobCollection, nullptr);
}

}  // namespace
