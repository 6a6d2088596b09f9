/*
 * Keeps the open job's records in trees and hands out the next Id of a record kind. The templates
 * at the top work on one tree while holding that tree's lock, and the members apply them to the
 * trees of the class. A next Id starts from the larger of the tree's last key and the stored
 * maximum, so SetStoredMaxId has to run before a loaded job gets new records. Record pointers
 * returned here still belong to the trees and dangle after Clear.
 */
#include "API/JobPersist/JobCollection.h"

#include <mutex>

namespace {

// The tree holds bare pointers, so the records are deleted first and the nodes dropped after. One
// hold of the lock spans both, or another user of the lock could meet a node whose record is gone.
template <class T>
void DeleteRecords(CAvlTree<T*>& tree) {
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n)) delete n->data;
    tree.Clear();
}

// The tree is ordered by key, so its last node has the largest key1; an empty tree gives 0.
template <class T>
uint32_t LargestKey(CAvlTree<T>& tree) {
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    auto* n = tree.GetLast();
    return n ? n->key1 : 0u;
}

// The larger of the tree's largest key and the largest Id stored in the file.
template <class T>
uint32_t LargestId(CAvlTree<T>& tree, uint32_t storedMax) {
    const uint32_t largest = LargestKey(tree);
    return largest > storedMax ? largest : storedMax;
}

// With a largest key of 7 and a stored maximum of 9 this gives 10; with no record and 0 stored it
// gives 1.
template <class T>
uint32_t NextKey(CAvlTree<T>& tree, uint32_t storedMax) {
    return LargestId(tree, storedMax) + 1u;
}

// The newest record (highest Id) that `match` accepts.
template <class T, class Match>
T* FindNewest(CAvlTree<T*>& tree, Match match) {
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    // Walking back from the last node meets the highest Id first, so the first match is the
    // newest.
    for (auto* n = tree.GetLast(); n != nullptr; n = tree.GetPrevHeld(n)) {
        if (n->data && match(*n->data)) return n->data;
    }
    return nullptr;
}

template <class T>
T* Latest(CAvlTree<T*>& tree) {
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    auto* n = tree.GetLast();
    return n ? n->data : nullptr;
}

}  // namespace

CJobCollection::CJobCollection() : JobHeader(1) {}

CJobCollection::~CJobCollection() { Clear(); }

void CJobCollection::Clear() {
    DeleteRecords(CoverageRecords);
    Boundaries.Clear();
    DeleteRecords(ObstacleRecords);
    DeleteRecords(RunLineRecords);
    DeleteRecords(ParRunLineRecords);
    DeleteRecords(RateMapRecords);
    DeleteRecords(MPointRecords);
    DeleteRecords(SummaryRecords);
    DeleteRecords(SundryRecords);
    DeleteRecords(SectionRecords);
    DeleteRecords(WeatherRecords);
    DeleteRecords(BinRecords);
    DeleteRecords(BinProdRecords);
    DeleteRecords(BatchRecords);
    CoverageGrid.Clear();
    RunLineGrid.Clear();
    // Left as they were, these would make the next job number its records from the old job's Ids.
    for (auto& m : storedMaxIds_) m.store(0);
    JobHeader.ResetHeader();
    // The published areas are atomics apart from the header, so ResetHeader does not reach them.
    PublishCoveredArea(0.0);
    boundaryArea_.store(0.0, std::memory_order_relaxed);
}

// The type indexes storedMaxIds_, so one at or past kJobObjectTypeCount is ignored; the getter
// answers 0 for it.
void CJobCollection::SetStoredMaxId(eJobObjectType type, uint32_t id) {
    if (static_cast<int>(type) < kJobObjectTypeCount) storedMaxIds_[type].store(id);
}

uint32_t CJobCollection::GetStoredMaxId(eJobObjectType type) const {
    return static_cast<int>(type) < kJobObjectTypeCount ? storedMaxIds_[type].load() : 0u;
}

void CJobCollection::ClearBoundaries() {
    Boundaries.Clear();
    boundaryArea_.store(0.0, std::memory_order_relaxed);
}

double CJobCollection::MeasureBoundaryArea() {
    auto& tree = Boundaries.Boundaries;
    double squareMetres = 0.0;
    {
        std::lock_guard<std::recursive_mutex> g(tree.GetLock());
        auto* open = BoundaryRecording.load() ? tree.GetLast() : nullptr;
        for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n))
            if (n != open && n->data) squareMetres += n->data->GetArea();
    }
    // Square metres to hectares: 25000 becomes 2.5.
    const double hectares = squareMetres * 0.0001;
    boundaryArea_.store(hectares, std::memory_order_relaxed);
    return hectares;
}

void CJobCollection::ClearParallelRunLines() { DeleteRecords(ParRunLineRecords); }

void CJobCollection::ClearObstacleRecords() { DeleteRecords(ObstacleRecords); }

void CJobCollection::ClearRateMapRecords() { DeleteRecords(RateMapRecords); }

uint32_t CJobCollection::GetBinDataId(int32_t binNum) {
    CBinData* b = FindBinData(binNum);
    return b ? b->Id : 0u;
}

// Counts from at least 1, so the first Id given is 2, not 1; a largest Id of 5 gives 6.
uint32_t CJobCollection::NextBinDataId() {
    const uint32_t largest = LargestId(BinRecords, GetStoredMaxId(ejot_BIN));
    return (largest > 1u ? largest : 1u) + 1u;
}

uint32_t CJobCollection::NextBinProdDataId() {
    const uint32_t largest = LargestId(BinProdRecords, GetStoredMaxId(ejot_BINPROD));
    return (largest > 1u ? largest : 1u) + 1u;
}

CBinData* CJobCollection::FindBinData(int32_t binNum) {
    return FindNewest(BinRecords, [binNum](const CBinData& b) { return b.BinNum == binNum; });
}

CBinProdData* CJobCollection::FindBinProdData(int32_t binNum, int32_t prodNum) {
    return FindNewest(BinProdRecords,
                      [binNum, prodNum](const CBinProdData& b) { return b.BinNum == binNum && b.ProdNum == prodNum; });
}

CSundryData* CJobCollection::GetLatestSundryData() { return Latest(SundryRecords); }
CWeatherData* CJobCollection::GetLatestWeatherData() { return Latest(WeatherRecords); }
CSectionData* CJobCollection::GetLatestSectionData() { return Latest(SectionRecords); }

uint32_t CJobCollection::NextCoverageId() { return NextKey(CoverageRecords, GetStoredMaxId(ejot_COVERAGE)); }
uint32_t CJobCollection::NextRunLineId() { return NextKey(RunLineRecords, GetStoredMaxId(ejot_RUNLINE)); }
uint32_t CJobCollection::NextParRunLineId() { return NextKey(ParRunLineRecords, GetStoredMaxId(ejot_PARRUNLINE)); }
uint32_t CJobCollection::NextMPointId() { return NextKey(MPointRecords, GetStoredMaxId(ejot_MPOINT)); }
uint32_t CJobCollection::NextBoundaryPolygonId() { return NextKey(Boundaries.Boundaries, 0u); }

uint32_t CJobCollection::NextBoundaryVertexId() {
    auto& tree = Boundaries.Boundaries;
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    // Held in 64 bits for the comparison with the polygons' keys. Polygons ending at 12 and 30
    // with a stored maximum of 25 give 31.
    int64_t largest = GetStoredMaxId(ejot_BOUNDARY);
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n)) {
        if (n->data && n->data->GetCount() > 0 && n->data->GetLastKey() > largest) largest = n->data->GetLastKey();
    }
    return static_cast<uint32_t>(largest + 1);
}

bool CJobCollection::IsPointInBoundary(const CPoint& p) {
    auto& tree = Boundaries.Boundaries;
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    auto* last = tree.GetLast();
    for (auto* n = tree.GetFirst(); n != nullptr && n != last; n = tree.GetNext(n)) {
        if (n->data && n->data->Contains(p)) return true;
    }
    return false;
}

bool CJobCollection::FindSectionLayout(uint32_t sectionDataId, SSectionLayout& out) const {
    // The cast only gives access to the lock and the lookup; the tree is not changed. `out` is
    // filled while the lock is held and stays untouched when no record has that Id.
    auto& tree = const_cast<CAvlTree<CSectionData*>&>(SectionRecords);
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    CSectionData* s = tree.Find(sectionDataId, 0);
    if (!s) return false;
    out = s->GetLayout();
    return true;
}

CJobCollection* JobCollection = nullptr;

CJobCollection* CreateJobCollection() {
    if (!JobCollection) JobCollection = new CJobCollection();
    return JobCollection;
}

void FreeJobCollection() {
    delete JobCollection;
    // Cleared so that a later CreateJobCollection makes a new collection instead of returning the
    // deleted one.
    JobCollection = nullptr;
}
