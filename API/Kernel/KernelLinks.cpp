#include "API/Kernel/KernelLinks.h"

#include <typeinfo>

#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/GPS_Interface/BoomStatus.h"
#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/Interfaces/Packets73V1.h"
#include "API/Interfaces/Rate7300Packet.h"
#include "API/Mistbox/KV_D70_PodDataPacket.h"
#include "API/Mistbox/SwitchBoxPacket.h"
#include "API/VRC/VRCPackets.h"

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

template <class P, class... Args>
std::unique_ptr<CMessagePacketBase> CopyAs(const CMessagePacketBase& packet, Args&&... args) {
    // The copy reads the source as its own class: refuse anything else.
    if (typeid(packet) != typeid(P)) return nullptr;
    auto copy = std::make_unique<P>(packet.GetSequenceNumber(), std::forward<Args>(args)...);
    copy->CopyFrom(packet);
    return copy;
}

}  // namespace

std::unique_ptr<CMessagePacketBase> CopyKernelPacket(int32_t kind, const CMessagePacketBase& packet) {
    switch (kind) {
        case emk_GGA: return CopyAs<CGPS_GGAPacket>(packet);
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
