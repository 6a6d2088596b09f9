// The kernel's hooks into the per-fix pipeline and the controller links.
// Until those parts are built a packet is only received and freed, and the
// reconfiguration and brightness steps do nothing; the watchdogs of the
// kernel run regardless (no fix: alarm 1 every 800 ms).
#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/GPS_Interface/BoomStatus.h"
#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/Interfaces/Packets73V1.h"
#include "API/Interfaces/Rate7300Packet.h"
#include "API/Kernel/Kernel.h"
#include "API/Mistbox/KV_D70_PodDataPacket.h"
#include "API/Mistbox/SwitchBoxPacket.h"
#include "API/VRC/VRCPackets.h"

void CKernel::Reconfigure() {}
void CKernel::SendPendingBrightness() {}
void CKernel::ResetCoverageRecording() {}
void CKernel::UpdateBoomSections() {}
void CKernel::CloseControllerSections() {}

void CKernel::OnGgaPacket(std::unique_ptr<CGPS_GGAPacket>) {}
void CKernel::OnVtgPacket(std::unique_ptr<CGPS_VTGPacket>) {}
void CKernel::OnAutoSteerPacket(std::unique_ptr<CAutoSteerPacket>) {}
void CKernel::OnPodData(std::unique_ptr<CKV_D70_PodDataPacket>) {}
void CKernel::OnSwitchBox(std::unique_ptr<CSwitchBoxPacket>) {}
void CKernel::OnRowlinkStatus(std::unique_ptr<CRL_NG_Packet>) {}
void CKernel::On7300Rate(std::unique_ptr<CRate7300Packet>) {}
void CKernel::On73V1Frame(std::unique_ptr<C73V1PacketBase>) {}
void CKernel::On73V1RunState(std::unique_ptr<CRunStatePacket>) {}
void CKernel::OnVrcLiveData(std::unique_ptr<CVRCLiveDataPacket>) {}
void CKernel::OnVrc8500LiveData(std::unique_ptr<CVRC8500LiveDataPacket>) {}
void CKernel::OnVrcCalibration(std::unique_ptr<CVRCPacketBase>) {}
