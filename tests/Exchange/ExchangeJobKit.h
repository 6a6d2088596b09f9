#pragma once
// Job files for the exchange tests, made through the real job store, and a
// fixed local time zone so dates and times are known.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "API/JobPersist/JobPersistenceEngine.h"

namespace exchangekit {

using Records = std::vector<std::unique_ptr<CJobPersistObject>>;

template <class R>
R& Add(Records& records, std::unique_ptr<R> r) {
    R& ref = *r;
    records.push_back(std::move(r));
    return ref;
}

// Sets TZ for the object's life (POSIX form, so no zone files are needed).
class LocalZone {
public:
    explicit LocalZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~LocalZone() {
        if (hadOld_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::string old_;
    bool hadOld_ = false;
};

// Seconds since 1970 of a local date and time.
inline int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t));
}

// Saves the records into a new job file in `folder` through a job store
// (no header row unless the records hold one) and stops it. The file's path.
inline std::filesystem::path MakeJobFile(const std::filesystem::path& folder, const Records& records,
                                         std::string name = {}) {
    CJobCollection jobs;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    engine.WriteJobHeader = 0;
    engine.Start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!engine.IsInitialised() && !engine.HasFailed() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!engine.IsInitialised()) throw std::runtime_error("job store did not start: " + engine.GetErrorText());
    for (const auto& r : records)
        if (!engine.Save(r.get())) throw std::runtime_error("job store refused a record");
    while (engine.GetQueueLength() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine.Stop();
    if (engine.GetHealth().WriteFailures != 0) throw std::runtime_error(engine.GetHealth().LastFailure);
    return engine.GetFilePath();
}

// A job that had a fix: its zone (55) is set.
inline std::unique_ptr<CJobData> Header(const std::string& farm, const std::string& field, const std::string& activity,
                                        int64_t startTime) {
    auto h = std::make_unique<CJobData>(1);
    h->Zone = 55;
    h->ResI1 = 1;
    h->Name = farm + " " + field;
    h->FarmName = farm;
    h->FieldName = field;
    h->ActivityName = activity;
    h->StartTime = static_cast<uint32_t>(startTime);
    return h;
}

}  // namespace exchangekit
