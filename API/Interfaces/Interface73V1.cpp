/*
 * Answers the controller's requests and passes its other frames on. OnByte strips the DLE escapes,
 * HandleLogicalByte matches the header and feeds a packet chosen by the command byte, and
 * FrameFinished either notes a request-to-send or notifies the observers. A noted request makes
 * OnByte call AnswerRequest, which writes one frame picked by priority. The rate and the pending
 * flags are atomics, while the parser state belongs to the link thread.
 */
#include "API/Interfaces/Interface73V1.h"

#include <cmath>

namespace {
// Frames to the controller carry 55 70 71; its own carry 55 71 70.
constexpr uint8_t kToDestination = 0x70;
constexpr uint8_t kToSource = 0x71;
constexpr uint8_t kFromDestination = 0x71;
constexpr uint8_t kFromSource = 0x70;

constexpr uint8_t kCmdRequestToSend = 0x20;
constexpr uint8_t kCmdRate = 0x30;
constexpr uint8_t kCmdSections = 0x40;
constexpr uint8_t kCmdRunState = 0x50;
}  // namespace

CInterface73V1::CInterface73V1(ISprayLinkEnvironment& environment, const TSprayLinkOptions& options)
    : CSprayControllerLink(kId, "Interface73V1", eSprayController::Model73V1, kBaud, kControlType, environment,
                           options) {
    DeclareKinds();
}

// The link thread uses m_Packet and this class's overrides, so it must have ended before they are
// destroyed.
CInterface73V1::~CInterface73V1() { TerminateAndWait(); }

bool CInterface73V1::DeclareKinds() {
    DeclareKind(emk_REQ_TO_SEND);
    DeclareKind(emk_RATE_ACK);
    DeclareKind(emk_SECTIONS);
    DeclareKind(emk_RUN_STATE);
    return true;
}

void CInterface73V1::SetTargetRate(double rate) {
    // The new rate is stored before the flag is raised, so whoever sees the flag reads this rate
    // or a later one.
    const double old = m_TargetRate.exchange(rate);
    // A NaN that stays NaN is no change: taken as one, every request would
    // get a rate frame and the run state would never be asked for again.
    if (!(old == rate) && !(std::isnan(old) && std::isnan(rate))) m_RateChanged.store(true);
}

void CInterface73V1::BuildRateFrame(ctlframe::TxFrame& out, double targetRate) {
    // The rate is sent unscaled, high byte first: 300 becomes 01 2C.
    const uint16_t v = SaturatedWireValue(targetRate);
    const uint8_t payload[4] = {kCmdRate, 0x00, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)};
    ctlframe::BuildAddressedFrame(out, kToDestination, kToSource, payload, sizeof payload);
}

void CInterface73V1::BuildSectionsRequest(ctlframe::TxFrame& out) {
    const uint8_t payload[2] = {kCmdSections, 0x00};
    ctlframe::BuildAddressedFrame(out, kToDestination, kToSource, payload, sizeof payload);
}

void CInterface73V1::BuildRunStateRequest(ctlframe::TxFrame& out) {
    const uint8_t payload[2] = {kCmdRunState, 0x00};
    ctlframe::BuildAddressedFrame(out, kToDestination, kToSource, payload, sizeof payload);
}

void CInterface73V1::LoadRateSettings(const TSprayControllerSettings& settings) {
    switch (GetRateSource()) {
        case 0: SetTargetRate(settings.TargetRate); break;
        case 2: SetTargetRate(GetMapRate()); break;
        default: break;
    }
}

void CInterface73V1::ResetReceive() {
    // The request-to-send, rate-changed and sections-request flags survive
    // a restart.
    m_RxState = RxState::Idle;
    m_Packet.reset();
    // A run left from before the restart would swap the roles of escape and data DLE.
    m_DleRun = 0;
}

void CInterface73V1::OnByte(uint8_t b) {
    // Escape removal: a DLE that makes the run odd is the escape.
    if (b == ctlframe::DLE) {
        // 10 02 passes only the 02 and 10 10 passes a single 10. The run is kept between calls
        // because each call brings one byte.
        ++m_DleRun;
        if (m_DleRun % 2 == 1) return;
    } else {
        m_DleRun = 0;
    }
    HandleLogicalByte(b);
    // The parser has finished with the byte by now, so the answer goes out with the receive state
    // already back at Idle.
    if (m_RequestToSend) AnswerRequest();
}

void CInterface73V1::HandleLogicalByte(uint8_t b) {
    switch (m_RxState) {
        case RxState::Idle:
            if (b == ctlframe::STX) m_RxState = RxState::Start;
            break;
        case RxState::Start:
            // A mismatch in the header returns to Idle, where bytes are skipped until an STX.
            m_RxState = b == ctlframe::kStartByte ? RxState::Destination : RxState::Idle;
            break;
        case RxState::Destination:
            m_RxState = b == kFromDestination ? RxState::Source : RxState::Idle;
            break;
        case RxState::Source:
            m_RxState = b == kFromSource ? RxState::Length : RxState::Idle;
            break;
        case RxState::Length:
            // The packet class is unknown until the command byte, so length and checksum are only
            // kept here; the packet judges them when they are replayed.
            m_Length = b;
            m_RxState = RxState::Checksum;
            break;
        case RxState::Checksum:
            m_Checksum = b;
            m_RxState = RxState::Command;
            break;
        case RxState::Command:
            switch (b) {
                case kCmdRequestToSend: m_Packet = std::make_unique<CReqToSend>(1); break;
                case kCmdRate: m_Packet = std::make_unique<CRateAckPacket>(1); break;
                case kCmdSections: m_Packet = std::make_unique<CSectionsPacket>(1); break;
                case kCmdRunState: m_Packet = std::make_unique<CRunStatePacket>(1); break;
                // No packet was created for an unknown command, so the code below must not run.
                default: m_RxState = RxState::Idle; return;
            }
            m_RxState = RxState::Frame;
            // The packet expects its input from LENGTH on. A wrong length already finishes it on
            // the first of the three bytes, and the test after the loop then drops the frame.
            for (uint8_t x : {m_Length, m_Checksum, b}) {
                m_Packet->PutChar(x);
                if (m_Packet->IsFinished()) break;
            }
            if (m_Packet->IsFinished()) FrameFinished();
            break;
        case RxState::Frame:
            m_Packet->PutChar(b);
            if (m_Packet->IsFinished()) FrameFinished();
            break;
    }
}

void CInterface73V1::FrameFinished() {
    // Taking the packet out leaves m_Packet empty and the machine at Idle before any observer
    // runs. The packet is freed on return.
    std::unique_ptr<C73V1PacketBase> packet = std::move(m_Packet);
    m_RxState = RxState::Idle;
    if (!packet->IsComplete()) return;
    if (packet->GetKind() == emk_REQ_TO_SEND) m_RequestToSend = true;
    else NotifyObservers(packet->GetKind(), packet.get());
}

void CInterface73V1::AnswerRequest() {
    ctlframe::TxFrame frame;
    // The exchange reads and clears the flag in one step, so a pending request is sent once. It
    // starts out true, which makes this the first answer.
    if (m_SectionsRequest.exchange(false)) {
        BuildSectionsRequest(frame);
    } else if (ControlRateSet() && m_RateChanged.exchange(false)) {
        // The flag is cleared before the rate is read, so a change that
        // lands meanwhile is sent on the next request.
        BuildRateFrame(frame, m_TargetRate.load());
    } else {
        // Also reached while CONTROL RATE is off. The && then skips the exchange, so a rate change
        // stays pending until it is on.
        BuildRunStateRequest(frame);
    }
    // OnByte tests this flag after each logical byte, so leaving it set would send a further frame
    // without a request.
    m_RequestToSend = false;
    WriteFrame(frame);
    ++m_Answers;
}
