#pragma once
// The link of a rig whose controller is the 7300 spray controller (type 7).
// The controller talks: it sends a status frame, the link parses it into a
// CRate7300Packet, answers every valid frame at once with the target rate
// while the rig's 7300 record has "CONTROL RATE" set, and passes the packet
// to its observers (kernel mask 0x10000). No dispatch timer and no raw text:
// everything, the answer included, runs on the link's thread.
//
//   CRigSprayEnvironment env(work, currentRig);
//   auto* link = new CInterface7300(env);
//   link->Subscribe(0x10000, &KernelPacketObserver, kernel);
//   link->SetTargetRate(0);
//   link->Start();
//   ...
//   delete link;   // stops the thread, closes the port
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "API/Interfaces/Rate7300Packet.h"
#include "API/Interfaces/SprayControllerLink.h"

class CInterface7300 : public CSprayControllerLink {
public:
    static constexpr uint32_t kId = 4001;
    static constexpr int kBaud = 4800;
    static constexpr int32_t kControlType = 7;
    static constexpr int32_t kKernelMask = 0x10000;

    explicit CInterface7300(ISprayLinkEnvironment& environment, const TSprayLinkOptions& options = {});
    ~CInterface7300() override;

    // Rate x10 truncated toward zero, held to 0..65535 (the wire field),
    // stored as a double; returns the stored integer.
    int SetTargetRate(double rate);
    // The stored wire value (rate x10).
    double GetTargetRate() const { return m_TargetRate.load(); }

    // The rate reply for a target rate as held by the link (rate x10):
    // 02 55 70 00 10 03 37 61 RH RL CS2 03, escaped.
    static void BuildRateReply(ctlframe::TxFrame& out, double targetRateTenths);

    // Diagnostics: frames answered, valid frames, invalid frames dropped.
    uint64_t GetRepliesSent() const { return m_Replies.load(); }
    uint64_t GetGoodFrames() const { return m_Good.load(); }
    uint64_t GetBadFrames() const { return m_Bad.load(); }

protected:
    bool DeclareKinds() override;
    void LoadRateSettings(const TSprayControllerSettings& settings) override;
    void OnByte(uint8_t b) override;
    void ResetReceive() override;

private:
    void FrameFinished();

    std::atomic<double> m_TargetRate{0.0};
    // Link thread only.
    bool m_InFrame = false;
    std::unique_ptr<CRate7300Packet> m_Packet;
    std::atomic<uint64_t> m_Replies{0}, m_Good{0}, m_Bad{0};
};

namespace Agrivue {
using ::CInterface7300;
}
