/*
 * Builds the kernel's GPS link and controller link, and copies the packets that links deliver. The
 * GPS side needs only the two setup functions given to the constructor. The controller side needs
 * SetControllerSetup first, because it creates the environments over which CreateControllerLink
 * then constructs the link for a controller type. Those environments call back into the stored
 * setup, so link and environment both depend on the factory staying alive. CopyKernelPacket stands
 * apart from the factory and uses none of its state.
 */
#include "API/Kernel/KernelLinks.h"

#include <stdexcept>
#include <typeinfo>

#include "API/Config_Stuff/RigParams.h"
#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/GPS_Interface/BoomStatus.h"
#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/Interfaces/Interface7300.h"
#include "API/Interfaces/Interface73V1.h"
#include "API/Interfaces/Packets73V1.h"
#include "API/Interfaces/Rate7300Packet.h"
#include "API/Interfaces/SprayLinkEnvironment.h"
#include "API/Mistbox/KV_D70Interface.h"
#include "API/Mistbox/KV_D70_PodDataPacket.h"
#include "API/Mistbox/PodLinkEnvironment.h"
#include "API/Mistbox/SwitchBoxPacket.h"
#include "API/VRC/VRC8500Interface.h"
#include "API/VRC/VRCInterface.h"
#include "API/VRC/VRCPackets.h"

CKernelLinkFactory::CKernelLinkFactory(std::function<TGpsLinkSetup()> gpsSetup,
                                       std::function<TGpsReplaySetup()> replaySetup)
    : gpsSetup_(std::move(gpsSetup)), replaySetup_(std::move(replaySetup)) {}

// Defaulted here and not in the header, because the unique_ptr members need the complete
// environment classes to delete them and the header only forward-declares those.
CKernelLinkFactory::~CKernelLinkFactory() = default;

// An empty setup function is tested before the call, since invoking an empty std::function throws;
// a default-constructed setup is used in its place.
SGpsLink CKernelLinkFactory::CreateGpsLink(const SKernelFlags& flags) {
    if (flags.ReplayGpsFile) {
        const TGpsReplaySetup setup = replaySetup_ ? replaySetup_() : TGpsReplaySetup{};
        return SGpsLink::Replay(std::make_unique<GPSSimulatorFileInput>(GPSSimulatorFileInput::kId,
                                                                        "GPS Simulator FileInput",
                                                                        flags.GpsFileName, setup));
    }
    const TGpsLinkSetup setup = gpsSetup_ ? gpsSetup_() : TGpsLinkSetup{};
    return SGpsLink::Receiver(std::make_unique<CGPS_Interface>(CGPS_Interface::kId, "GPS_Interface", setup));
}

namespace {

// The three Vrc functions are plain function pointers, so the setup reaches them as an untyped
// context. That pointer must be the SControllerLinkSetup passed in SetControllerSetup; the cast
// cannot check it. With no current rig the answer is ect_SCREEN.
int32_t VrcControlType(void* context) {
    const auto& s = *static_cast<const SControllerLinkSetup*>(context);
    CRigParams* rig = s.CurrentRig ? s.CurrentRig() : nullptr;
    return rig ? rig->ControlType.load() : ect_SCREEN;
}
int32_t VrcScreenBrightness(void* context) {
    const auto& s = *static_cast<const SControllerLinkSetup*>(context);
    // The fallback of 10 is repeated in the pod environment's brightness lambda, so change both
    // together.
    return s.ScreenBrightness ? s.ScreenBrightness() : 10;
}
int32_t VrcDisplayUnits(void* context) {
    const auto& s = *static_cast<const SControllerLinkSetup*>(context);
    return s.DisplayUnits ? s.DisplayUnits() : 0;
}

}  // namespace

// The work state is checked before anything is assigned, so a refused setup leaves the previous
// one and its environments in place. A later successful call replaces the environments and frees
// the old ones, over which earlier links were built.
void CKernelLinkFactory::SetControllerSetup(SControllerLinkSetup setup) {
    if (!setup.Work) throw std::invalid_argument("controller links need a work state");
    controllerSetup_ = std::move(setup);
    auto& s = controllerSetup_;
    // Read through the setup each time: the rig and the options change.
    podEnvironment_ = std::make_unique<CRigPodEnvironment>(
        s.Work, [this] { return controllerSetup_.CurrentRig ? controllerSetup_.CurrentRig() : nullptr; },
        [this] { return controllerSetup_.SimulatePod && controllerSetup_.SimulatePod(); },
        [this] { return controllerSetup_.ScreenBrightness ? controllerSetup_.ScreenBrightness() : 10; });
    sprayEnvironment_ = std::make_unique<CRigSprayEnvironment>(
        s.Work, [this] { return controllerSetup_.CurrentRig ? controllerSetup_.CurrentRig() : nullptr; });
    // The address of the member is handed over, not that of the parameter, which is gone after
    // this call. It stays valid because the factory can be neither copied nor moved.
    vrcEnvironment_ = std::make_unique<CVRCWorkEnvironment>(*s.Work, &VrcControlType, &VrcScreenBrightness,
                                                            &VrcDisplayUnits, &controllerSetup_);
}

// Returns an empty link when the type has none or no setup was given, but throws when a setup
// lacks something the chosen link needs. Callers must therefore handle both results.
SControllerLink CKernelLinkFactory::CreateControllerLink(int32_t controlType) {
    SControllerLink c;
    const eControllerLink kind = ControllerLinkFor(controlType);
    if (kind == eControllerLink::None || kind == eControllerLink::BoomStatusOnGps) return c;
    // One pointer is tested on behalf of all three environments, as SetControllerSetup creates
    // them together.
    if (!podEnvironment_) return c;  // no controller set-up: the rig runs without its link
    auto& s = controllerSetup_;
    platform::PortMap& ports = s.PortMap ? *s.PortMap : platform::DefaultPortMap();
    const std::filesystem::path root = s.DataRoot.empty() ? platform::DataRoot() : s.DataRoot;
    const platform::Clock& clock = s.Clock ? *s.Clock : platform::SystemClock();
    // These three kinds take the dispatch timer by reference, so a null one has to be refused
    // before the switch dereferences it. The two spray controllers receive it as a pointer in
    // their options and are not checked.
    const bool timed = kind == eControllerLink::SprayerPod || kind == eControllerLink::VRC8000 ||
                       kind == eControllerLink::VRC8500;
    if (timed && !s.DispatchTimer) throw std::runtime_error("controller link needs the dispatch clock");
    CRigParams* rig = s.CurrentRig ? s.CurrentRig() : nullptr;
    // Both variable-rate links are constructed from parameters inside the rig, so a null rig must
    // stop here.
    if ((kind == eControllerLink::VRC8000 || kind == eControllerLink::VRC8500) && !rig)
        throw std::runtime_error("variable-rate link needs a rig");
    TSprayLinkOptions spray;
    spray.PortMap = &ports;
    spray.DataRoot = root;
    spray.DispatchTimer = s.DispatchTimer;

    switch (kind) {
        case eControllerLink::SprayerPod: {
            auto link = std::make_unique<CKV_D70Interface>(*podEnvironment_, *s.DispatchTimer, ports, clock, root);
            // The typed pointer and the port are taken before the move, which leaves the local
            // pointer null. Both stay valid afterwards, since the move transfers ownership without
            // relocating the link. The other cases follow the same order.
            c.Pod = link.get();
            c.Port = MakeControllerPort(*link);
            c.Link = std::move(link);
            // Bit n of a mask stands for packet kind n: kinds 4 and 7 give 16 + 128 = 144, which
            // is 0x90.
            c.Mask = kPodLinkMask;
            break;
        }
        case eControllerLink::SprayController7300: {
            auto link = std::make_unique<CInterface7300>(*sprayEnvironment_, spray);
            c.Spray7300 = link.get();
            c.Port = MakeControllerPort(*link);
            c.Link = std::move(link);
            c.Mask = k7300LinkMask;
            break;
        }
        case eControllerLink::SprayController73V1: {
            auto link = std::make_unique<CInterface73V1>(*sprayEnvironment_, spray);
            c.Spray73V1 = link.get();
            c.Port = MakeControllerPort(*link);
            c.Link = std::move(link);
            c.Mask = k73V1LinkMask;
            break;
        }
        case eControllerLink::VRC8000: {
            auto link = std::make_unique<CVRCInterface>(*vrcEnvironment_, rig->VRC8000Params, *s.DispatchTimer,
                                                        s.Alarms, ports, root);
            c.Vrc8000 = link.get();
            c.Port = MakeControllerPort(*link);
            c.Link = std::move(link);
            c.Mask = kVrc8000LinkMask;
            break;
        }
        case eControllerLink::VRC8500: {
            auto link = std::make_unique<CVRC8500Interface>(*vrcEnvironment_, rig->VRC8500Params, *s.DispatchTimer,
                                                            s.Alarms, ports, root);
            c.Vrc8500 = link.get();
            c.Port = MakeControllerPort(*link);
            c.Link = std::move(link);
            c.Mask = kVrc8500LinkMask;
            break;
        }
        default: return c;
    }
    // Reached only once a link was made, so an empty result keeps ControlType 0 whatever type was
    // asked for.
    c.ControlType = controlType;
    return c;
}

namespace {

// The class comparison is exact, so a packet of a class derived from P is refused as well. Extra
// arguments go to P's constructor after the sequence number.
template <class P, class... Args>
std::unique_ptr<CMessagePacketBase> CopyAs(const CMessagePacketBase& packet, Args&&... args) {
    // The copy reads the source as its own class: refuse anything else.
    if (typeid(packet) != typeid(P)) return nullptr;
    // The sequence number is supplied at construction, and CopyFrom then fills the new packet from
    // the source.
    auto copy = std::make_unique<P>(packet.GetSequenceNumber(), std::forward<Args>(args)...);
    copy->CopyFrom(packet);
    return copy;
}

}  // namespace

// Null has two causes that the caller cannot tell apart: an unlisted kind, or a mismatch such as
// emk_GGA arriving with a CGPS_VTGPacket. A new kind needs its own case here, otherwise its
// packets yield null.
std::unique_ptr<CMessagePacketBase> CopyKernelPacket(int32_t kind, const CMessagePacketBase& packet) {
    switch (kind) {
        case emk_GGA: return CopyAs<CGPS_GGAPacket>(packet);
        // This class's constructor also takes the sentence tag, so it is passed along as an extra
        // argument.
        case emk_VTG: return CopyAs<CGPS_VTGPacket>(packet, "$GPVTG");
        case emk_AUTOSTEER: return CopyAs<CAutoSteerPacket>(packet);
        case emk_POD_DATA: return CopyAs<CKV_D70_PodDataPacket>(packet);
        case emk_SWITCH_BOX: return CopyAs<CSwitchBoxPacket>(packet);
        case emk_RL_NG: return CopyAs<CRL_NG_Packet>(packet);
        case emk_RATE7300: return CopyAs<CRate7300Packet>(packet);
        case emk_REQ_TO_SEND: return CopyAs<CReqToSend>(packet);
        case emk_RATE_ACK: return CopyAs<CRateAckPacket>(packet);
        case emk_SECTIONS: return CopyAs<CSectionsPacket>(packet);
        case emk_RUN_STATE: return CopyAs<CRunStatePacket>(packet);
        case emk_VRC8000_LIVE: return CopyAs<CVRCLiveDataPacket>(packet);
        case emk_VRC8500_LIVE: return CopyAs<CVRC8500LiveDataPacket>(packet);
        case emk_VRC_DRIVE_CAL: return CopyAs<CVRCDriveCalibrationDataPacket>(packet);
        case emk_VRC_PRODUCT_CAL: return CopyAs<CVRCProductCalibrationDataPacket>(packet);
        default: return nullptr;
    }
}
