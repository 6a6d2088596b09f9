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
//
// Cells live in a hash table of (x cell, y cell). A walk copies the next objects of
// its cell into its cursor under the lock, a batch at a time, together with
// the map's stamp, which changes with every insertion and every Clear. While
// the stamp is unchanged the map holds exactly what was copied, so FindNext
// answers from the batch without the lock (one atomic load); once it has
// changed, FindNext takes the lock and finds its place again by key. Each
// call thus answers as it would have under the lock at that moment.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>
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

namespace gridmap_detail {
// Unique over every map and every change of one: a stamp or generation is
// never seen twice.
inline uint64_t NewStamp()
{
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// An object filed in a cell under its key.
template <class T>
struct Entry {
    uint32_t key;
    T item;
};
}  // namespace gridmap_detail

template <class T>
class CAVLGridMap;

// The position of one walk through one cell of a CAVLGridMap<T>.
template <class T>
class CGridWalk {
public:
    bool IsRunning() const { return stamp_ != 0; }
    void Reset() { stamp_ = 0; }

private:
    friend class CAVLGridMap<T>;
    // Enough for a cell of coverage in one go (about 70 records to a cell).
    static constexpr uint32_t kBatch = 96;

    uint32_t next_ = 0;           // into the batch: what FindNext hands out
    uint32_t count_ = 0;          // objects in the batch
    uint64_t stamp_ = 0;          // of the map when the batch was taken; 0: no walk
    bool batchEndsCell_ = false;  // the batch holds the cell's last object
    uint32_t first_ = 0;          // the batch's place in the cell
    uint32_t cell_ = 0;           // the cell's number while the stamp holds
    uint32_t x_ = 0, y_ = 0;
    uint64_t generation_ = 0;     // of the map when the walk began
    gridmap_detail::Entry<T> batch_[kBatch];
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
        auto& items = cells_[CellFor(CellKey(xCell, yCell))];
        // Records arrive in ascending Id order as a rule: append at once.
        if (items.empty() || items.back().key < key) {
            items.push_back(Entry{key, std::move(data)});
        } else {
            const auto at = std::lower_bound(items.begin(), items.end(), key,
                                             [](const Entry& e, uint32_t k) { return e.key < k; });
            if (at != items.end() && at->key == key) return true;
            items.insert(at, Entry{key, std::move(data)});
        }
        ++count_;
        stamp_.store(gridmap_detail::NewStamp(), std::memory_order_release);
        return true;
    }

    // The calling thread's walk.
    bool FindFirst(uint32_t xCell, uint32_t yCell, T& out)
    {
        return FindFirst(xCell, yCell, out, ThreadWalk(true)->walk);
    }

    bool FindNext(T& out)
    {
        PlainWalk* own = tLastPlain_;
        if (own == nullptr || own->owner != id_) own = ThreadWalk(false);
        return own != nullptr && FindNext(out, own->walk);
    }

    // A walk with the caller's own cursor.
    bool FindFirst(uint32_t xCell, uint32_t yCell, T& out, CGridWalk<T>& walk)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return FindFirstHeld(xCell, yCell, out, walk);
    }

    // As FindFirst, for a caller holding GetLock() around a series of
    // cells: taking the re-entrant lock again for each cell cost more than
    // most cells' walks.
    bool FindFirstHeld(uint32_t xCell, uint32_t yCell, T& out, CGridWalk<T>& walk)
    {
        walk.stamp_ = 0;
        const uint32_t cell = FindCell(CellKey(xCell, yCell));
        if (cell == kNoCell || cells_[cell].empty()) return false;
        walk.x_ = xCell;
        walk.y_ = yCell;
        walk.generation_ = generation_;
        TakeBatch(cell, 0, walk);
        Hand(out, walk);
        return true;
    }

    bool FindNext(T& out, CGridWalk<T>& walk)
    {
        // A running walk's stamp is never 0, a map's never is.
        if (walk.stamp_ == stamp_.load(std::memory_order_acquire)) {
            if (walk.next_ < walk.count_) {
                Hand(out, walk);
                return true;
            }
            if (walk.batchEndsCell_) {
                walk.stamp_ = 0;
                return false;
            }
        }
        if (walk.stamp_ == 0) return false;
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (walk.generation_ != generation_) {  // cleared, or another map's walk
            walk.stamp_ = 0;
            return false;
        }
        uint32_t cell = walk.cell_;
        size_t next = static_cast<size_t>(walk.first_) + walk.next_;
        if (walk.stamp_ != stamp_.load(std::memory_order_relaxed)) {
            // Insertions since: the walk goes on after the key it handed out
            // last (cells are only ever dropped all at once, by Clear).
            cell = FindCell(CellKey(walk.x_, walk.y_));
            const auto& items = cells_[cell];
            next = static_cast<size_t>(std::upper_bound(items.begin(), items.end(), walk.batch_[walk.next_ - 1].key,
                                                        [](uint32_t k, const Entry& e) { return k < e.key; }) -
                                       items.begin());
        }
        if (next >= cells_[cell].size()) {
            walk.stamp_ = 0;
            return false;
        }
        TakeBatch(cell, next, walk);
        Hand(out, walk);
        return true;
    }

    // Empties every cell and ends every walk; the bounds stay.
    void Clear()
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        cells_.clear();
        slots_.clear();
        count_ = 0;
        generation_ = gridmap_detail::NewStamp();
        stamp_.store(gridmap_detail::NewStamp(), std::memory_order_release);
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
    using Entry = gridmap_detail::Entry<T>;
    // A thread's cursor for the walks without one of their own.
    struct PlainWalk {
        uint64_t owner = 0;  // the map's id
        CGridWalk<T> walk;
    };
    // Open addressing, linear probing: the key of a cell and 1 + its number.
    struct Slot {
        uint64_t key = 0;
        uint32_t cell = 0;  // 0: empty
    };
    static constexpr size_t kMaxPlainWalks = 64;
    static constexpr uint32_t kNoCell = UINT32_MAX;

    static uint64_t CellKey(uint32_t x, uint32_t y) { return (uint64_t{y} << 32) | x; }

    size_t SlotOf(uint64_t key) const
    {
        // Fibonacci hashing; the table's size is a power of two.
        return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> (64 - slotBits_));
    }

    uint32_t FindCell(uint64_t key) const
    {
        if (slots_.empty()) return kNoCell;
        const size_t mask = slots_.size() - 1;
        for (size_t i = SlotOf(key);; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.cell == 0) return kNoCell;
            if (s.key == key) return s.cell - 1;
        }
    }

    // The cell's number, made when missing.
    uint32_t CellFor(uint64_t key)
    {
        const uint32_t found = FindCell(key);
        if (found != kNoCell) return found;
        if (2 * (cells_.size() + 1) > slots_.size()) Grow();
        const size_t mask = slots_.size() - 1;
        size_t i = SlotOf(key);
        while (slots_[i].cell != 0) i = (i + 1) & mask;
        cells_.emplace_back();
        slots_[i] = Slot{key, static_cast<uint32_t>(cells_.size())};
        return static_cast<uint32_t>(cells_.size() - 1);
    }

    void Grow()
    {
        std::vector<Slot> old = std::move(slots_);
        slotBits_ = old.empty() ? 6 : slotBits_ + 1;
        slots_.assign(size_t{1} << slotBits_, Slot{});
        const size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.cell == 0) continue;
            size_t i = SlotOf(s.key);
            while (slots_[i].cell != 0) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    void TakeBatch(uint32_t cell, size_t from, CGridWalk<T>& walk) const
    {
        const auto& items = cells_[cell];
        const size_t n = std::min<size_t>(CGridWalk<T>::kBatch, items.size() - from);
        if constexpr (std::is_trivially_copyable_v<Entry>)
            std::memcpy(walk.batch_, items.data() + from, n * sizeof(Entry));  // not an inlined rep movs
        else
            std::copy_n(items.begin() + static_cast<std::ptrdiff_t>(from), n, walk.batch_);
        walk.first_ = static_cast<uint32_t>(from);
        walk.next_ = 0;
        walk.count_ = static_cast<uint32_t>(n);
        walk.batchEndsCell_ = from + n == items.size();
        walk.stamp_ = stamp_.load(std::memory_order_relaxed);
        walk.cell_ = cell;
    }

    static void Hand(T& out, CGridWalk<T>& walk) { out = walk.batch_[walk.next_++].item; }

    // This thread's cursor for this map; with `create`, made when missing
    // (reusing one no walk runs on). Maps have ids that are never reused, so
    // a cursor left by a map that is gone only waits to be reused.
    PlainWalk* ThreadWalk(bool create) const
    {
        thread_local std::vector<PlainWalk> walks;
        if (tLastPlain_ != nullptr && tLastPlain_->owner == id_) return tLastPlain_;
        PlainWalk* idle = nullptr;
        PlainWalk* oldest = nullptr;
        for (PlainWalk& w : walks) {
            if (w.owner == id_) return tLastPlain_ = &w;
            if (!w.walk.IsRunning() && idle == nullptr) idle = &w;
            if (oldest == nullptr || w.owner < oldest->owner) oldest = &w;
        }
        if (!create) return nullptr;
        PlainWalk* slot = idle;
        if (slot == nullptr) {
            // Every cursor is open: past the limit the one of the oldest map
            // gives way (a walk left unfinished long ago).
            if (walks.size() < kMaxPlainWalks) slot = &walks.emplace_back();  // may move the others
            else slot = oldest;
        }
        slot->owner = id_;
        slot->walk.stamp_ = 0;
        return tLastPlain_ = slot;
    }
    // The thread's cursor used last (a plain pointer: no guard to check on
    // every step).
    static inline thread_local PlainWalk* tLastPlain_ = nullptr;

    // Cells by number, each holding its objects in ascending key order.
    std::vector<std::vector<Entry>> cells_;
    std::vector<Slot> slots_;
    unsigned slotBits_ = 0;
    size_t count_ = 0;
    const uint64_t id_ = gridmap_detail::NewStamp();
    uint64_t generation_ = gridmap_detail::NewStamp();
    std::atomic<uint64_t> stamp_{gridmap_detail::NewStamp()};
    uint32_t minX_ = 1000000;
    uint32_t maxX_ = 0;
    uint32_t minY_ = 10000000;
    uint32_t maxY_ = 0;
    mutable std::recursive_mutex lock_;
};
