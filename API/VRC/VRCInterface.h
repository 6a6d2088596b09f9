#pragma once
// The VRC8000 link (rig controller type 9): run and configuration message
// (0x01), drive-calibration request (0x02) and drive-setup message (0x03) on
// the dispatch ticks, alternating with the switch-box poll; live data (0x11),
// drive- and product-calibration data (0x12, 0x13) and switch-box replies
// received on the link thread update the rig's VRC8000 records and the VRC
// alarms. Comms log "VRC8000Comms.Log" under the data root.
//
//   CVRCInterface link(env, *rig.VRC8000, timers.DispatchTimer);
//   link.Subscribe(0x3880, &Kernel::QueuePacket, kernel);   // kinds 7, 11, 12, 13
//   link.Start();
#include "API/Config_Stuff/VRC8000Params.h"
#include "API/VRC/VRCLinkBase.h"

class CVRCInterface : public CVRCLinkBase {
public:
    static constexpr uint32_t kId = 8001;
    static constexpr uint32_t kCycleMs = 480;

    // record: the current rig's VRC8000 record (not owned; outlives the link).
    // alarms: null for the program-wide registry.
    CVRCInterface(IVrcLinkEnvironment& env, CVRC8000Params& record, CDispatchTimer& timer,
                  CAlarmRegistry* alarms = nullptr, platform::PortMap& portMap = platform::DefaultPortMap(),
                  const std::filesystem::path& dataRoot = platform::DataRoot());
    ~CVRCInterface() override;

    // Drive 1 to 4; other values are ignored.
    void RequestDriveCalibration(int drive);
    void SendDriveSetup(int drive);
    void SetSectionsActive();
    void SetSectionsInactive();
    // Not while the fan is stopped or slow (when monitored).
    void StartPrime();

    // Conversions of the live values.
    static double AirPressureFromRaw(uint8_t raw);
    static int32_t DepthFromRaw(uint8_t raw);

protected:
    bool DeclareKinds() override;
    void SendRunMessage() override;
    void SendDriveCalibrationRequest() override;
    void SendDriveSetupMessage() override;
    void SendFinalMessage() override;
    double RequiredRate(int bin) const override;
    void ProcessLiveData(CVRCLivePacketBase& packet) override;
    void ProcessDriveCalibration(const CVRCDriveCalibrationDataPacket& packet) override;
    void ProcessProductCalibration(const CVRCProductCalibrationDataPacket& packet) override;
    void ProcessSwitchBox(const CMessagePacketBase& packet) override;

private:
    CVRC8000BinParams& Bin(int i) const { return *m_Record.GetBin(i + 1); }
    uint8_t RunState();
    void UpdateDriveState(int i, uint8_t status);
    void CheckAlarms(const CVRCLivePacketBase& p);
    void CheckRateAlarms(int i, const CVRCLivePacketBase& p);
    void CheckBinLowAlarm(int i, const CVRCLivePacketBase& p);
    void CheckRatioAlarms(int i, const CVRCLivePacketBase& p);
    void CheckNoFeedbackAlarm(int i, const CVRCLivePacketBase& p);
    void CheckFanAlarms(const CVRCLivePacketBase& p);
    void CheckAirPressureAlarms();
    void CheckClutchAlarm(const CVRCLivePacketBase& p);
    void CheckAuxAlarms(const CVRCLivePacketBase& p);
    void CheckHoldAlarms(const CVRCLivePacketBase& p);
    void AccumulateArea(const CVRCLivePacketBase& p);
    void UpdateBinContent(const CVRCLivePacketBase& p);

    CVRC8000Params& m_Record;
    std::atomic<bool> m_FinalMessage{false};  // set once the clock is released
};
