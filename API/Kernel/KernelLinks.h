#pragma once
// The links as the kernel sees them. The kernel owns one GPS source (the
// receiver link or the replay of a recorded file) and at most one
// controller link; it reads the GPS position through IGpsPositionSource and
// drives the ports through the two small control interfaces below, so tests
// hand it fake links they feed by hand.
//
//   CKernelLinkFactory factory(gpsSetup, replaySetup);   // the program's
//   CKernel kernel(context, factory);
//   ...
//   factory.SetControllerSetup(setup);   // the controller links' environments
//   // Reconfigure asks the factory for the link of the rig's controller type:
//   SControllerLink c = factory.CreateControllerLink(ect_7300);
//   // c.Link, c.Port, c.Mask, c.Spray7300 filled; not subscribed, not started
//
// A packet a link hands over is copied into a packet of its kind's class
// (CopyKernelPacket); a packet whose class does not match its kind is
// refused.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "API/External/InterfaceBase.h"
#include "API/GPS_Interface/GPSInterface.h"
#include "API/GPS_Interface/GPSSimulatorFileInput.h"
#include "API/Kernel/KernelContext.h"
#include "API/Platform/PortMap.h"

class CAlarmRegistry;
class CDispatchTimer;
class CInterface7300;
class CInterface73V1;
class CKV_D70Interface;
class CRigParams;
class CRigPodEnvironment;
class CRigSprayEnvironment;
class CVRC8500Interface;
class CVRCInterface;
class CVRCWorkEnvironment;
class CWorkCollection;

// What the kernel does to the receiver link besides running its thread.
class IGpsLinkControl {
public:
    virtual ~IGpsLinkControl() = default;
    virtual void SetCommPort(const std::string& port) = 0;
    virtual void SetBaudRateIndex(int32_t index) = 0;
    virtual void ResetLink() = 0;
    virtual bool IsPortOpen() = 0;
    virtual void RefreshAutoSteerParams() = 0;
    // The receiver talks but its GGAs are refused (lately, within
    // `withinUs`); `why` says for what.
    virtual bool RefusesEveryGga(int64_t withinUs, std::string& why) = 0;
};

// The same for a controller link (every controller class has these three).
class IControllerPort {
public:
    virtual ~IControllerPort() = default;
    virtual void SetCommPort(const std::string& port) = 0;
    virtual void RestartLink() = 0;
    virtual bool IsPortOpen() = 0;
};

template <class L>
class CGpsLinkControlOf final : public IGpsLinkControl {
public:
    explicit CGpsLinkControlOf(L& link) : link_(link) {}
    void SetCommPort(const std::string& port) override { link_.SetCommPort(port); }
    void SetBaudRateIndex(int32_t index) override { link_.SetBaudRateIndex(index); }
    void ResetLink() override { link_.ResetLink(); }
    bool IsPortOpen() override { return link_.IsPortOpen(); }
    void RefreshAutoSteerParams() override { link_.RefreshAutoSteerParams(); }
    bool RefusesEveryGga(int64_t withinUs, std::string& why) override { return link_.RefusesEveryGga(withinUs, why); }

private:
    L& link_;
};

template <class L>
class CControllerPortOf final : public IControllerPort {
public:
    explicit CControllerPortOf(L& link) : link_(link) {}
    void SetCommPort(const std::string& port) override { link_.SetCommPort(port); }
    void RestartLink() override { link_.RestartLink(); }
    bool IsPortOpen() override { return link_.IsPortOpen(); }

private:
    L& link_;
};

template <class L>
std::unique_ptr<IControllerPort> MakeControllerPort(L& link) {
    return std::make_unique<CControllerPortOf<L>>(link);
}

// The GPS source. Position and Control point into Link (Control is null for
// the replay, which has no port).
struct SGpsLink {
    std::unique_ptr<CInterfaceBase> Link;
    IGpsPositionSource* Position = nullptr;
    std::unique_ptr<IGpsLinkControl> Control;
    bool IsReplay = false;

    // A receiver link of class L (CGPS_Interface or a test's fake).
    template <class L>
    static SGpsLink Receiver(std::unique_ptr<L> link) {
        SGpsLink g;
        g.Position = link.get();
        g.Control = std::make_unique<CGpsLinkControlOf<L>>(*link);
        g.Link = std::move(link);
        return g;
    }
    // A replay of class L (GPSSimulatorFileInput or a test's fake).
    template <class L>
    static SGpsLink Replay(std::unique_ptr<L> link) {
        SGpsLink g;
        g.Position = link.get();
        g.Link = std::move(link);
        g.IsReplay = true;
        return g;
    }
};

// The controller link of the rig's type, or none. Link is shared: a call
// from the screen thread holds it while the kernel may replace it, so the
// replaced link is freed after the last such call. The typed pointers view
// Link (at most one is set; none for a test's fake link).
struct SControllerLink {
    std::shared_ptr<CInterfaceBase> Link;
    std::unique_ptr<IControllerPort> Port;
    int32_t ControlType = 0;  // eControlType it was made for
    int32_t Mask = 0;         // its subscription mask
    CKV_D70Interface* Pod = nullptr;
    CInterface7300* Spray7300 = nullptr;
    CInterface73V1* Spray73V1 = nullptr;
    CVRCInterface* Vrc8000 = nullptr;
    CVRC8500Interface* Vrc8500 = nullptr;
};

// Subscription masks of the controller links.
inline constexpr int32_t kPodLinkMask = 0x90;          // kinds 4, 7
inline constexpr int32_t k7300LinkMask = 0x10000;      // kind 16
inline constexpr int32_t k73V1LinkMask = 0x1E0000;     // kinds 17 to 20
inline constexpr int32_t kVrc8000LinkMask = 0x3880;    // kinds 7, 11, 12, 13
inline constexpr int32_t kVrc8500LinkMask = 0x3088;    // kinds 3, 7, 12, 13

// What the program's controller links are built over. The factory keeps
// the links' environments, so it outlives every link it made (and so the
// kernel).
struct SControllerLinkSetup {
    CWorkCollection* Work = nullptr;               // required
    std::function<CRigParams*()> CurrentRig;       // may give null
    std::function<bool()> SimulatePod;             // "-s"; empty: false
    std::function<int32_t()> ScreenBrightness;     // global option; empty: 10
    std::function<int32_t()> DisplayUnits;         // global option; empty: 0
    CDispatchTimer* DispatchTimer = nullptr;       // required for pod and variable-rate links
    CAlarmRegistry* Alarms = nullptr;              // null: the program-wide registry
    platform::PortMap* PortMap = nullptr;          // null: platform::DefaultPortMap()
    std::filesystem::path DataRoot;                // empty: platform::DataRoot()
    const platform::Clock* Clock = nullptr;        // null: the system clock
};

class IKernelLinkFactory {
public:
    virtual ~IKernelLinkFactory() = default;
    // The replay when flags ask for one, else the receiver link. Called once,
    // by CKernel::Initialize. Throws when the link cannot be built.
    virtual SGpsLink CreateGpsLink(const SKernelFlags& flags) = 0;
    // The link of a rig's controller type, neither subscribed nor started;
    // an empty one for types without a link (0, 1, 10, 13). Kernel thread
    // (or Start while parked). Throws when the link cannot be built.
    virtual SControllerLink CreateControllerLink(int32_t controlType) {
        (void)controlType;
        return {};
    }
};

// The program's factory: CGPS_Interface (id 1001, "GPS_Interface") or
// GPSSimulatorFileInput (id 1001, "GPS Simulator FileInput") on the
// recorded file named on the command line.
class CKernelLinkFactory : public IKernelLinkFactory {
public:
    // The setups are asked for when the link is built (the current rig's
    // records then).
    CKernelLinkFactory(std::function<TGpsLinkSetup()> gpsSetup, std::function<TGpsReplaySetup()> replaySetup);
    ~CKernelLinkFactory() override;
    SGpsLink CreateGpsLink(const SKernelFlags& flags) override;

    // Before the kernel starts. Without it no controller link is made.
    void SetControllerSetup(SControllerLinkSetup setup);
    // CKV_D70Interface (types 2 to 6 and 12), CInterface7300 (7),
    // CInterface73V1 (8), CVRCInterface (9), CVRC8500Interface (11), each
    // with its own id and name.
    SControllerLink CreateControllerLink(int32_t controlType) override;

private:
    std::function<TGpsLinkSetup()> gpsSetup_;
    std::function<TGpsReplaySetup()> replaySetup_;
    SControllerLinkSetup controllerSetup_;
    std::unique_ptr<CRigPodEnvironment> podEnvironment_;
    std::unique_ptr<CRigSprayEnvironment> sprayEnvironment_;
    std::unique_ptr<CVRCWorkEnvironment> vrcEnvironment_;
};

// A new packet of the class of `kind`, filled from `packet`
// (CMessagePacketBase::CopyFrom). Null for a kind the kernel does not
// handle, or when the packet is not of its kind's class.
std::unique_ptr<CMessagePacketBase> CopyKernelPacket(int32_t kind, const CMessagePacketBase& packet);
