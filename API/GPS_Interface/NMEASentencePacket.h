#pragma once
// Field handling shared by the text sentences of the GPS port (GGA, VTG,
// the autosteer reply and the boom-status sentence): the end of a numeric
// or unit field, the strict line end, the "*" that ends the checksummed part
// in one of two states, and reading a whole recorded line field by field.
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
    // accepted.
    void UnitField(uint8_t b, std::string_view letters, int next);
    // The line end by nmea::StrictLineEndStep: finishes at LF, fails on a
    // stray byte.
    void StrictLineEndByte(uint8_t b);
    // The shared text rule for a sentence whose checksummed part ends at a
    // "*" met in either of two states (an optional last field).
    bool PutCharStarIn(uint8_t b, int lastState, int optionalState);
};

// A recorded line read field by field: each read takes the text up to the
// next of `delimiters` and moves past it (or to the end of the text).
class CSentenceFields {
public:
    explicit CSentenceFields(std::string_view text) : text_(text) {}

    int32_t Int(std::string_view delimiters = ",");
    double Real(std::string_view delimiters = ",");
    std::string Text(std::string_view delimiters = ",");
    // Whether the last field read ended at a delimiter.
    bool Delimited() const { return end_ >= 0; }

private:
    void Advance();

    std::string_view text_;
    int pos_ = 0;
    int end_ = -1;
};
