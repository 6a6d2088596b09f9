#pragma once
// The job pages on an open job: a new job file loaded through a running job
// store (testsupport::KernelFixture), a real configuration database with a
// rig of the wanted type made current and named in the job's header, the
// screen clock on a manual clock, and the page environment.
//
//   jobtest::OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
//   auto page = CreateSetupPage<TTankSetupForm>(nullptr, f.env, 1);
//   ...
//   EXPECT_EQ(f.Rows("BinData2"), 2);          // the store's queue written first
#include <bit>
#include <cstdint>
#include <memory>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Platform/Screen.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "tests/GUI_Jobs/JobPagesFixture.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/SqlQuery.h"

namespace jobtest {

class OpenJobFixture {
public:
    explicit OpenJobFixture(int32_t controlType = ect_SCREEN, int w = 800, int h = 600) {
        SetScreenSize(w, h);
        SetScreenClock(&clock);
        config = std::make_unique<CConfigParams>(f.Dir.Path());
        rig = AddRig("TEST RIG", controlType);
        config->CurrentRig = rig;
        CJobData& header = f.Job.JobHeader;
        header.Name = "NORTH_RIVER_SPRAYING_1";
        header.RigName = "TEST RIG";
        env.Config = config.get();
        env.Work = &f.Work;
        env.Job = &f.Job;
        env.Store = &f.JobStore;
    }
    ~OpenJobFixture() {
        SetScreenClock(nullptr);
        ClearScreenSize();
    }

    CRigParams* AddRig(const std::string& name, int32_t controlType) {
        config->AddRig(name);
        CRigParams* r = config->GetRigByName(name);
        r->ControlType = controlType;
        return r;
    }
    void UseUSUnits() { config->Globals->DisplayUnits = 1; }
    void SetApplicationOn(bool on) {
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        f.Work.ApplicationOn = on ? 1 : 0;
    }
    // Rows of a job table once the store has written its queue.
    int64_t Rows(const std::string& table) {
        f.FlushStore();
        return f.QueryInt("SELECT COUNT(*) FROM " + table);
    }
    int64_t Int(const std::string& sql) {
        f.FlushStore();
        return f.QueryInt(sql);
    }
    // The open job's store replaced by one on the same file that commits
    // only when told: what a page leaves uncommitted stays invisible to
    // Committed, as a power cut would lose it.
    void CommitOnlyWhenTold() {
        std::string name = f.JobFile().filename().string();
        auto engine = testsupport::StartJobStore(f.JobFile().parent_path(), name, nullptr, &f.Job);
        engine->SetCommitIntervalMs(int64_t{1} << 40);
        f.JobStore.Install(std::move(engine));
    }
    // One integer from the job file as it stands, without flushing the store.
    int64_t Committed(const std::string& sql) const { return testsupport::QueryInt(f.JobFile(), sql); }

    testsupport::KernelFixture f;
    // An application object without a kernel: every pod command does
    // nothing, the job edit runs at once.
    CAgrivueApp idleApp{f.Context(), [] { return std::unique_ptr<CKernel>(); }};
    platform::ManualClock manual;
    TScreenClock clock{manual};
    std::unique_ptr<CConfigParams> config;
    CRigParams* rig = nullptr;
    pages::SPageEnv env;
};

// A double's bits: exact comparison that also tells -0 from 0.
inline uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// A number row's change begun and committed without a step.
inline void CommitUnchanged(TUIBaseForm& page, int row) {
    page.MenuItemClick(row);
    page.MenuItemButtonClick(row);
    page.EnterButtonClick();
}

// `typed` entered in a number row (in its units) and committed.
inline void CommitTyped(TUIBaseForm& page, int row, double typed) {
    page.MenuItemClick(row);
    page.MenuItemButtonClick(row);
    *page.MenuItems[size_t(row - 1)]->BoundDoublePtr() = typed;
    page.EnterButtonClick();
}

}  // namespace jobtest
