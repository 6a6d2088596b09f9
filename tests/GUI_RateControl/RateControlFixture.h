#pragma once
// The bin setup page over a real configuration database and job file: a
// variable-rate controller rig and the job's bin and product records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "GUI_2/RateControl/BinSetupForm.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace ratetest {

struct BinFixture : setuptest::SetupFixture {
    explicit BinFixture(int32_t controlType = ect_VRC_8000, bool realApp = false)
        : setuptest::SetupFixture([&] {
              auto o = setuptest::Rig(controlType);
              o.RealApp = realApp;
              return o;
          }()) {}

    // The rig's bin record of its controller model.
    template <class F>
    void OnBin(int n, F f) {
        CRigParams* rig = f_rig();
        if (rig->ControlType.load() == ect_VRC_8000) f(*rig->VRC8000Params.GetBin(n));
        else f(*rig->VRC8500Params.GetBin(n));
    }
    CRigParams* f_rig() { return f.Rig(); }
    void SetDriveType(int n, int type) {
        f.Rig()->VRC8000Params.GetBin(n)->DriveType = int8_t(type);
        f.Rig()->VRC8500Params.GetBin(n)->DriveType = int8_t(type);
    }

    // A bin record of the open job, queued and in the job's tree.
    CBinData* AddJobBin(uint32_t id, int bin, double rate = 30.0) {
        auto r = std::make_unique<CBinData>(id);
        r->BinNum = bin;
        r->TargetRate = rate;
        f.JobStore.Save(r.get());
        CBinData* kept = r.get();
        EXPECT_TRUE(f.Job.BinRecords.TryInsert(id, 0, r.release()));
        return kept;
    }
    CBinProdData* AddJobProduct(uint32_t id, int bin, const std::string& name) {
        auto r = std::make_unique<CBinProdData>(id);
        r->BinNum = bin;
        r->BinDataId = 1;
        r->Name = name;
        f.JobStore.Save(r.get());
        CBinProdData* kept = r.get();
        EXPECT_TRUE(f.Job.BinProdRecords.TryInsert(id, 0, r.release()));
        return kept;
    }
    // Bins 1-4 with a product each, as a new job has them.
    void SeedJob() {
        const char* names[4] = {"WHEAT", "SUPER", "UREA", "AGRICH"};
        for (int n = 1; n <= 4; ++n) {
            Config().AddProduct(names[n - 1]);
            AddJobBin(uint32_t(n), n);
            AddJobProduct(uint32_t(n), n, names[n - 1]);
        }
    }

    std::unique_ptr<TBinSetupForm> Open(int bin) { return CreateSetupPage<TBinSetupForm>(bin, nullptr, Env()); }
    // The page closed as EXIT closes it.
    static void Leave(std::unique_ptr<TBinSetupForm>& page) {
        page->ExitButtonClick();
        page->FinishSetupPage();
        page.reset();
    }
    int64_t ConfigInt(const std::string& sql) {
        return Config().Db->QueryInt64(DBSql{sql, {}}).value_or(-1);
    }
};

// Presses a row's button (as ENTER on the current row does).
using setuptest::Press;
// One step up of the number row being changed.
inline void StepUp(TUIBaseForm& page) {
    page.UpButtonPressed();
    page.UpButtonReleased(true);
}

// A rig's setup page over the fixture's configuration.
template <class Page>
std::unique_ptr<Page> OpenRigPage(setuptest::SetupFixture& s) {
    return CreateSetupPage<Page>(nullptr, s.Env(), s.f.Rig());
}
// The rig as the configuration database holds it.
inline std::unique_ptr<CRigParams> StoredRig(setuptest::SetupFixture& s) {
    auto stored = std::make_unique<CRigParams>(s.f.Rig()->Id);
    stored->LoadAll(s.Config().Db);
    return stored;
}

}  // namespace ratetest
