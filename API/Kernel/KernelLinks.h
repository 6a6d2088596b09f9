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
//   // Controller links (made by the controller part of the kernel):
//   SControllerLink c;
//   c.Link = std::make_unique<CInterface7300>(env);
//   c.Port = MakeControllerPort(static_cast<CInterface7300&>(*c.Link));
//   c.ControlType = ect_7300;
//
// A packet a link hands over is copied into a packet of its kind's class
// (CopyKernelPacket); a packet whose class does not match its kind is
// refused.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "API/External/InterfaceBase.h"
#include "API/GPS_Interface/GPSInterface.h"
#include "API/GPS_Interface/GPSSimulatorFileInput.h"
#include "API/Kernel/KernelContext.h"

// What the kernel does to the receiver link besides running its thread.
class IGpsLinkControl {
public:
    virtual ~IGpsLinkControl() = default;
    virtual void SetCommPort(const std::string& port) = 0;
    virtual void SetBaudRateIndex(int32_t index) = 0;
    virtual void ResetLink() = 0;
    virtual bool IsPortOpen() = 0;
    virtual void RefreshAutoSteerParams() = 0;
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

// The controller link of the rig's type, or none.
struct SControllerLink {
    std::unique_ptr<CInterfaceBase> Link;
    std::unique_ptr<IControllerPort> Port;
    int32_t ControlType = 0;  // eControlType it was made for
    int32_t Mask = 0;         // its subscription mask
};

class IKernelLinkFactory {
public:
    virtual ~IKernelLinkFactory() = default;
    // The replay when flags ask for one, else the receiver link. Called once,
    // by CKernel::Initialize. Throws when the link cannot be built.
    virtual SGpsLink CreateGpsLink(const SKernelFlags& flags) = 0;
};

// The program's factory: CGPS_Interface (id 1001, "GPS_Interface") or
// GPSSimulatorFileInput (id 1001, "GPS Simulator FileInput") on the
// recorded file named on the command line.
class CKernelLinkFactory : public IKernelLinkFactory {
public:
    // The setups are asked for when the link is built (the current rig's
    // records then).
    CKernelLinkFactory(std::function<TGpsLinkSetup()> gpsSetup, std::function<TGpsReplaySetup()> replaySetup)
        : gpsSetup_(std::move(gpsSetup)), replaySetup_(std::move(replaySetup)) {}
    SGpsLink CreateGpsLink(const SKernelFlags& flags) override;

private:
    std::function<TGpsLinkSetup()> gpsSetup_;
    std::function<TGpsReplaySetup()> replaySetup_;
};

// A new packet of the class of `kind`, filled from `packet`
// (CMessagePacketBase::CopyFrom). Null for a kind the kernel does not
// handle, or when the packet is not of its kind's class.
std::unique_ptr<CMessagePacketBase> CopyKernelPacket(int32_t kind, const CMessagePacketBase& packet);
