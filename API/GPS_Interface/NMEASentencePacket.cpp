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
    if (b == '*' && (m_State == lastState || m_State == optionalState)) SetChecksumOn(false);
    if (m_ChecksumOn) FoldChecksum(b);
    return DispatchState(b);
}

bool CNMEASentencePacket::ReadRecordedLine(std::string_view text, bool (*isHeader)(std::string_view)) {
    int end = -1;
    const int32_t sequence = ParseIntField(text, ",", 0, end);
    Renew(sequence);
    bool complete = false;
    const size_t headerStart = end < 0 ? std::string_view::npos : static_cast<size_t>(end) + 1;
    const size_t headerEnd = headerStart == std::string_view::npos ? headerStart : text.find(',', headerStart);
    const size_t star = headerEnd == std::string_view::npos ? headerEnd : text.find('*', headerEnd);
    const bool lineEnds = star != std::string_view::npos && text.find_first_of("\r\n", star + 1) != std::string_view::npos;
    if (lineEnds && isHeader(text.substr(headerStart, headerEnd - headerStart))) {
        SeedHeader(text.substr(headerStart, headerEnd - headerStart));
        for (size_t i = headerEnd; i <= star && !m_Finished; ++i) PutChar(static_cast<uint8_t>(text[i]));
        // The digits the byte states compare are the sum itself.
        static const char kHex[] = "0123456789ABCDEF";
        const uint8_t sum = static_cast<uint8_t>(m_RunningChecksum & 0xFF);
        for (const char c : {kHex[sum >> 4], kHex[sum & 0x0F], '\r', '\n'})
            if (!m_Finished) PutChar(static_cast<uint8_t>(c));
        complete = m_Finished && m_Complete;
    }
    m_Complete = complete;
    m_SequenceNumber = sequence;
    SetRawText(text);
    return complete;
}
