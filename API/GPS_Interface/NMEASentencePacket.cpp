/*
 * Turns field bytes and line ends into state changes of the packet, finishing or failing it. A
 * live sentence comes in one PutChar at a time; a recorded line goes through the same PutChar
 * after its header has seeded the packet. So a rule changed in a state applies to both sources.
 */
#include "API/GPS_Interface/NMEASentencePacket.h"

#include "API/GPS_Interface/NMEAFields.h"

bool CNMEASentencePacket::StoreFieldDouble(double& value, bool emptyIsError) {
    double v = 0;
    if ((emptyIsError && m_FieldText.empty()) || !FieldAsDouble(v)) return false;
    value = v;
    return true;
}

void CNMEASentencePacket::UnitField(uint8_t b, std::string_view letters, int next) {
    FieldByte(LetterFieldByte(b, letters), next, [this] { return m_FieldText.size() <= 1; });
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
    // Must come before the fold below: the star itself is not part of the checksum. A star met in
    // another state is folded like any byte and left to that state to judge.
    if (b == '*' && (m_State == lastState || m_State == optionalState)) SetChecksumOn(false);
    if (m_ChecksumOn) FoldChecksum(b);
    return DispatchState(b);
}

void CNMEASentencePacket::SentenceChecksumByte(uint8_t b, int lineEndState) {
    ChecksumByte(b, lineEndState);
    if (!m_Finished && m_State == lineEndState) m_GoodToLineEnd = true;
}

void CNMEASentencePacket::SentenceEndByte(uint8_t b) {
    if (b == '\n' || b == '\r') Finish();
}

bool CNMEASentencePacket::ReadRecordedLine(std::string_view text, bool (*isHeader)(std::string_view)) {
    int end = -1;
    const int32_t sequence = ParseIntField(text, ",", 0, end);
    Renew(sequence);
    bool complete = false;
    // For "12,$GPVTG,,T" end is 2, so the header runs from 3 up to the comma at 9.
    const size_t headerStart = end < 0 ? std::string_view::npos : static_cast<size_t>(end) + 1;
    const size_t headerEnd = headerStart == std::string_view::npos ? headerStart : text.find(',', headerStart);
    if (headerEnd != std::string_view::npos && isHeader(text.substr(headerStart, headerEnd - headerStart))) {
        SeedHeader(text.substr(headerStart, headerEnd - headerStart));
        // Starts on the comma after the header, since the first state expects it.
        for (size_t i = headerEnd; i < text.size() && !m_Finished && text[i] != '$'; ++i)
            PutChar(static_cast<uint8_t>(text[i]));
        if (!m_Finished) Cut();
        complete = m_Complete;
    }
    m_Complete = complete;
    m_SequenceNumber = sequence;
    SetRawText(text);
    return complete;
}
