// The import and the master store's thread: the import waits while the
// store's queue is full and goes on when the store catches up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Exchange/MasterImport.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "tests/Config_Stuff/ConfigTestKit.h"
#include "tests/Exchange/ExchangeTestKit.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;
using namespace exchange;
using exchangekit::WriteText;

namespace {
// What holds the disk back; it outlives the store the import frees.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void Open() {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [this] { return open; });
    }
};

// A job store on a disk that stalls until the test opens the gate.
class StalledStore : public CJobPersistenceEngine {
public:
    StalledStore(const fs::path& folder, std::string& name, Gate& gate)
        : CJobPersistenceEngine(folder, name, nullptr), gate_(gate) {}

protected:
    bool SaveRecord(CJobPersistObject* record) override {
        gate_.Wait();
        return CJobPersistenceEngine::SaveRecord(record);
    }

private:
    Gate& gate_;
};
}  // namespace

TEST(MasterImportThreads, ImportWaitsWhileTheStoreQueueIsFull) {
    testsupport::TempDir root, source;
    CConfigParams configParams(root.Path(), configkit::Options(nullptr));
    CConfigParams* config = &configParams;
    constexpr int32_t kLimit = 5;
    constexpr int kLines = 40;
    Gate gate;
    // Read only on the import's thread, while the import holds the store.
    std::atomic<StalledStore*> store{nullptr};
    std::atomic<int32_t> longestQueue{0};
    std::atomic<uint32_t> waitingCalls{0};
    std::atomic<uint32_t> lastDone{0};
    SMasterImportOptions o;
    o.QueueLimit = kLimit;
    o.MakeStore = [&](const fs::path& folder, std::string& name) {
        auto s = std::make_unique<StalledStore>(folder, name, gate);
        store = s.get();
        return s;
    };
    o.OnProgress = [&](uint32_t done, uint32_t) {
        if (StalledStore* s = store.load()) {
            const int32_t q = s->GetQueueLength();
            if (q > longestQueue) longestQueue = q;
            // The same count again while the queue is full: the import is waiting.
            if (done == lastDone && q > kLimit) ++waitingCalls;
            lastDone = done;
        }
    };
    std::string text = "SPRAYMAP,UTM55\n";
    for (int i = 0; i < kLines; ++i) text += "PRUNLINE,1,2,3," + std::to_string(i) + "\n";
    const fs::path src = WriteText(source / "many.src", text);
    SMasterImportResult result;
    std::thread importer([&] { result = ImportToMaster(*config, root.Path(), eik_RUNLINE, 1, src, o); });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitingCalls < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(waitingCalls.load(), 3u) << "the import went on past a full queue";
    EXPECT_LE(lastDone.load(), static_cast<uint32_t>(kLimit + 1));
    gate.Open();
    importer.join();

    ASSERT_TRUE(result.Ok) << result.Reason;
    EXPECT_LE(longestQueue.load(), kLimit + 1);
    EXPECT_EQ(configkit::QueryText(result.MasterFile, "SELECT count(*) FROM ParRunLineData"), std::to_string(kLines));
}

