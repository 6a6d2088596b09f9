#pragma once
// The link of a rig whose controller is the 73V1 spray controller (type 8).
// The controller is the master of the line: it sends a request-to-send
// whenever it can take one frame, and the link answers each request with
// exactly one frame - the sections request first, then the target rate once
// per change while the rig's 73V1 record has "CONTROL RATE" set, otherwise
// the run-state request. The controller's rate acknowledge, sections and run
// state frames go to the observers (kernel mask 0x1E0000); request-to-send
// frames are the link's own. Everything runs on the link's thread.
//
//   auto* link = new CInterface73V1(env);
//   link->Subscribe(0x1E0000, &KernelPacketObserver, kernel);
//   link->SetTargetRate(0.0);
//   link->Start();
#include <atomic>
#include <cstdint>
#include <memory>

#include "API/Interfaces/Packets73V1.h"
#include "API/Interfaces/SprayControllerLink.h"

class CInterface73V1 : public CSprayControllerLink {
public:
    static constexpr uint32_t kId = 5001;
    static constexpr int kBaud = 9600;
    static constexpr int32_t kControlType = 8;
    static constexpr int32_t kKernelMask = 0x1E0000;

    explicit CInterface73V1(ISprayLinkEnvironment& environment, const TSprayLinkOptions& options = {});
    ~CInterface73V1() override;

    // Stored unscaled; a different value marks the rate as changed.
    void SetTargetRate(double rate);
    double GetTargetRate() const { return m_TargetRate.load(); }

    // The three frames the link sends.
    // 02 55 70 71 04 C4 30 00 RH RL CS2 03 (rate truncated, held to 0..65535).
    static void BuildRateFrame(ctlframe::TxFrame& out, double targetRate);
    // 02 55 70 71 10 02 C6 40 00 BF 03
    static void BuildSectionsRequest(ctlframe::TxFrame& out);
    // 02 55 70 71 10 02 C6 50 00 AF 03
    static void BuildRunStateRequest(ctlframe::TxFrame& out);

    // Diagnostics.
    bool IsRateChanged() const { return m_RateChanged.load(); }
    bool IsSectionsRequestPending() const { return m_SectionsRequest.load(); }
    uint64_t GetAnswersSent() const { return m_Answers.load(); }

protected:
    bool DeclareKinds() override;
    void LoadRateSettings(const TSprayControllerSettings& settings) override;
    void OnByte(uint8_t b) override;
    void ResetReceive() override;

private:
    enum class RxState { Idle, Start, Destination, Source, Length, Checksum, Command, Frame };

    void HandleLogicalByte(uint8_t b);
    void FrameFinished();
    void AnswerRequest();

    std::atomic<double> m_TargetRate{0.0};
    std::atomic<bool> m_RateChanged{true};
    std::atomic<bool> m_SectionsRequest{true};
    std::atomic<uint64_t> m_Answers{0};

    // Link thread only.
    bool m_RequestToSend = false;
    RxState m_RxState = RxState::Idle;
    uint8_t m_Length = 0;
    uint8_t m_Checksum = 0;
    unsigned m_DleRun = 0;
    std::unique_ptr<C73V1PacketBase> m_Packet;
};

namespace Agrivue {
using ::CInterface73V1;
}
