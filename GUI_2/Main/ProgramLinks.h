#pragma once
// What the program's kernel is built over: the link factory (receiver link or
// the replay of a recorded file, and the rig's controller link) and the
// links' transmit clock. Made at start-up after the configuration, before the
// run screen; outlives the application object and so every link it made.
//
//   CProgramLinks links(*ConfigParams, *WorkCollection, AlarmRegistry(), dataRoot);
//   env.AppFactory = links.AppFactory(*ConfigParams, *WorkCollection, *JobCollection, CurrentJobPersistenceEngine);
#include <filesystem>
#include <functional>
#include <memory>

#include "API/Config_Stuff/GPSParams.h"
#include "API/External/DispatchTimer.h"
#include "API/Kernel/KernelLinks.h"

class CAgrivueApp;
class CAlarmRegistry;
class CConfigParams;
class CJobCollection;
class CJobStoreHolder;
class CWorkCollection;

class CProgramLinks {
public:
    CProgramLinks(CConfigParams& config, CWorkCollection& work, CAlarmRegistry* alarms,
                  std::filesystem::path dataRoot);
    ~CProgramLinks();
    CProgramLinks(const CProgramLinks&) = delete;
    CProgramLinks& operator=(const CProgramLinks&) = delete;

    CKernelLinkFactory& Factory() { return *factory_; }
    CDispatchTimer& DispatchTimer() { return timer_; }

    // Makes the application object over these links; its kernel reads the
    // command-line flags when the application object is made.
    std::function<std::unique_ptr<CAgrivueApp>()> AppFactory(CJobCollection& job, CJobStoreHolder* store);

private:
    TGpsLinkSetup GpsSetup();
    TGpsReplaySetup ReplaySetup();

    CConfigParams& config_;
    CWorkCollection& work_;
    CAlarmRegistry* alarms_;
    std::filesystem::path dataRoot_;
    // The receiver's settings while no job has set a rig: used, never stored.
    CGPSParams noRigGps_{0};
    CDispatchTimer timer_;
    std::unique_ptr<CKernelLinkFactory> factory_;
};
