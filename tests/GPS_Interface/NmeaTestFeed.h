#pragma once
// Test-side reader for streams of GPS-port bytes: recognises a sentence by
// its header the way the GPS link does (collect from "$", match, else drop
// the header after seven characters; every "$" starts afresh, a sentence it
// cuts short fails), feeds the packet byte by byte and records every
// finished sentence.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/GPS_Interface/BoomStatus.h"
#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"

namespace nmeatest {

// Feeds bytes until the packet finishes; returns how many were taken.
inline size_t Feed(CMessagePacketBase& p, std::string_view bytes) {
    size_t n = 0;
    for (char c : bytes) {
        p.PutChar(static_cast<uint8_t>(c));
        ++n;
        if (p.IsFinished()) break;
    }
    return n;
}

struct Finished {
    std::string header;
    bool complete = false;
    std::string errorText;
    std::shared_ptr<CMessagePacketBase> packet;
};

inline std::unique_ptr<CMessagePacketBase> PacketForHeader(const std::string& header, int32_t seq) {
    if (IsGgaHeader(header)) return std::make_unique<CGPS_GGAPacket>(seq, header);
    if (IsVtgHeader(header)) return std::make_unique<CGPS_VTGPacket>(seq, header);
    if (header == "$MWNG") return std::make_unique<CRL_NG_Packet>(seq);
    if (header == "$PMJW1") return std::make_unique<CAutoSteerPacket>(seq);
    return nullptr;
}

class StreamReader {
public:
    std::function<void(const Finished&)> onFinished;
    std::vector<Finished> all;
    bool keep = true;

    void Put(uint8_t b) {
        if (packet_) {
            if (b == '$') packet_->Cut();
            else packet_->PutChar(b);
            if (packet_->IsFinished()) {
                Finished f{header_, packet_->IsComplete(), packet_->IsComplete() ? "" : packet_->GetErrorText(),
                           std::shared_ptr<CMessagePacketBase>(std::move(packet_))};
                if (onFinished) onFinished(f);
                if (keep) all.push_back(std::move(f));
                header_.clear();
                collecting_ = false;
            }
            if (b != '$') return;
        }
        if (b == '$') {
            collecting_ = true;
            header_.clear();
        }
        if (!collecting_) return;
        header_.push_back(static_cast<char>(b));
        if (auto p = PacketForHeader(header_, ++seq_)) {
            packet_ = std::move(p);
            return;  // header_ kept for the record
        }
        if (header_.size() > 6) {
            collecting_ = false;
            header_.clear();
        }
    }
    void Put(std::string_view bytes) {
        for (char c : bytes) Put(static_cast<uint8_t>(c));
    }
    bool InSentence() const { return packet_ != nullptr; }

private:
    std::unique_ptr<CMessagePacketBase> packet_;
    std::string header_;
    bool collecting_ = false;
    int32_t seq_ = 0;
};

}  // namespace nmeatest
