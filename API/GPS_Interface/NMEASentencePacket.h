#pragma once
// Field handling shared by the text sentences of the GPS port (GGA, VTG,
// the autosteer reply and the boom-status sentence): the end of a numeric
// or unit field, the strict line end, the "*" that ends the checksummed part
// in one of two states, and reading a whole recorded line by the byte states.
//
// The receiver's sentences (GGA, VTG) end by one rule, the link's and the
// replay's: once its checksum matched, a sentence is good whatever follows
// it up to its line end (LF or CR) or the next "$" (bytes after the
// checksum, NULs in place of the line end, no line end at all); it ends
// there. Before the checksum matched, the next "$" cuts it short.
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
    // The receiver's rule (above): the checksum digits, then `lineEndState`,
    // where SentenceEndByte finishes at LF or CR and passes over the rest.
    void SentenceChecksumByte(uint8_t b, int lineEndState);
    void SentenceEndByte(uint8_t b);
    // The shared text rule for a sentence whose checksummed part ends at a
    // "*" met in either of two states (an optional last field).
    bool PutCharStarIn(uint8_t b, int lastState, int optionalState);
    // A whole recorded sentence "sequence,<header>,..." as it stood up to
    // its line end, the next "$" or the file's end, fed byte by byte to the
    // same states as the receiver's line: the text's end (or a "$" in it)
    // is the next sentence starting. So a file and the port refuse and take
    // the same sentences. False, not complete, when the header is not one
    // of `isHeader`'s or the states refuse it; the raw text is the whole
    // text either way.
    bool ReadRecordedLine(std::string_view text, bool (*isHeader)(std::string_view));
};
