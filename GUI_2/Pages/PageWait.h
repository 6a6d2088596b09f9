#pragma once
// Waits for another thread (the job store's queue, the kernel, a link's
// reply): polls with a real sleep under a real-time bound. The pages' fixed
// pauses use ScreenClock().Sleep instead; on the manual clock that returns
// at once and would spin here.
//
//   if (!pages::WaitUntil([&] { return link.IsReady(); }, std::chrono::seconds(2))) ...
//   pages::WaitForStoreQueue(*env.Store);    // then Commit
#include <chrono>
#include <functional>

class CJobStoreHolder;

namespace pages {

// How long a page waits for the job store to write its queue.
inline constexpr std::chrono::seconds kStoreQueueBound{30};

// True as soon as `done` answers true; false once `bound` has passed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound,
               std::chrono::milliseconds poll = std::chrono::milliseconds(20));

// Until the store's queue is empty (a closed store has none), then commits.
// False with one log line when the bound passed first (nothing committed).
bool WaitForStoreQueue(CJobStoreHolder& store, std::chrono::milliseconds bound = kStoreQueueBound);

}  // namespace pages
