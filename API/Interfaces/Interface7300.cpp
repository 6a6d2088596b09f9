/*
 * Reads status frames byte by byte and answers them with the target rate. OnByte waits for an STX,
 * then feeds a new packet until it is finished; FrameFinished counts it, replies if allowed and
 * notifies the observers. The target rate is held as an atomic in wire scale, so a setter on
 * another thread needs no lock of its own.
 */
#include "API/Interfaces/Interface7300.h"

namespace {
constexpr uint8_t kReplyDestination = 0x70;
constexpr uint8_t kReplySource = 0x00;
constexpr uint8_t kRateCommand = 0x61;  // 'a'
}  // namespace

CInterface7300::CInterface7300(ISprayLinkEnvironment& environment, const TSprayLinkOptions& options)
    : CSprayControllerLink(kId, "Interface7300", eSprayController::Model7300, kBaud, kControlType, environment,
                           options) {
    DeclareKinds();
}

// The thread has to end here, while m_Packet and the overrides it uses still exist.
CInterface7300::~CInterface7300() { TerminateAndWait(); }

bool CInterface7300::DeclareKinds() {
    DeclareKind(emk_RATE7300);
    return true;
}

int CInterface7300::SetTargetRate(double rate) {
    // A rate of 12.34 is stored as 123, so BuildRateReply must not scale it again.
    const uint16_t tenths = SaturatedWireValue(rate * 10.0);
    m_TargetRate.store(tenths);
    return tenths;
}

void CInterface7300::BuildRateReply(ctlframe::TxFrame& out, double targetRateTenths) {
    const uint16_t v = SaturatedWireValue(targetRateTenths);
    // High byte first: 300 goes out as 01 2C.
    const uint8_t payload[3] = {kRateCommand, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)};
    ctlframe::BuildAddressedFrame(out, kReplyDestination, kReplySource, payload, sizeof payload);
}

void CInterface7300::LoadRateSettings(const TSprayControllerSettings& settings) {
    switch (GetRateSource()) {
        case 0: SetTargetRate(settings.TargetRate); break;
        case 2: SetTargetRate(GetMapRate()); break;
        default: break;
    }
}

void CInterface7300::ResetReceive() {
    m_InFrame = false;
    m_Packet.reset();
}

void CInterface7300::OnByte(uint8_t b) {
    if (!m_InFrame) {
        if (b != ctlframe::STX) return;  // noise between frames
        m_Packet = std::make_unique<CRate7300Packet>(1);
        m_InFrame = true;
        return;
    }
    m_Packet->PutChar(b);
    if (m_Packet->IsFinished()) FrameFinished();
}

void CInterface7300::FrameFinished() {
    // The local owner frees the packet on return, so observers must not keep the pointer.
    std::unique_ptr<CRate7300Packet> packet = std::move(m_Packet);
    m_InFrame = false;
    if (!packet->IsComplete()) {
        ++m_Bad;
        return;
    }
    ++m_Good;
    // The controller waits for the answer: it goes out before anyone else
    // sees the frame.
    if (ControlRateSet()) {
        ctlframe::TxFrame reply;
        BuildRateReply(reply, m_TargetRate.load());
        WriteFrame(reply);
        ++m_Replies;
    }
    NotifyObservers(emk_RATE7300, packet.get());
}
