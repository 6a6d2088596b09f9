#include "API/JobPersist/JobCollection.h"

#include <mutex>

namespace {

template <class T>
void DeleteRecords(CAvlTree<T*>& tree) {
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n)) delete n->data;
    tree.Clear();
}

template <class T>
uint32_t LargestKey(CAvlTree<T>& tree) {
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    auto* n = tree.GetLast();
    return n ? n->key1 : 0u;
}

template <class T>
uint32_t NextKey(CAvlTree<T>& tree) {
    return LargestKey(tree) + 1u;
}

// The newest record (highest Id) that `match` accepts.
template <class T, class Match>
T* FindNewest(CAvlTree<T*>& tree, Match match) {
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    for (auto* n = tree.GetLast(); n != nullptr; n = tree.GetPrev(n)) {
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
    JobHeader.ResetHeader();
}

void CJobCollection::ClearBoundaries() { Boundaries.Clear(); }

void CJobCollection::ClearParallelRunLines() { DeleteRecords(ParRunLineRecords); }

uint32_t CJobCollection::GetBinDataId(int32_t binNum) {
    CBinData* b = FindBinData(binNum);
    return b ? b->Id : 0u;
}

uint32_t CJobCollection::NextBinDataId() {
    uint32_t largest = LargestKey(BinRecords);
    return (largest > 1u ? largest : 1u) + 1u;
}

uint32_t CJobCollection::NextBinProdDataId() {
    uint32_t largest = LargestKey(BinProdRecords);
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

uint32_t CJobCollection::NextCoverageId() { return NextKey(CoverageRecords); }
uint32_t CJobCollection::NextRunLineId() { return NextKey(RunLineRecords); }
uint32_t CJobCollection::NextParRunLineId() { return NextKey(ParRunLineRecords); }
uint32_t CJobCollection::NextMPointId() { return NextKey(MPointRecords); }
uint32_t CJobCollection::NextBoundaryPolygonId() { return NextKey(Boundaries.Boundaries); }

uint32_t CJobCollection::NextBoundaryVertexId() {
    auto& tree = Boundaries.Boundaries;
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    int64_t largest = 0;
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
    JobCollection = nullptr;
}
