/*
 * Polls a condition against the steady clock, and builds on that the wait for the job store, which
 * commits only after its queue has been seen empty.
 */
#include "GUI_2/Pages/PageWait.h"

#include <thread>

#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobPersistenceEngine.h"

namespace pages {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound, std::chrono::milliseconds poll) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // The condition is asked before the clock, so a bound of zero still asks once, and work
        // that finishes during the last sleep still counts.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(poll);
    }
}

bool WaitForStoreQueue(CJobStoreHolder& store, std::chrono::milliseconds bound) {
    if (!WaitUntil([&] { return store.GetQueueLength() == 0; }, bound)) {
        WriteToLogFile("Job store: the queue was not written within " + std::to_string(bound.count()) + " ms");
        return false;
    }
    store.Commit();
    return true;
}

}  // namespace pages
