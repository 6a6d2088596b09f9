#pragma once
// What the two spray-controller links (7300 and 73V1) read and write besides
// their own serial port: whether the terminal controller holds COM1, and the
// current rig's record of their controller (port, target rate, whether the
// application controls the rate). The kernel hands the links the adapter over
// the real work state and rig; tests supply their own.
//
//   CRigSprayEnvironment env(WorkCollection, [] { return ConfigParams->CurrentRig(); });
//   CInterface7300 link(env);
#include <cstdint>
#include <functional>
#include <string>

class CRigParams;
class CWorkCollection;

enum class eSprayController { Model7300, Model73V1 };

// The current rig as a spray-controller link sees it.
struct TSprayControllerSettings {
    int32_t ControlType = 0;  // the rig's controller type (7 = 7300, 8 = 73V1)
    std::string CommsPort;    // CommsPort of the rig's record of this controller
    double TargetRate = 0.0;  // TargetRate of that record
    bool ControlRate = false; // "CONTROL RATE": the link may send rates
};

class ISprayLinkEnvironment {
public:
    virtual ~ISprayLinkEnvironment() = default;
    // The work state's terminal-controller flag.
    virtual bool IsRQ9000Present() = 0;
    // The current rig's record of `model`; false when there is no current rig.
    virtual bool GetSettings(eSprayController model, TSprayControllerSettings& out) = 0;
    // Writes CommsPort of the current rig's record of `model` (nothing without a rig).
    virtual void SetCommsPort(eSprayController model, const std::string& port) = 0;
};

// The environment over the shared work state and the configuration's
// current rig. The rig function may return null (no current rig).
class CRigSprayEnvironment : public ISprayLinkEnvironment {
public:
    using TCurrentRig = std::function<CRigParams*()>;
    CRigSprayEnvironment(CWorkCollection* work, TCurrentRig currentRig);

    bool IsRQ9000Present() override;
    bool GetSettings(eSprayController model, TSprayControllerSettings& out) override;
    void SetCommsPort(eSprayController model, const std::string& port) override;

private:
    CWorkCollection* m_Work;
    TCurrentRig m_CurrentRig;
};
