// Loading and saving a large configuration: 20 rigs with all their device
// records, 300 products, 5,000 job-history rows and 1,000 master files.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <stdlib.h>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/SerialPortLister.h"

namespace {

// A fresh folder under the temp folder, removed at the end.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "avcfgbench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

constexpr int kRigs = 20;
constexpr int kProducts = 300;
constexpr int kHistories = 5000;
constexpr int kMasterFiles = 1000;

template <class T>
void AddMasters(TObjectList<T>& list, int first, int count) {
    for (int i = 0; i < count; ++i) {
        auto r = std::make_unique<T>(first + i);
        r->FieldId = 1 + i % 40;
        r->Name = "MASTER " + std::to_string(first + i);
        r->FileName = "MasterFiles/" + r->Name + ".csv";
        std::string text = r->Name + "=" + std::to_string(first + i);
        list.AddObject(text, std::move(r));
    }
}

// One large configuration database, built once for all benchmarks.
class LargeConfig {
public:
    LargeConfig() {
        options.PortLister = &ports;
        auto config = std::make_unique<CConfigParams>(dir.Path(), options);
        for (int i = 2; i <= kRigs; ++i) config->AddRig("RIG " + std::to_string(i));
        auto& products = config->Picklists.ProductList;
        for (int id = 5000; products.Count() < kProducts; ++id) {
            auto p = std::make_unique<CProduct>(id);
            p->Name = "PRODUCT " + std::to_string(id);
            std::string text = p->Name + "=" + std::to_string(id);
            products.AddObject(text, std::move(p));
        }
        for (int i = 1; i <= kHistories; ++i) {
            auto h = std::make_unique<CJobsHistory>(i);
            h->Name = "JOB " + std::to_string(i);
            h->FilePathName = "Jobs/JOB " + std::to_string(i) + ".AVJ";
            std::string text = h->Name + "=" + std::to_string(i);
            config->JobsHistoryList.AddObject(text, std::move(h));
        }
        const int each = kMasterFiles / 4;
        AddMasters(config->MasterBoundaryList, 1, each);
        AddMasters(config->MasterObstacleList, 1, each);
        AddMasters(config->MasterRunLineList, 1, each);
        AddMasters(config->MasterRateMapList, 1, each);
        if (!config->SaveAll()) throw std::runtime_error("could not build the large configuration");
    }
    std::unique_ptr<CConfigParams> Open() { return std::make_unique<CConfigParams>(dir.Path(), options); }

private:
    ScratchDir dir;
    ScratchDir sys;
    CCommPortLister ports{sys.Path()};
    TConfigOpenOptions options;
};

LargeConfig& Large() {
    static LargeConfig large;
    return large;
}

void Check(benchmark::State& state, const CConfigParams& c) {
    if (c.RigList.Count() != kRigs || c.JobsHistoryList.Count() != kHistories ||
        c.Picklists.ProductList.Count() != kProducts)
        state.SkipWithError("the configuration did not load whole");
}

void BM_ConfigLoadAll(benchmark::State& state) {
    auto config = Large().Open();
    for (auto _ : state) benchmark::DoNotOptimize(config->LoadAll());
    Check(state, *config);
}
BENCHMARK(BM_ConfigLoadAll)->Unit(benchmark::kMillisecond);

void BM_ConfigSaveAll(benchmark::State& state) {
    auto config = Large().Open();
    Check(state, *config);
    int n = 0;
    for (auto _ : state) {
        config->Globals->NudgeAmount = 0.01 * (++n % 10);  // something changes each time
        if (!config->SaveAll()) state.SkipWithError("SaveAll failed");
    }
}
BENCHMARK(BM_ConfigSaveAll)->Unit(benchmark::kMillisecond);

// Start-up as the program sees it: open, check, load, refresh the backup.
void BM_ConfigOpenAtStartUp(benchmark::State& state) {
    Large();
    for (auto _ : state) {
        auto config = Large().Open();
        benchmark::DoNotOptimize(config->RigList.Count());
        state.PauseTiming();
        config->Db = nullptr;  // skip the exit save: it is measured above
        config.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConfigOpenAtStartUp)->Unit(benchmark::kMillisecond);

}  // namespace
