#include "API/GPS_Interface/NMEASentencePacket.h"

#include "API/GPS_Interface/NMEAFields.h"

bool CNMEASentencePacket::StoreFieldDouble(double& value, bool emptyIsError) {
    double v = 0;
    if ((emptyIsError && m_FieldText.empty()) || !FieldAsDouble(v)) return false;
    value = v;
    return true;
}

void CNMEASentencePacket::UnitField(uint8_t b, std::string_view letters, int next) {
    FieldByte(LetterFieldByte(b, letters), next, [] { return true; });
}

void CNMEASentencePacket::StrictLineEndByte(uint8_t b) {
    switch (nmea::StrictLineEndStep(m_FieldText, b)) {
        case nmea::EStep::Done:
            Finish();
            break;
        case nmea::EStep::Error:
            Fail();
            break;
        case nmea::EStep::More:
            break;
    }
}

bool CNMEASentencePacket::PutCharStarIn(uint8_t b, int lastState, int optionalState) {
    if (!AppendRawChar(b)) return true;
    if (b == '*' && (m_State == lastState || m_State == optionalState)) SetChecksumOn(false);
    if (m_ChecksumOn) FoldChecksum(b);
    return DispatchState(b);
}

void CSentenceFields::Advance() { pos_ = (end_ < 0 ? static_cast<int>(text_.size()) : end_) + 1; }

int32_t CSentenceFields::Int(std::string_view delimiters) {
    const int32_t v = CMessagePacketBase::ParseIntField(text_, delimiters, pos_, end_);
    Advance();
    return v;
}

double CSentenceFields::Real(std::string_view delimiters) {
    const double v = CMessagePacketBase::ParseRealField(text_, delimiters, pos_, end_);
    Advance();
    return v;
}

std::string CSentenceFields::Text(std::string_view delimiters) {
    std::string v = CMessagePacketBase::ParseTextField(text_, delimiters, pos_, end_);
    Advance();
    return v;
}
