/*
 * Exercises an ordered tree with two-part keys, a sorted linked list, a growable array and a grid
 * map, first with small hand-worked cases and then with long random runs. In a random run each
 * change goes to the container and to a standard-library model, and the return value, count or
 * contents are compared as the run proceeds. The generators have fixed seeds, so a failing step
 * fails again on the next run. The tree, list and array hold made-up pointers that are compared
 * but not dereferenced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "API/Geometry/AvlTree.h"
#include "API/Geometry/GenericList.h"
#include "API/Geometry/GridMap.h"
#include "API/Geometry/LList.h"

namespace {

// ---------------------------------------------------------------- CAvlTree

// Data values are small integers cast to pointers: the tree never touches
// what its data points to.
int* Tag(uintptr_t v) { return reinterpret_cast<int*>(v); }

TEST(AvlTree, InsertFindAndRefusals) {
    CAvlTree<int*> t;
    EXPECT_EQ(t.Insert(7, 30, Tag(1)), nullptr);
    // Insert answers null for a stored item and the earlier data for a duplicate pair, so a
    // non-null result means the caller's item was not taken.
    EXPECT_EQ(t.Insert(7, 30, Tag(2)), Tag(1));  // first data back, nothing replaced
    EXPECT_EQ(t.Find(7, 30), Tag(1));
    EXPECT_EQ(t.GetCount(), 1);

    // key1 -1 is refused; only TryInsert can tell that from a store.
    EXPECT_EQ(t.Insert(static_cast<uint32_t>(-1), 0, Tag(3)), nullptr);
    EXPECT_EQ(t.GetCount(), 1);
    // The marker value shows which refusal writes to the out-parameter: a refused key1 leaves 99
    // in place, while a duplicate pair overwrites it with the data already stored, here 1.
    int* existing = Tag(99);
    EXPECT_FALSE(t.TryInsert(0xffffffffu, 1, Tag(3), &existing));
    EXPECT_EQ(existing, Tag(99));
    EXPECT_FALSE(t.TryInsert(7, 30, Tag(4), &existing));
    EXPECT_EQ(existing, Tag(1));
    EXPECT_TRUE(t.TryInsert(7, 10, Tag(5)));
    EXPECT_TRUE(t.TryInsert(8, 1, Tag(6)));
    EXPECT_EQ(t.GetCount(), 3);

    // Key 7 now has key2 values 30 and 10, added in that order. The lookup must give the lowest
    // key2, not the oldest entry.
    auto* first7 = t.FindFirstNodeWithKey(7);
    ASSERT_NE(first7, nullptr);
    EXPECT_EQ(first7->key2, 10u);
    EXPECT_EQ(t.FindFirstNodeWithKey(9), nullptr);
    EXPECT_EQ(t.Find(8, 2), nullptr);
    EXPECT_EQ(t.FindNode(8, 2), nullptr);
    // In these two modes the key arguments play no part: (0, 0) is not in the tree, yet the calls
    // give the data of (7, 10) and of (8, 1), the two ends of the order.
    EXPECT_EQ(t.Find(0, 0, kAvlSmallest), Tag(5));
    EXPECT_EQ(t.Find(0, 0, kAvlLargest), Tag(6));
}

// A signed comparison would put 0x80000000 and 0xfffffffe before 5, and key2 0xffffffff before 0.
// The expected walk is (5,0), (5,1), (5,0xffffffff), (0x80000000,0), (0xfffffffe,0), forwards and,
// reversed, backwards.
TEST(AvlTree, KeysOrderAsUnsigned) {
    CAvlTree<int*> t;
    t.Insert(0x80000000u, 0, Tag(1));
    t.Insert(5, 0, Tag(2));
    t.Insert(0xfffffffeu, 0, Tag(3));
    t.Insert(5, 0xffffffffu, Tag(4));
    t.Insert(5, 1, Tag(5));
    std::vector<int*> order;
    for (auto* n = t.GetFirst(); n != nullptr; n = t.GetNext(n)) order.push_back(n->data);
    EXPECT_EQ(order, (std::vector<int*>{Tag(2), Tag(5), Tag(4), Tag(1), Tag(3)}));
    std::vector<int*> reverse;
    for (auto* n = t.GetLast(); n != nullptr; n = t.GetPrev(n)) reverse.push_back(n->data);
    std::reverse(reverse.begin(), reverse.end());
    EXPECT_EQ(reverse, order);
}

TEST(AvlTree, RemoveRootAndModes) {
    CAvlTree<int*> t;
    t.Insert(2, 0, Tag(2));
    t.Insert(1, 0, Tag(1));
    t.Insert(3, 0, Tag(3));
    // Inserted as 2, 1, 3, the tree has 2 at its root with a child on each side, so this removal
    // has to join two subtrees and keep the order 1, 3.
    EXPECT_EQ(t.Remove(2, 0), Tag(2));
    EXPECT_EQ(t.Remove(2, 0), nullptr);
    std::vector<int*> left;
    for (auto* n = t.GetFirst(); n != nullptr; n = t.GetNext(n)) left.push_back(n->data);
    EXPECT_EQ(left, (std::vector<int*>{Tag(1), Tag(3)}));
    EXPECT_EQ(t.Remove(0, 0, kAvlLargest), Tag(3));
    EXPECT_EQ(t.Remove(0, 0, kAvlSmallest), Tag(1));
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_EQ(t.Remove(0, 0, kAvlSmallest), nullptr);
    EXPECT_EQ(t.GetFirst(), nullptr);
    EXPECT_EQ(t.GetLast(), nullptr);
}

// Mixed operations against a plain ordered model, with removal during walks.
TEST(AvlTree, RandomRunMatchesModel) {
    std::mt19937 rng(12345);
    CAvlTree<int*> t;
    std::map<uint64_t, uintptr_t> model;  // (key1 << 32 | key2) orders as two unsigned keys
    // key1 is widened before the shift because shifting a 32-bit value by 32 is undefined. For
    // example, pack(1, 2) is 0x100000002, which sorts after every pair with key1 0.
    const auto pack = [](uint32_t k1, uint32_t k2) { return (uint64_t{k1} << 32) | k2; };
    // Keys cluster in a small range so that hits are frequent, with a few at
    // the top of the unsigned range and the refused -1.
    const auto key1 = [&]() -> uint32_t {
        // Of 100 draws, about 3 give the refused key, 5 give 0xfffffff0 to 0xfffffff7 and the rest
        // give 0 to 63. With four key2 values that leaves at most 288 storable pairs, so
        // duplicates and successful removals are common.
        const uint32_t r = rng() % 100;
        if (r < 3) return 0xffffffffu;
        if (r < 8) return static_cast<uint32_t>(0xfffffff0u + rng() % 8);
        return static_cast<uint32_t>(rng() % 64);
    };
    uintptr_t nextData = 1;
    for (int step = 0; step < 40000; ++step) {
        const uint32_t op = rng() % 100;
        const uint32_t k1 = key1(), k2 = rng() % 4;
        if (op < 45) {
            const uintptr_t d = nextData++;
            int* existing = nullptr;
            const bool stored = t.TryInsert(k1, k2, Tag(d), &existing);
            // This has to be worked out before the model changes; afterwards the pair would look
            // like a duplicate.
            const bool expectStored = k1 != 0xffffffffu && !model.count(pack(k1, k2));
            ASSERT_EQ(stored, expectStored) << step;
            if (stored) {
                model[pack(k1, k2)] = d;
            } else if (k1 != 0xffffffffu) {
                ASSERT_EQ(existing, Tag(model[pack(k1, k2)]));
            }
        } else if (op < 65) {
            const auto it = model.find(pack(k1, k2));
            ASSERT_EQ(t.Remove(k1, k2), it == model.end() ? nullptr : Tag(it->second)) << step;
            if (it != model.end()) model.erase(it);
        } else if (op < 80) {
            const auto it = model.find(pack(k1, k2));
            ASSERT_EQ(t.Find(k1, k2), it == model.end() ? nullptr : Tag(it->second));
            auto* first = t.FindFirstNodeWithKey(k1);
            // The lower bound is the first pair at or above (k1, 0), which may belong to a larger
            // key1. The upper 32 bits are therefore compared before it counts as a hit.
            const auto lb = model.lower_bound(pack(k1, 0));
            if (lb == model.end() || (lb->first >> 32) != k1) ASSERT_EQ(first, nullptr);
            else ASSERT_EQ(first->data, Tag(lb->second));
        } else if (op < 82) {
            const int mode = rng() % 2 ? kAvlSmallest : kAvlLargest;
            // The random k1 and k2 are passed along with the mode, so a tree that let them
            // influence the choice of the end node would soon differ from the model.
            int* got = t.Remove(k1, k2, static_cast<uint8_t>(mode));
            if (model.empty()) {
                ASSERT_EQ(got, nullptr);
            } else {
                auto it = mode == kAvlSmallest ? model.begin() : std::prev(model.end());
                ASSERT_EQ(got, Tag(it->second));
                model.erase(it);
            }
        } else if (op < 97) {
            // Walk, removing every node whose data is odd as we pass it.
            std::vector<uintptr_t> seen;
            for (auto* n = t.GetFirst(); n != nullptr;) {
                // The successor is fetched before the removal because n cannot be used afterwards.
                // This also requires Remove to leave the successor's node where it is: if it moved
                // the successor's contents into another node and freed the old one, next would
                // dangle.
                auto* next = t.GetNext(n);
                seen.push_back(reinterpret_cast<uintptr_t>(n->data));
                ASSERT_EQ(model.at(pack(n->key1, n->key2)), reinterpret_cast<uintptr_t>(n->data));
                // Here op runs from 82 to 96. Odd values remove nodes during the walk and even
                // values only read, so both kinds of walk occur.
                if (op % 2 && reinterpret_cast<uintptr_t>(n->data) % 2) {
                    const uint64_t key = pack(n->key1, n->key2);
                    t.Remove(n->key1, n->key2);  // n is gone from here on
                    model.erase(key);
                }
                n = next;
            }
            std::vector<uintptr_t> want;
            for (const auto& [k, d] : model) want.push_back(d);
            // After a removing walk the model lacks entries that were seen, so the full comparison
            // holds only for the reading walks. The removing ones are checked node by node above
            // and by the count below.
            if (op % 2 == 0) {
                ASSERT_EQ(seen, want);
            }
        } else if (op < 98) {
            t.Clear();
            model.clear();
        }
        ASSERT_EQ(t.GetCount(), static_cast<int32_t>(model.size())) << step;
    }
}

// ------------------------------------------------------------------ CLList

TEST(LList, OrderAndEqualKeys) {
    CLList<int*> l;
    EXPECT_TRUE(l.BelongsAtTail(0));
    EXPECT_EQ(l.Add(5, Tag(5)), nullptr);
    EXPECT_EQ(l.Add(1, Tag(1)), nullptr);
    EXPECT_EQ(l.Add(3, Tag(3)), nullptr);
    EXPECT_EQ(l.Add(3, Tag(33)), nullptr);  // after the existing 3
    EXPECT_TRUE(l.BelongsAtTail(6));
    // The answer is yes only for a key strictly above the tail's. An equal key gets no, although
    // Add would still place it after the existing 5.
    EXPECT_FALSE(l.BelongsAtTail(5));
    std::vector<int*> order;
    for (auto* n = l.GetHead(); n != nullptr; n = n->next) order.push_back(n->data);
    EXPECT_EQ(order, (std::vector<int*>{Tag(1), Tag(3), Tag(33), Tag(5)}));

    // The refusal convention differs from the tree's: the list hands back the new item, where the
    // tree's Insert hands back the one already stored.
    EXPECT_EQ(l.AddUnique(3, Tag(7)), Tag(7));  // key exists: caller's data back
    EXPECT_EQ(l.GetCount(), 4);
    EXPECT_EQ(l.AddUnique(4, Tag(4)), nullptr);
    EXPECT_EQ(l.Find(3), Tag(3));           // first from the head
    EXPECT_EQ(l.FindNode(3)->next->data, Tag(33));
    EXPECT_EQ(l.Remove(3), Tag(3));
    EXPECT_EQ(l.Find(3), Tag(33));
    EXPECT_EQ(l.Remove(42), nullptr);
    EXPECT_EQ(l.Find(42), nullptr);
    // Four entries, plus key 4, minus the first 3, makes four again. The failed Remove(42) must
    // not change the count.
    EXPECT_EQ(l.GetCount(), 4);
    EXPECT_EQ(l.GetTail()->data, Tag(5));
    EXPECT_EQ(l.GetTail()->prev->data, Tag(4));
    l.Clear();
    EXPECT_EQ(l.GetHead(), nullptr);
    EXPECT_EQ(l.GetCount(), 0);
}

TEST(LList, RandomRunMatchesModel) {
    std::mt19937 rng(777);
    CLList<int*> l;
    std::vector<std::pair<int32_t, uintptr_t>> model;  // in list order
    uintptr_t nextData = 1;
    // Walking from both ends catches a broken prev link that a forward walk would miss. A fatal
    // assertion in this lambda leaves only the lambda, so the loop has to test for failure itself
    // after calling it.
    const auto check = [&] {
        std::vector<std::pair<int32_t, uintptr_t>> forward, backward;
        for (auto* n = l.GetHead(); n != nullptr; n = n->next)
            forward.emplace_back(n->key, reinterpret_cast<uintptr_t>(n->data));
        for (auto* n = l.GetTail(); n != nullptr; n = n->prev)
            backward.emplace_back(n->key, reinterpret_cast<uintptr_t>(n->data));
        std::reverse(backward.begin(), backward.end());
        ASSERT_EQ(forward, model);
        ASSERT_EQ(backward, model);
        ASSERT_EQ(l.GetCount(), static_cast<int32_t>(model.size()));
    };
    for (int step = 0; step < 20000; ++step) {
        const uint32_t op = rng() % 100;
        // Keys run from -20 to 19, so 40 values are shared by all entries and runs of equal keys
        // form often.
        const int32_t key = static_cast<int32_t>(rng() % 40) - 20;  // negatives order as signed
        const auto firstWith = [&] {
            return std::find_if(model.begin(), model.end(), [&](auto& e) { return e.first == key; });
        };
        if (op < 35) {
            const uintptr_t d = nextData++;
            ASSERT_EQ(l.BelongsAtTail(key), model.empty() || model.back().first < key);
            ASSERT_EQ(l.Add(key, Tag(d)), nullptr);
            // upper_bound finds the place behind all equal keys, as Add does: inserting 3 into -1,
            // 3, 3, 7 gives index 3, just before the 7.
            auto pos = std::upper_bound(model.begin(), model.end(), key,
                                        [](int32_t k, auto& e) { return k < e.first; });
            model.insert(pos, {key, d});
        } else if (op < 50) {
            const uintptr_t d = nextData++;
            const bool present = firstWith() != model.end();
            ASSERT_EQ(l.AddUnique(key, Tag(d)), present ? Tag(d) : nullptr);
            if (!present) {
                auto pos = std::upper_bound(model.begin(), model.end(), key,
                                            [](int32_t k, auto& e) { return k < e.first; });
                model.insert(pos, {key, d});
            }
        } else if (op < 75) {
            auto it = firstWith();
            ASSERT_EQ(l.Remove(key), it == model.end() ? nullptr : Tag(it->second));
            if (it != model.end()) model.erase(it);
        } else if (op < 85) {
            auto it = firstWith();
            ASSERT_EQ(l.Find(key), it == model.end() ? nullptr : Tag(it->second));
        } else if (op < 95) {
            // Queue use: drop the head entries with odd data while walking.
            for (auto* n = l.GetHead(); n != nullptr;) {
                auto* next = n->next;
                // Remove works by key and takes the first match, so n is removed only if it is
                // that match. With two entries of key 3, the first even and the second odd,
                // Remove(3) at the second would drop the first instead, so the odd one stays.
                if (reinterpret_cast<uintptr_t>(n->data) % 2 && n == l.FindNode(n->key)) {
                    // The key is copied because n is gone after Remove, and the model still needs
                    // the key.
                    const int32_t k = n->key;
                    l.Remove(k);
                    model.erase(std::find_if(model.begin(), model.end(), [&](auto& e) { return e.first == k; }));
                }
                n = next;
            }
        } else if (op < 96) {
            l.Clear();
            model.clear();
        }
        check();
        // Stops at the first mismatch; otherwise the later steps would compare a list and a model
        // that have already drifted apart.
        if (HasFatalFailure()) return;
    }
}

// ------------------------------------------------------------ CGenericList

TEST(GenericList, GrowthAndRemoval) {
    CGenericList<int*> list;
    EXPECT_EQ(list.GetCapacity(), 4);
    std::vector<int32_t> capacities{list.GetCapacity()};
    for (uintptr_t i = 1; i <= 95; ++i) {
        EXPECT_EQ(list.Add(Tag(i)), static_cast<int32_t>(i - 1));
        if (list.GetCapacity() != capacities.back()) capacities.push_back(list.GetCapacity());
    }
    // Capacity grows by 4 from 4 and from 8, by 16 from 12 up to 60, and by a quarter from 76: 76
    // + 19 = 95. The loop ends at 95 items, just as the list is full and before another step.
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95}));

    CGenericList<int*> three;
    three.Add(Tag(1));
    three.Add(Tag(2));
    three.Add(Tag(3));
    three.RemoveAt(0);
    EXPECT_EQ(three.GetCount(), 2);
    EXPECT_EQ(three.GetAt(0), Tag(2));
    EXPECT_EQ(three.GetAt(1), Tag(3));
    // After the removal the items moved down, and slot 2 had held item 3. Raising the count must
    // not bring that old pointer back.
    three.SetCount(3);  // the freed slot comes back null
    EXPECT_EQ(three.GetAt(2), nullptr);
    three.RemoveAt(-1);
    three.RemoveAt(3);
    EXPECT_EQ(three.GetCount(), 3);
    EXPECT_EQ(three.GetAt(3), nullptr);
    EXPECT_EQ(three.GetAtUnlocked(-1), nullptr);
}

TEST(GenericList, CapacityCountAndClear) {
    CGenericList<int*> list;
    for (uintptr_t i = 1; i <= 5; ++i) list.Add(Tag(i));
    const int32_t cap = list.GetCapacity();
    // Five items have taken the capacity from 4 to 8. Requests below the count or above kMaximum
    // leave it at 8, while a request equal to the count is accepted and keeps the items.
    list.SetCapacity(3);  // below the count: nothing
    EXPECT_EQ(list.GetCapacity(), cap);
    list.SetCapacity(CGenericList<int*>::kMaximum + 1);
    EXPECT_EQ(list.GetCapacity(), cap);
    list.SetCapacity(5);
    EXPECT_EQ(list.GetCapacity(), 5);
    EXPECT_EQ(list.GetAt(4), Tag(5));
    list.SetCount(2);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetAt(1), Tag(2));
    // The slot lies within the capacity of 5 but past the count of 2. Reads are bounded by the
    // count.
    EXPECT_EQ(list.GetAt(2), nullptr);
    list.SetCount(-1);
    EXPECT_EQ(list.GetCount(), 2);
    list.SetCount(40);
    EXPECT_EQ(list.GetCount(), 40);
    EXPECT_GE(list.GetCapacity(), 40);
    EXPECT_EQ(list.GetAt(39), nullptr);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    // Clear drops to capacity 0, unlike a new list, which starts at 4, so the next Add has to
    // allocate again.
    EXPECT_EQ(list.GetCapacity(), 0);
    EXPECT_EQ(list.Add(Tag(1)), 0);  // grows again from nothing
    EXPECT_EQ(list.GetCapacity(), 4);
}

TEST(GenericList, RandomRunMatchesModel) {
    std::mt19937 rng(99);
    CGenericList<int*> list;
    std::vector<int*> model;
    uintptr_t nextData = 1;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t op = rng() % 100;
        if (op < 50) {
            ASSERT_EQ(list.Add(Tag(nextData)), static_cast<int32_t>(model.size()));
            model.push_back(Tag(nextData++));
        } else if (op < 80) {
            // The index runs from -1 to the size itself, so both out-of-range neighbours are drawn
            // as well as each valid index: with 3 items, -1 to 3. On an empty list it is -1 or 0,
            // and both must do nothing.
            const int32_t i = static_cast<int32_t>(rng() % (model.size() + 2)) - 1;
            list.RemoveAt(i);
            if (i >= 0 && i < static_cast<int32_t>(model.size())) model.erase(model.begin() + i);
        } else if (op < 95) {
            const int32_t i = static_cast<int32_t>(rng() % (model.size() + 2)) - 1;
            ASSERT_EQ(list.GetAt(i), i >= 0 && i < static_cast<int32_t>(model.size()) ? model[i] : nullptr);
        } else if (op < 98) {
            // The new count lies between 0 and four above the present one. The model fills added
            // slots with null, as the list must.
            const int32_t n = static_cast<int32_t>(rng() % (model.size() + 5));
            list.SetCount(n);
            model.resize(static_cast<size_t>(n), nullptr);
        } else if (op < 99) {
            list.SetCapacity(static_cast<int32_t>(model.size() + rng() % 10));
        } else {
            list.Clear();
            model.clear();
        }
        ASSERT_EQ(list.GetCount(), static_cast<int32_t>(model.size()));
        ASSERT_GE(list.GetCapacity(), list.GetCount());
    }
    // The steps above sample one element at a time, so the whole content is compared once at the
    // end.
    for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list.GetAt(static_cast<int32_t>(i)), model[i]);
}

// ------------------------------------------------------------- CAVLGridMap

struct Record {
    // The walk over Record pointers follows this value, not the address or the order of adding:
    // 30, 10, 20 come out as 10, 20, 30.
    int32_t Id;
};

// Collects a cell through the calls without a walk object, which use the thread's cursor for the
// map. A test that needs a walk of the same map to stay open across this call keeps it in its own
// CGridWalk.
std::vector<uint32_t> WalkCell(CAVLGridMap<uint32_t>& g, uint32_t x, uint32_t y)
{
    std::vector<uint32_t> out;
    uint32_t id = 0;
    for (bool more = g.FindFirst(x, y, id); more; more = g.FindNext(id)) out.push_back(id);
    return out;
}

TEST(GridMap, CellWalkInIdOrderWithoutDuplicates) {
    Record a{30}, b{10}, c{20};
    CAVLGridMap<Record*> g;
    EXPECT_TRUE(g.Add(5, 7, &a));
    EXPECT_TRUE(g.Add(5, 7, &b));
    EXPECT_TRUE(g.Add(5, 7, &c));
    EXPECT_TRUE(g.Add(5, 7, &a));  // once per cell
    EXPECT_TRUE(g.Add(6, 7, &a));
    // Adding a duplicate also returns true, so only the count shows it was not filed twice: three
    // in cell (5, 7) and one in (6, 7).
    EXPECT_EQ(g.GetCount(), 4);

    Record* r = nullptr;
    ASSERT_TRUE(g.FindFirst(5, 7, r));
    EXPECT_EQ(r, &b);
    ASSERT_TRUE(g.FindNext(r));
    EXPECT_EQ(r, &c);
    ASSERT_TRUE(g.FindNext(r));
    EXPECT_EQ(r, &a);
    EXPECT_FALSE(g.FindNext(r));
    EXPECT_FALSE(g.FindNext(r));  // no walk runs any more
    EXPECT_FALSE(g.FindFirst(4, 7, r));
    EXPECT_FALSE(g.FindFirst(5, 8, r));
}

TEST(GridMap, BoundsAndClear) {
    CAVLGridMap<uint32_t> g;
    // An empty map has its minimum above its maximum, so the first Add here replaces both. The
    // second object has a smaller x and a larger y, and so moves one end of each range.
    EXPECT_EQ(g.GetMinXCell(), 1000000u);
    EXPECT_EQ(g.GetMaxXCell(), 0u);
    EXPECT_EQ(g.GetMinYCell(), 10000000u);
    EXPECT_EQ(g.GetMaxYCell(), 0u);
    g.Add(50000, 620000, 1u);
    g.Add(49990, 620010, 2u);
    EXPECT_EQ(g.GetMinXCell(), 49990u);
    EXPECT_EQ(g.GetMaxXCell(), 50000u);
    EXPECT_EQ(g.GetMinYCell(), 620000u);
    EXPECT_EQ(g.GetMaxYCell(), 620010u);

    uint32_t id = 0;
    ASSERT_TRUE(g.FindFirst(50000, 620000, id));
    CGridWalk<uint32_t> own;
    ASSERT_TRUE(g.FindFirst(49990, 620010, id, own));
    g.Clear();  // ends both walks; the bounds stay
    // The plain walk had handed out 1 in this cell, so had it survived the Clear, it would now
    // step on to 5.
    g.Add(50000, 620000, 5u);
    EXPECT_FALSE(g.FindNext(id));
    EXPECT_FALSE(g.FindNext(id, own));
    EXPECT_EQ(g.GetMinXCell(), 49990u);
    EXPECT_EQ(WalkCell(g, 50000, 620000), (std::vector<uint32_t>{5}));
    EXPECT_TRUE(WalkCell(g, 49990, 620010).empty());

    // A walk belongs to its map: another map does not step it.
    CAVLGridMap<uint32_t> other;
    // The other map has 6 and 7 in the same cell. After g's walk has handed out 5, a step that
    // ignored which map the walk belongs to would find 6.
    other.Add(50000, 620000, 6u);
    other.Add(50000, 620000, 7u);
    ASSERT_TRUE(g.FindFirst(50000, 620000, id, own));
    EXPECT_FALSE(other.FindNext(id, own));
}

TEST(GridMap, InterleavedWalksOfOneCellDoNotDisturbEachOther) {
    CAVLGridMap<uint32_t> g;
    for (uint32_t id = 1; id <= 6; ++id) g.Add(3, 4, id * 10);
    g.Add(3, 5, 99u);
    CGridWalk<uint32_t> kernel, drawing;
    std::vector<uint32_t> a, b;
    uint32_t id = 0;
    ASSERT_TRUE(g.FindFirst(3, 4, id, kernel));
    a.push_back(id);
    ASSERT_TRUE(g.FindFirst(3, 4, id, drawing));
    b.push_back(id);
    // A third walk of another cell on the thread's own cursor in between.
    EXPECT_EQ(WalkCell(g, 3, 5), (std::vector<uint32_t>{99}));
    // The first walk steps on each turn and the second on odd turns, so the first runs out while
    // the second is midway. Both write to the same id, so a walk must keep its own position and
    // not read it from the caller's variable.
    for (int i = 0; i < 10; ++i) {
        if (g.FindNext(id, kernel)) a.push_back(id);
        if (i % 2 && g.FindNext(id, drawing)) b.push_back(id);
    }
    while (g.FindNext(id, drawing)) b.push_back(id);
    const std::vector<uint32_t> want{10, 20, 30, 40, 50, 60};
    EXPECT_EQ(a, want);
    EXPECT_EQ(b, want);
    EXPECT_FALSE(kernel.IsRunning());
}

TEST(GridMap, InsertionsDuringAWalk) {
    // Objects filed in the walked cell behind the walk are not visited, the
    // ones ahead of it are, and nothing is visited twice.
    CAVLGridMap<uint32_t> g;
    for (uint32_t id : {10u, 20u, 30u, 40u}) g.Add(1, 1, id);
    CGridWalk<uint32_t> walk;
    std::vector<uint32_t> got;
    uint32_t id = 0;
    ASSERT_TRUE(g.FindFirst(1, 1, id, walk));
    got.push_back(id);
    ASSERT_TRUE(g.FindNext(id, walk));
    got.push_back(id);  // 20
    // The walk stands on 20: 5 and 15 fall behind it, 20 is a duplicate, and 25 and 50 lie ahead.
    // In the other cell, 21 would come next if cells were mixed up.
    for (uint32_t add : {5u, 15u, 20u, 25u, 50u}) g.Add(1, 1, add);
    g.Add(2, 1, 21u);  // another cell
    while (g.FindNext(id, walk)) {
        got.push_back(id);
        // Filed while the walk stands on 30, 35 must be the very next step, so the walk cannot
        // have fixed its successor in advance.
        if (id == 30) g.Add(1, 1, 35u);
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{10, 20, 25, 30, 35, 40, 50}));
    EXPECT_EQ(WalkCell(g, 1, 1), (std::vector<uint32_t>{5, 10, 15, 20, 25, 30, 35, 40, 50}));
}

TEST(GridMap, ManyWalksAmongInsertionsSeeWhatTheLockWouldShow) {
    // Several walks at once over cells of hundreds of objects, stepped in
    // turn while objects are filed ahead of, behind and between them: each
    // step hands out the smallest key above the one the walk handed out
    // last, as the cell holds it at that moment; a Clear ends every walk.
    std::mt19937 rng(99);
    CAVLGridMap<uint32_t> g;
    std::map<std::pair<uint32_t, uint32_t>, std::set<uint32_t>> model;
    struct Open {
        CGridWalk<uint32_t> walk;
        std::pair<uint32_t, uint32_t> cell;
        uint32_t last = 0;
        bool running = false;
    };
    // Each entry pairs a real walk with what the model expects of it: its cell, the last id handed
    // out and whether it should still run.
    std::vector<Open> walks(6);
    for (int step = 0; step < 30000; ++step) {
        const uint32_t op = rng() % 1000;
        const std::pair<uint32_t, uint32_t> cell{rng() % 3, 7};
        if (op < 450) {
            const uint32_t id = rng() % 400;
            g.Add(cell.first, cell.second, id);
            model[cell].insert(id);
        } else if (op < 470) {
            Open& w = walks[rng() % walks.size()];
            uint32_t id = 0;
            const auto& want = model[cell];
            // The chosen walk may still be running in another cell; FindFirst must then restart it
            // here. An empty cell gives false and leaves it not running.
            w.running = g.FindFirst(cell.first, cell.second, id, w.walk);
            ASSERT_EQ(w.running, !want.empty());
            if (w.running) {
                ASSERT_EQ(id, *want.begin());
            }
            w.cell = cell;
            w.last = id;
        } else if (op < 999) {
            Open& w = walks[rng() % walks.size()];
            uint32_t id = 0;
            const bool more = g.FindNext(id, w.walk);
            // Covers walks not yet opened, run to their end or ended by a Clear. A step must
            // report false for each, even if the cell has since received new objects.
            if (!w.running) {
                ASSERT_FALSE(more);
                continue;
            }
            const auto& cellModel = model[w.cell];
            // The bound is looked up in the cell's present content, so an id filed since the last
            // step counts if it is above last. With last at 20 and 25 just added before 30, the
            // step must give 25.
            const auto next = cellModel.upper_bound(w.last);
            ASSERT_EQ(more, next != cellModel.end()) << step;
            if (more) {
                ASSERT_EQ(id, *next) << step;
            }
            w.running = more;
            w.last = id;
            ASSERT_EQ(w.walk.IsRunning(), more);
        } else {
            g.Clear();
            model.clear();
            for (Open& w : walks) w.running = false;
        }
    }
}

TEST(GridMap, ThreadCursorsOfManyMapsStayApart) {
    // Plain walks of a hundred maps left open at once on one thread: each
    // map still steps its own walk, and a finished walk's cursor is reused.
    std::vector<std::unique_ptr<CAVLGridMap<uint32_t>>> maps;
    for (uint32_t m = 0; m < 100; ++m) {
        maps.push_back(std::make_unique<CAVLGridMap<uint32_t>>());
        // The ids carry the map's number, so a step on the wrong map's walk shows: map 42 holds
        // 421 to 423, and its second step must give 422.
        for (uint32_t id = 1; id <= 3; ++id) maps.back()->Add(1, 1, m * 10 + id);
    }
    uint32_t id = 0;
    for (uint32_t m = 0; m < 100; ++m) {
        ASSERT_TRUE(maps[m]->FindFirst(1, 1, id));
        EXPECT_EQ(id, m * 10 + 1);
    }
    // The most recent maps keep their walks.
    for (uint32_t m = 40; m < 100; ++m) {
        ASSERT_TRUE(maps[m]->FindNext(id));
        EXPECT_EQ(id, m * 10 + 2);
    }
    // A map made after another one went away does not step a stale walk.
    maps[99].reset();
    maps[99] = std::make_unique<CAVLGridMap<uint32_t>>();
    maps[99]->Add(1, 1, 5u);
    EXPECT_FALSE(maps[99]->FindNext(id));
    EXPECT_EQ(WalkCell(*maps[99], 1, 1), (std::vector<uint32_t>{5}));
}

TEST(GridMap, RandomRunMatchesModel) {
    std::mt19937 rng(4242);
    CAVLGridMap<uint32_t> g;
    std::map<std::pair<uint32_t, uint32_t>, std::set<uint32_t>> model;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t op = rng() % 100;
        // Cells include values above 0x7fffffff: they are plain unsigned keys.
        const uint32_t x = rng() % 8 + (rng() % 10 == 0 ? 0x80000000u : 0);
        // With the high-bit variant, x has 16 possible values and y has 8, giving 128 cells. With
        // only 50 ids, repeated adds to the same cell are frequent.
        const uint32_t y = rng() % 8;
        if (op < 70) {
            const uint32_t id = rng() % 50;
            g.Add(x, y, id);
            model[{x, y}].insert(id);
        } else if (op < 99) {
            const auto it = model.find({x, y});
            const std::vector<uint32_t> want =
                it == model.end() ? std::vector<uint32_t>{} : std::vector<uint32_t>(it->second.begin(), it->second.end());
            // The set yields sorted ids without repeats, so this one comparison checks the
            // content, the order and the absence of duplicates. A cell missing from the model must
            // walk as empty.
            ASSERT_EQ(WalkCell(g, x, y), want) << step;
        } else {
            g.Clear();
            model.clear();
        }
    }
}

}  // namespace
