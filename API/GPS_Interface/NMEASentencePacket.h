#pragma once
// Field handling shared by the text sentences of the GPS port (GGA, VTG,
// the autosteer reply and the boom-status sentence): the end of a numeric
// or unit field, the strict line end, the "*" that ends the checksummed part
// in one of two states, and reading a whole recorded line by the byte states.
#include <cstdint>
#include <string>
#include <string_view>

#include "API/External/MessagePacketBase.h"

class CNMEASentencePacket : public CMessagePacketBase {
protected:
    CNMEASentencePacket(int32_t sequenceNumber, uint8_t kind) : CMessagePacketBase(sequenceNumber, kind) {}

    // What one byte of a field leads to: nothing yet, a failure, or at the
    // field's end `store` (which returns false to reject the field) and then
    // state `next`.
    template <typename Store>
    void FieldByte(eFieldByte outcome, int next, Store store) {
        switch (outcome) {
            case eFieldByte::Taken:
            case eFieldByte::Skipped:
                return;
            case eFieldByte::Rejected:
                Fail();
                return;
            case eFieldByte::EndOfField:
                if (!store()) {
                    Fail();
                    return;
                }
                GoToState(next);
                return;
        }
    }
    // A numeric field: collects its bytes; at "," stores the value through
    // `store` and moves to `next`.
    template <typename Store>
    void NumberField(uint8_t b, unsigned accept, int next, Store store) {
        FieldByte(NumericFieldByte(b, accept), next, store);
    }
    // The field text into `value`, which is left alone when the text is no
    // number (or empty while `emptyIsError`).
    bool StoreFieldDouble(double& value, bool emptyIsError = false);
    // A unit letter of `letters`, not examined further; an empty unit is
    // accepted, two letters are not.
    void UnitField(uint8_t b, std::string_view letters, int next);
    // The line end by nmea::StrictLineEndStep: finishes at LF, fails on a
    // stray byte.
    void StrictLineEndByte(uint8_t b);
    // The shared text rule for a sentence whose checksummed part ends at a
    // "*" met in either of two states (an optional last field).
    bool PutCharStarIn(uint8_t b, int lastState, int optionalState);
    // A whole recorded line "sequence,<header>,...*hh" + line end, read by
    // the same byte states as the receiver's line, so that a file and the
    // port refuse the same fields. The checksum digits are not compared
    // (the replay compares them itself). False, not complete, when the
    // header is not one of `isHeader`'s, when the "*" or the line end
    // after the checksum text is missing, or when a field is refused; the
    // raw text is the whole line either way.
    bool ReadRecordedLine(std::string_view text, bool (*isHeader)(std::string_view));
};
