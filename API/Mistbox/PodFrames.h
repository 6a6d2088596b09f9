#pragma once
// The frames the pod link sends: the pod message (DLE frame, or the ASCII
// pod's 37-byte message), the switch-box poll and the valve command. Pure
// byte builders over a copy of the link's command state.
#include <array>
#include <cstdint>

#include "API/External/ControllerFrame.h"

// Bits of the command flags.
constexpr uint8_t kPodFlagMaster = 0x01;
constexpr uint8_t kPodFlagManualOverride = 0x02;
constexpr uint8_t kPodFlagBit2 = 0x04;
constexpr uint8_t kPodFlagManualSections = 0x08;
constexpr uint8_t kPodFlagLine1 = 0x10;
constexpr uint8_t kPodFlagLine2 = 0x20;
constexpr uint8_t kPodFlagSectionsClosed = 0x40;
constexpr uint8_t kPodFlagNotHeld = 0x80;

// Valve commands.
constexpr uint8_t kValveStepOpen = 1;
constexpr uint8_t kValveStepClose = 2;
constexpr uint8_t kValveTankCalStart = 3;
constexpr uint8_t kValveStop = 4;

constexpr int kPodSwitchCount = 15;

// What the pod message carries, with the link's defaults.
struct TPodCommandState {
    uint8_t Flags = 0;
    uint8_t LinePriority = 0;
    uint16_t TargetRate = 0;        // rate x10
    uint32_t PulsesPerLitre = 30;   // x10
    uint16_t WheelFactor = 0;
    uint16_t SlowHold = 5;
    uint16_t SecondLineOn = 0;
    uint16_t SecondLineOff = 0;
    uint8_t ValveResponse = 1;
    uint16_t PressureOffset = 0;
    uint16_t ActiveWidth = 0;       // millimetres
    uint16_t PodSpeed = 0;          // x10, reported by the pod
    uint16_t GpsSpeed = 0;          // x10; 0xFFFF when the pod senses its own speed
    uint8_t SectionMask1 = 0;       // sections 1-8
    uint8_t SectionMask2 = 0;       // sections 9-15
    uint8_t Reserved1 = 0;
    uint8_t Reserved2 = 0;
    uint8_t SectionCount = 1;
    uint8_t SecondLineMode = 0;     // 0 none, 1 full second line, 2 split line
    uint8_t SecondLineStep = 0;
    uint8_t PressureSensing = 0;
    uint8_t SpeedSensing = 0;
    uint8_t LastByte = 1;
    uint8_t ValveCommand = kValveStop;
    bool OwnSpeedSensor = false;
    uint8_t RateSource = 0;         // 0 record's target, 2 map rate, else left alone
    double MapRate = 0.0;
    std::array<uint8_t, kPodSwitchCount> SwitchStates{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
};

// The flags byte as sent: the line and sections-closed bits only go out
// while the sections or lines are driven by hand; bit 7 is the line priority.
uint8_t PodFlagsAsSent(const TPodCommandState& s);

// 02 55 72 71 LEN(34) CS1 60 00 ... CS2 03. `widthMm` is the width field
// (active or implement width, chosen by the link).
void BuildPodMessage(ctlframe::TxFrame& out, const TPodCommandState& s, uint16_t widthMm);

// SOH "SOC" STX "6C," then 13 section characters '0'/'1' separated by
// commas (sections 1-8 from mask 1, 9-13 from mask 2), ETX, check, EOT.
void BuildAsciiPodMessage(ctlframe::TxFrame& out, uint8_t mask1, uint8_t mask2);

// 02 55 80 70 04 B5 50 00 00 00 AF 03.
void BuildSwitchPoll(ctlframe::TxFrame& out);

// 02 55 72 71 10 03 C3 70 00 <command> CS2 03.
void BuildValveCommandFrame(ctlframe::TxFrame& out, uint8_t command);

// A complete pod data reply (for the simulated pod).
void BuildPodDataReply(ctlframe::TxFrame& out, uint8_t unitState, uint16_t rate, uint16_t flow, uint16_t pressure,
                       uint16_t speed, uint16_t wheelPulses, uint16_t flowPulses, uint8_t rawVoltage);

using ctlframe::SaturatedTenths;
