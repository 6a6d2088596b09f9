/*
 * Builds the frames sent to the pod and the switch box, and the data reply of a simulated pod. The
 * binary builders lay out a payload in a local array, high byte first, and pass it with two
 * address bytes to BuildAddressedFrame. The ASCII message is written straight into the output
 * frame instead. No state is kept between calls.
 */
#include "API/Mistbox/PodFrames.h"

namespace {

constexpr uint8_t kPodAddress = 0x72;
constexpr uint8_t kMasterAddress = 0x71;
constexpr uint8_t kSwitchBoxAddress = 0x80;
constexpr uint8_t kPollSource = 0x70;

void PutPod16(uint8_t* p, size_t& i, uint16_t v) {
    p[i++] = uint8_t(v >> 8);
    p[i++] = uint8_t(v & 0xFF);
}

}  // namespace

uint8_t PodFlagsAsSent(const TPodCommandState& s) {
    uint8_t flags = s.Flags;
    // With neither manual bit set, flags 0x31 drop to 0x01, and line priority 1 then makes 0x81.
    // With manual override, 0x33 keeps its line bits and becomes 0xB3.
    if ((flags & (kPodFlagManualOverride | kPodFlagManualSections)) == 0)
        flags &= uint8_t(~(kPodFlagLine1 | kPodFlagLine2 | kPodFlagSectionsClosed));
    if (s.LinePriority == 1) flags |= kPodFlagNotHeld;
    else flags &= uint8_t(~kPodFlagNotHeld);
    return flags;
}

void BuildPodMessage(ctlframe::TxFrame& out, const TPodCommandState& s, uint16_t widthMm) {
    // The fields below fill exactly 34 bytes, so adding one means enlarging the array. Their order
    // is the wire format.
    uint8_t p[34];
    size_t i = 0;
    p[i++] = 0x60;
    p[i++] = 0x00;
    p[i++] = PodFlagsAsSent(s);
    PutPod16(p, i, s.TargetRate);
    p[i++] = uint8_t(s.PulsesPerLitre >> 24);
    p[i++] = uint8_t(s.PulsesPerLitre >> 16);
    p[i++] = uint8_t(s.PulsesPerLitre >> 8);
    p[i++] = uint8_t(s.PulsesPerLitre);
    PutPod16(p, i, s.WheelFactor);
    PutPod16(p, i, s.SlowHold);
    PutPod16(p, i, s.SecondLineOn);
    PutPod16(p, i, s.SecondLineOff);
    p[i++] = s.ValveResponse;
    PutPod16(p, i, s.PressureOffset);
    // The width comes from the parameter; s.ActiveWidth is not read here.
    PutPod16(p, i, widthMm);
    PutPod16(p, i, s.GpsSpeed);
    p[i++] = s.SectionMask1;
    p[i++] = s.SectionMask2;
    p[i++] = s.Reserved1;
    p[i++] = s.Reserved2;
    p[i++] = s.SectionCount;
    p[i++] = s.SecondLineMode;
    p[i++] = s.SecondLineStep;
    p[i++] = s.PressureSensing;
    p[i++] = s.SpeedSensing;
    p[i++] = s.LastByte;
    ctlframe::BuildAddressedFrame(out, kPodAddress, kMasterAddress, p, i);
}

void BuildAsciiPodMessage(ctlframe::TxFrame& out, uint8_t mask1, uint8_t mask2) {
    out.Clear();
    out.PutRaw(ctlframe::SOH);
    for (char c : {'S', 'O', 'C'}) out.PutRaw(uint8_t(c));
    out.PutRaw(ctlframe::STX);
    for (char c : {'6', 'C', ','}) out.PutRaw(uint8_t(c));
    for (int bit = 0; bit < 13; ++bit) {
        // Bits 0 to 7 come from mask 1 and bits 8 to 12 from bits 0 to 4 of mask 2. Masks 0x05 and
        // 0x01 give 1,0,1,0,0,0,0,0,1,0,0,0,0.
        const bool on = bit < 8 ? ((mask1 >> bit) & 1) : ((mask2 >> (bit - 8)) & 1);
        if (bit > 0) out.PutRaw(uint8_t(','));
        out.PutRaw(uint8_t(on ? '1' : '0'));
    }
    out.PutRaw(ctlframe::ETX);
    ctlframe::FinishAsciiMessage(out);
}

void BuildSwitchPoll(ctlframe::TxFrame& out) {
    const uint8_t p[4] = {0x50, 0x00, 0x00, 0x00};
    ctlframe::BuildAddressedFrame(out, kSwitchBoxAddress, kPollSource, p, sizeof p);
}

void BuildValveCommandFrame(ctlframe::TxFrame& out, uint8_t command) {
    const uint8_t p[3] = {0x70, 0x00, command};
    ctlframe::BuildAddressedFrame(out, kPodAddress, kMasterAddress, p, sizeof p);
}

void BuildPodDataReply(ctlframe::TxFrame& out, uint8_t unitState, uint16_t rate, uint16_t flow, uint16_t pressure,
                       uint16_t speed, uint16_t wheelPulses, uint16_t flowPulses, uint8_t rawVoltage) {
    // These 16 bytes must match the length, command 0x60, sub command 0x01 and field order that
    // CKV_D70_PodDataPacket expects.
    uint8_t p[16];
    size_t i = 0;
    p[i++] = 0x60;
    p[i++] = 0x01;
    p[i++] = unitState;
    PutPod16(p, i, rate);
    PutPod16(p, i, flow);
    PutPod16(p, i, pressure);
    PutPod16(p, i, speed);
    PutPod16(p, i, wheelPulses);
    PutPod16(p, i, flowPulses);
    p[i++] = rawVoltage;
    ctlframe::BuildAddressedFrame(out, 0x70, kPodAddress, p, i);
}
