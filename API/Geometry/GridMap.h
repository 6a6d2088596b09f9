#pragma once
// Spatial index: objects filed by grid cell (x cell, y cell), each cell
// holding any number of distinct objects in ascending key order. The key of
// an object is its record Id (see GridMapKeyOf), so an object is filed once
// per cell. Guarded by its own re-entrant lock; a caller may hold GetLock()
// around a whole series of calls.
//
// Every walk has its own cursor: FindFirst/FindNext without a cursor use one
// cursor per calling thread, and callers that interleave walks on one thread
// pass a CGridWalk of their own. A walk never disturbs another one.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

// Cell size in metres: a position's cell is its coordinate divided by it,
// truncated toward zero.
inline int GetGridCellSize() { return 10; }

// The grid cell of a coordinate: negative and NaN give cell 0 (UTM metres
// are never negative), huge values the largest cell.
inline uint32_t GridCellOf(double v)
{
    const double cell = v / static_cast<double>(GetGridCellSize());
    if (!(cell > 0.0)) return 0;
    if (cell >= 4294967295.0) return 4294967294u;
    return static_cast<uint32_t>(cell);
}

// The key of an object within its cell: an Id stored directly, or the Id of
// the record pointed to.
template <class T>
uint32_t GridMapKeyOf(const T& data)
{
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return static_cast<uint32_t>(data);
    } else if constexpr (requires { data->Id; }) {
        return static_cast<uint32_t>(data->Id);
    } else if constexpr (requires { data->GetId(); }) {
        return static_cast<uint32_t>(data->GetId());
    } else {
        static_assert(sizeof(T) == 0, "no Id to key this type by: use Add(x, y, key, data)");
        return 0;
    }
}

template <class T>
class CAVLGridMap;

// The position of one walk through one cell of a CAVLGridMap<T>.
template <class T>
class CGridWalk {
public:
    bool IsRunning() const { return running_; }
    void Reset() { running_ = false; }

private:
    friend class CAVLGridMap<T>;
    struct Cell {
        std::vector<std::pair<uint32_t, T>> items;  // ascending key, unique
        uint64_t version = 0;                       // bumped by every insertion
    };
    using CellMap = std::map<std::pair<uint32_t, uint32_t>, Cell>;  // (y cell, x cell)

    bool running_ = false;
    // Cells are only ever added, or all dropped by Clear (which bumps the
    // generation), so the cell stays valid while the generation holds. The
    // index is trusted only while the cell's version is unchanged; after an
    // insertion the walk finds its place again by key.
    typename CellMap::const_iterator cell_{};
    size_t index_ = 0;
    uint32_t key_ = 0;
    uint64_t version_ = 0;
    uint64_t generation_ = 0;  // unique over every map and every Clear
};

template <class T>
class CAVLGridMap {
public:
    CAVLGridMap() = default;
    CAVLGridMap(const CAVLGridMap&) = delete;
    CAVLGridMap& operator=(const CAVLGridMap&) = delete;
    ~CAVLGridMap() = default;

    // Files data under the cell; an object already in the cell stays as it
    // is. Always true.
    bool Add(uint32_t xCell, uint32_t yCell, T data)
    {
        const uint32_t key = GridMapKeyOf(data);
        return Add(xCell, yCell, key, std::move(data));
    }

    bool Add(uint32_t xCell, uint32_t yCell, uint32_t key, T data)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (xCell < minX_) minX_ = xCell;
        if (xCell > maxX_) maxX_ = xCell;
        if (yCell < minY_) minY_ = yCell;
        if (yCell > maxY_) maxY_ = yCell;
        auto& cell = cells_[{yCell, xCell}];
        auto& items = cell.items;
        // Records arrive in ascending Id order as a rule: append at once.
        if (items.empty() || items.back().first < key) {
            items.emplace_back(key, std::move(data));
        } else {
            auto at = std::lower_bound(items.begin(), items.end(), key,
                                       [](const auto& item, uint32_t k) { return item.first < k; });
            if (at != items.end() && at->first == key) return true;
            items.emplace(at, key, std::move(data));
        }
        ++cell.version;
        ++count_;
        return true;
    }

    // The calling thread's walk.
    bool FindFirst(uint32_t xCell, uint32_t yCell, T& out)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        CGridWalk<T>& walk = threadWalks_[std::this_thread::get_id()];
        const bool found = FindFirst(xCell, yCell, out, walk);
        if (!found) threadWalks_.erase(std::this_thread::get_id());
        return found;
    }

    bool FindNext(T& out)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = threadWalks_.find(std::this_thread::get_id());
        if (it == threadWalks_.end()) return false;
        const bool found = FindNext(out, it->second);
        if (!found) threadWalks_.erase(it);
        return found;
    }

    // A walk with the caller's own cursor.
    bool FindFirst(uint32_t xCell, uint32_t yCell, T& out, CGridWalk<T>& walk)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        walk.running_ = false;
        auto cell = cells_.find({yCell, xCell});
        if (cell == cells_.end() || cell->second.items.empty()) return false;
        walk.cell_ = cell;
        walk.generation_ = generation_;
        Take(0, out, walk);
        return true;
    }

    bool FindNext(T& out, CGridWalk<T>& walk)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (!walk.running_) return false;
        if (walk.generation_ != generation_) {  // cleared, or another map's walk
            walk.running_ = false;
            return false;
        }
        const auto& cell = walk.cell_->second;
        size_t next = walk.index_ + 1;
        if (cell.version != walk.version_) {  // an insertion moved the items
            next = static_cast<size_t>(
                std::upper_bound(cell.items.begin(), cell.items.end(), walk.key_,
                                 [](uint32_t k, const auto& item) { return k < item.first; }) -
                cell.items.begin());
        }
        if (next >= cell.items.size()) {
            walk.running_ = false;
            return false;
        }
        Take(next, out, walk);
        return true;
    }

    // Empties every cell and ends every walk; the bounds stay.
    void Clear()
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        cells_.clear();
        threadWalks_.clear();
        count_ = 0;
        generation_ = NewGeneration();
    }

    int32_t GetCount() const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return static_cast<int32_t>(count_);
    }

    // Bounds of every cell ever added, compared as unsigned numbers.
    uint32_t GetMinXCell() const { std::lock_guard<std::recursive_mutex> g(lock_); return minX_; }
    uint32_t GetMaxXCell() const { std::lock_guard<std::recursive_mutex> g(lock_); return maxX_; }
    uint32_t GetMinYCell() const { std::lock_guard<std::recursive_mutex> g(lock_); return minY_; }
    uint32_t GetMaxYCell() const { std::lock_guard<std::recursive_mutex> g(lock_); return maxY_; }

    std::recursive_mutex& GetLock() const { return lock_; }
    void Lock() const { lock_.lock(); }
    void Unlock() const { lock_.unlock(); }

private:
    using CellMap = typename CGridWalk<T>::CellMap;

    static void Take(size_t index, T& out, CGridWalk<T>& walk)
    {
        const auto& cell = walk.cell_->second;
        out = cell.items[index].second;
        walk.running_ = true;
        walk.index_ = index;
        walk.key_ = cell.items[index].first;
        walk.version_ = cell.version;
    }

    CellMap cells_;
    std::unordered_map<std::thread::id, CGridWalk<T>> threadWalks_;
    static uint64_t NewGeneration()
    {
        static std::atomic<uint64_t> last{0};
        return ++last;
    }

    size_t count_ = 0;
    uint64_t generation_ = NewGeneration();
    uint32_t minX_ = 1000000;
    uint32_t maxX_ = 0;
    uint32_t minY_ = 10000000;
    uint32_t maxY_ = 0;
    mutable std::recursive_mutex lock_;
};
