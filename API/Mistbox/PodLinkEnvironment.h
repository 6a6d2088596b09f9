#pragma once
// The pod link's view of the program: the work state's terminal-controller
// and application-on flags, the "-s" flag, the screen brightness option and
// the current rig with the pod record of its controller type. The kernel
// hands the link this adapter over the real objects; tests may build it over
// their own rig and work state.
//
//   CRigPodEnvironment env(&WorkCollection, ConfigParams);
//   CKV_D70Interface link(env, Timers->DispatchTimer);
#include <cstdint>
#include <functional>
#include <string>

#include "API/Mistbox/KV_D70Interface.h"

class CConfigParams;
class CRigParams;
class CWorkCollection;

// The current rig as the pod link sees it: the pod record of the rig's type
// (6106 for types 2 and 12; 6107, 6110, 6107H or 6109H for types 3 to 6)
// gives the port, the 6106 record the settings sent to the pod.
TPodRigSettings PodRigSettingsFrom(const CRigParams& rig);
// Writes CommsPort of the rig's pod record of its type; false (nothing
// written) for a type that is not a pod.
bool SetPodRecordCommsPort(CRigParams& rig, const std::string& port);

class CRigPodEnvironment : public IPodLinkEnvironment {
public:
    using TCurrentRig = std::function<CRigParams*()>;
    using TFlag = std::function<bool()>;
    using TValue = std::function<int32_t()>;

    // Over the configuration object: its current rig, SimulatePod and the
    // global option ScreenBrightness. Either pointer may be null.
    CRigPodEnvironment(CWorkCollection* work, CConfigParams* config);
    // Over explicit sources; an empty function reads as no rig, false or 10.
    CRigPodEnvironment(CWorkCollection* work, TCurrentRig currentRig, TFlag simulatePod, TValue screenBrightness);

    bool IsRQ9000Present() override;
    bool IsApplicationOn() override;
    bool SimulatePod() override;
    int32_t ScreenBrightness() override;
    bool GetRig(TPodRigSettings& out) override;
    void SetPodCommsPort(const std::string& port) override;

private:
    CWorkCollection* m_Work;
    TCurrentRig m_CurrentRig;
    TFlag m_SimulatePod;
    TValue m_ScreenBrightness;
};
