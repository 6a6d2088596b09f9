/*
 * Runs the geometry containers from several threads at once and checks that nothing is lost,
 * repeated or out of order. Worker threads insert, walk or remove while others look up or write
 * alongside. They report through atomics or a vector that one thread fills, and the main thread
 * judges the totals after joining them. Some walks hold the container's own lock throughout, while
 * others lock per call or not at all, so two walks can interleave.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "API/Geometry/ApplicationMap.h"
#include "API/Geometry/AvlTree.h"
#include "API/Geometry/GenericList.h"
#include "API/Geometry/GridMap.h"
#include "API/Geometry/LList.h"

namespace {

// Turns a number into a distinct pointer value that is only compared, never dereferenced. Callers
// add 1 so that item 0 does not become a null pointer.
int* Tag(uintptr_t v) { return reinterpret_cast<int*>(v); }

TEST(ContainersThreads, TreeInsertWalkRemoveFromSeveralThreads) {
    CAvlTree<int*> tree;
    constexpr int kThreads = 4;
    constexpr uint32_t kPerThread = 400;
    std::atomic<bool> orderBroken{false};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t round = 0; round < 3; ++round) {
                // All threads share the key1 values and differ in key2, so their entries
                // interleave in the tree. Tags stay unique because i is below 100000: t = 2, i = 5
                // gives 200006.
                for (uint32_t i = 0; i < kPerThread; ++i) tree.Insert(i, t, Tag(t * 100000 + i + 1));
                // Walk the whole tree under its lock, removing this thread's
                // entries as they pass.
                std::lock_guard<std::recursive_mutex> g(tree.GetLock());
                const CAvlNode<int*>* prev = nullptr;
                for (auto* n = tree.GetFirst(); n != nullptr;) {
                    // The successor is fetched first because n may be removed below and must not
                    // be used after that.
                    auto* next = tree.GetNext(n);
                    // Keys must rise strictly: (5,1) then (5,2) passes, while (5,2) twice counts
                    // as broken.
                    if (prev != nullptr && (prev->key1 > n->key1 || (prev->key1 == n->key1 && prev->key2 >= n->key2)))
                        orderBroken = true;
                    if (n->key2 == t) {
                        tree.Remove(n->key1, n->key2);
                    } else {
                        // Only entries that stay in the tree become prev, so it never points at a
                        // removed node.
                        prev = n;
                    }
                    n = next;
                }
            }
        });
    }
    // A reader that only looks things up, without the lock.
    std::thread reader([&] {
        for (int i = 0; i < 2000; ++i) {
            tree.Find(static_cast<uint32_t>(i % kPerThread), static_cast<uint32_t>(i % kThreads));
            tree.GetCount();
        }
    });
    for (auto& th : threads) th.join();
    reader.join();
    EXPECT_FALSE(orderBroken);
    // Each round's walk starts after that thread's inserts are done and removes all of them, so
    // nothing remains.
    EXPECT_EQ(tree.GetCount(), 0);
}

TEST(ContainersThreads, GridWalksOnTwoThreadsSeeTheWholeCell) {
    CAVLGridMap<uint32_t> grid;
    std::vector<uint32_t> want;
    for (uint32_t id = 1; id <= 200; ++id) {
        grid.Add(10, 20, id);
        want.push_back(id);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> badWalks{0};
    // The kernel and the map drawing walk the same cell, call by call,
    // without holding the map's lock across the walk.
    auto walker = [&] {
        for (int round = 0; round < 40; ++round) {
            std::vector<uint32_t> got;
            uint32_t id = 0;
            // FindNext is given no cell, so each thread's walk must keep its own place even while
            // the other thread walks too.
            for (bool more = grid.FindFirst(10, 20, id); more; more = grid.FindNext(id)) got.push_back(id);
            if (got != want) ++badWalks;
        }
    };
    std::thread writer([&] {
        // The second coordinate runs from 21 to 23, so the writer changes the map but never the
        // walked cell (10, 20).
        uint32_t id = 1;
        while (!stop) grid.Add(id % 50, 21 + id % 3, id), ++id;
    });
    std::thread a(walker), b(walker);
    a.join();
    b.join();
    // Set only after both walkers finish, so writing can go on during their walks, and before the
    // join, which would otherwise never return.
    stop = true;
    writer.join();
    EXPECT_EQ(badWalks, 0);
}

TEST(ContainersThreads, ListAsQueueBetweenThreads) {
    CLList<int*> queue;
    constexpr int kItems = 3000;
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i) queue.Add(i, Tag(static_cast<uintptr_t>(i) + 1));
    });
    std::vector<uintptr_t> taken;
    std::thread consumer([&] {
        while (static_cast<int>(taken.size()) < kItems) {
            // Held from GetHead through Remove so that the head cannot change between the two
            // calls.
            std::lock_guard<std::recursive_mutex> g(queue.GetLock());
            auto* head = queue.GetHead();
            // On an empty queue the guard is released before the next try, which lets the producer
            // in.
            if (head == nullptr) continue;
            taken.push_back(reinterpret_cast<uintptr_t>(queue.Remove(head->key)));
        }
    });
    std::thread peeker([&] {
        for (int i = 0; i < 2000; ++i) {
            queue.Find(i);
            queue.BelongsAtTail(i);
            queue.GetCount();
        }
    });
    producer.join();
    consumer.join();
    peeker.join();
    ASSERT_EQ(taken.size(), static_cast<size_t>(kItems));
    // Items must come out in the order they were added, so position i holds tag i + 1.
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(taken[static_cast<size_t>(i)], static_cast<uintptr_t>(i) + 1);
    EXPECT_EQ(queue.GetCount(), 0);
}

TEST(ContainersThreads, GenericListConcurrentAdds) {
    CGenericList<int*> list;
    constexpr int kThreads = 4, kEach = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                list.Add(Tag(static_cast<uintptr_t>(t * kEach + i + 1)));
                // Index i exists by now, since this thread alone has added i + 1 items.
                list.GetAt(i);
                list.GetCount();
            }
        });
    for (auto& th : threads) th.join();
    ASSERT_EQ(list.GetCount(), kThreads * kEach);
    // Tags run from 1 to 4000 without repeats, so an overwritten or doubled slot makes the set
    // smaller than the list.
    std::set<int*> seen;
    for (int i = 0; i < list.GetCount(); ++i) seen.insert(list.GetAt(i));
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(seen.count(nullptr), 0u);
}

TEST(ContainersThreads, RateMapWalksOnTwoThreads) {
    // The owner's lock is taken per call, as the work state does; the walks
    // of the two threads still run side by side.
    CApplicationMap map;
    std::mutex owner;
    constexpr int kPolygons = 60;
    for (int i = 0; i < kPolygons; ++i) {
        auto* p = new CPolygon(i + 1);
        p->Value = 10 + i;
        p->Layer = 1;
        p->AppendVertex(CPoint(0, 0));
        p->AppendVertex(CPoint(1, 0));
        p->AppendVertex(CPoint(1, 1));
        ASSERT_TRUE(map.AddPolygon(0, p));
    }
    map.BuildLegend();
    std::atomic<int> bad{0};
    auto walker = [&] {
        for (int round = 0; round < 20; ++round) {
            std::vector<int32_t> ids;
            CPolygon out;
            bool more;
            {
                // The inner block frees the mutex before the loop locks it again; std::mutex is
                // not recursive.
                std::lock_guard<std::mutex> g(owner);
                more = map.GetFirstPolygon(1, out);
            }
            while (more) {
                ids.push_back(out.Id);
                std::lock_guard<std::mutex> g(owner);
                more = map.GetNextPolygon(1, out);
            }
            // A full walk yields ids 1 to 60 in the order the polygons were added.
            if (ids.size() != kPolygons) ++bad;
            for (size_t i = 0; i < ids.size(); ++i)
                if (ids[i] != static_cast<int32_t>(i) + 1) ++bad;
        }
    };
    std::thread a(walker), b(walker);
    a.join();
    b.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
