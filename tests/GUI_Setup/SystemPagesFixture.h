#pragma once
// The system pages over real objects without a kernel: a configuration
// database in a temporary folder (with a rig made current unless asked
// otherwise), a work state, the screen clock on manual time, the screen at
// 800x600 and the log hub writing into the folder. RawLink stands in for the
// GPS link's raw-text side (a real observer list).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/SerialPortLister.h"
#include "API/External/InterfaceBase.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Clock.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Platform/Screen.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "tests/Support/Gui/MainFormFixture.h"
#include "tests/Support/TempDir.h"

namespace setuptest {

class RawLink : public CInterfaceBase {
public:
    explicit RawLink(const std::filesystem::path& dataRoot) : CInterfaceBase(77, "RAW_TEST", dataRoot) {}
    void Send(const std::string& text) { NotifyRaw(text); }
    size_t Subscribers() const {
        size_t n = 0;
        for (const auto& e : GetRawObservers()) n += e.Callback != nullptr;
        return n;
    }

protected:
    bool InternalExecute() override { return true; }
    bool InternalInit() override { return true; }
};

struct PagesFixture {
    explicit PagesFixture(bool withRig = true, int width = 800, int height = 600) {
        alarms.Enable();
        TConfigOpenOptions o;
        o.PortLister = &lister;
        config = std::make_unique<CConfigParams>(dir.Path(), o);
        if (!config->IsUsable()) throw std::runtime_error("the configuration database did not open");
        CommPortPicklist->Clear();
        CommPortPicklist->Add("COM1=0");
        CommPortPicklist->Add("COM3=1");
        CommPortPicklist->Add("COM4=2");
        if (withRig) {
            config->AddRig("TEST RIG");
            rig = config->GetRigByName("TEST RIG");
            config->CurrentRig = rig;
        }
        previousLog = GetLogFolder();
        SetLogFolder(dir.Path());
        SetScreenClock(&screenClock);
        SetScreenSize(width, height);
    }
    ~PagesFixture() {
        SetScreenClock(nullptr);
        ClearScreenSize();
        SetLogFolder(previousLog);
    }

    // One value from the configuration database, on a connection of its own.
    std::string Query(const std::string& sql) const {
        std::string out;
        config->Db->Query(DBSql{sql, {}}, [&](const DBRow& row) {
            out = row.Text(0);
            return false;
        });
        return out;
    }
    std::string LogText() const {
        std::ifstream in(dir.Path() / "AVLog.Log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int Advance(int ms) { return screenClock.Advance(std::chrono::milliseconds(ms)); }
    // The pages' environment over these objects (no store open, no kernel).
    pages::SPageEnv Env() {
        pages::SPageEnv env;
        env.Config = config.get();
        env.Work = &work;
        env.Job = &job;
        env.Store = &store;
        return env;
    }

    testsupport::TempDir dir;
    testsupport::TempDir emptySys;
    CCommPortLister lister{emptySys.Path()};
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    CJobCollection job;
    CJobStoreHolder store;
    std::unique_ptr<CConfigParams> config;
    CRigParams* rig = nullptr;
    platform::ManualClock time;
    TScreenClock screenClock{time};
    std::filesystem::path previousLog;
};

// The pages' environment over the run screen's objects and its application
// object (null: none).
inline pages::SPageEnv EnvOf(testsupport::MainFormFixture& f, CAgrivueApp* app) {
    pages::SPageEnv env;
    env.Config = f.Config.get();
    env.Work = &f.Work;
    env.Job = &f.Job;
    env.Store = &f.JobStore;
    env.App = app;
    return env;
}

}  // namespace setuptest
