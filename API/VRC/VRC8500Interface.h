#pragma once
// The VRC8500 link (rig controller type 11): built like the VRC8000 link,
// with the 80-byte run and configuration message (0x04), the 115-byte live
// data (0x14) with two RPM inputs, analog inputs (air, liquid, depth) and
// blockage data, the valve outputs in the drive messages, and labelled comms
// log lines for the run message and the live data. The hold state, reset
// acknowledgement, drive number and set-up counter are stored columns of
// the record (tPodState, tResetAck, CalDriveNumber, tReadyCount).
// Comms log "VRC8500Comms.Log" under the data root.
//
//   CVRC8500Interface link(env, *rig.VRC8500, timers.DispatchTimer);
//   link.Subscribe(0x3088, &Kernel::QueuePacket, kernel);   // kinds 3, 7, 12, 13
//   link.Start();
#include "API/Config_Stuff/VRC8500Params.h"
#include "API/VRC/VRCLinkBase.h"

class CVRC8500Interface : public CVRCLinkBase {
public:
    static constexpr uint32_t kId = 8501;
    static constexpr uint32_t kCycleMs = 495;

    CVRC8500Interface(IVrcLinkEnvironment& env, CVRC8500Params& record, CDispatchTimer& timer,
                      CAlarmRegistry* alarms = nullptr, platform::PortMap& portMap = platform::DefaultPortMap(),
                      const std::filesystem::path& dataRoot = platform::DataRoot());
    ~CVRC8500Interface() override;

    // Drive 1 to 4; other values are ignored.
    void RequestDriveCalibration(int drive);
    void SendDriveSetup(int drive);
    void SetSectionsActive();
    void SetSectionsInactive();
    // Not while a monitored fan is stopped or slow.
    void StartPrime();

    bool IsDepthHold() const { return m_DepthHold; }

    // Conversions of the raw analog inputs.
    static double AirPressureFromAnalog(uint16_t x);
    static double LiquidPressureFromAnalog(uint16_t x);
    static int32_t DepthFromAnalog(uint16_t x);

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
    std::string ReceivedText(const CMessagePacketBase& packet) override;

private:
    CVRC8500BinParams& Bin(int i) const { return *m_Record.GetBin(i + 1); }
    uint8_t RunState();
    static std::string RunMessageLine(const std::vector<uint8_t>& frame);
    static std::string LiveDump(const CVRC8500LiveDataPacket& p);
    void UpdateDriveState(int i, uint8_t status);
    void CheckClutchAlarm(const CVRCLivePacketBase& p);
    void CheckAlarms(const CVRC8500LiveDataPacket& p);
    void CheckLiquidPressureAlarms();
    void CheckPumpAlarms(const CVRC8500LiveDataPacket& p);
    void CheckHoldAlarms(const CVRC8500LiveDataPacket& p);
    void AccumulateArea(const CVRCLivePacketBase& p);

    CVRC8500Params& m_Record;
    std::atomic<bool> m_FinalMessage{false};  // set once the clock is released
    std::atomic<bool> m_DepthHold{false};
};
