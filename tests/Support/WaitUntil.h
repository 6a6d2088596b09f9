#pragma once
// Polls `pred` until it holds or `limit` runs out (then its last answer):
// a test waits for the event it checks, with the limit only for a failure.
//
//   ASSERT_TRUE(testsupport::WaitUntil([&] { return link->IsInitialised(); }));
#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

inline bool WaitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

}  // namespace testsupport
