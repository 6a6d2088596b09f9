#pragma once
// Reading side of the exchange text files: whole lines, the field splitter
// and the number fields. Plain C++, no screens.
//
// Lines end at LF (a CR before it is dropped with the other control bytes).
// A last line without its line break is not given as a line: it is what a
// copy cut short leaves, and its last number may be cut too (CutTail keeps
// it, so the caller can refuse the file). A UTF-8 byte-order mark at the
// start is skipped. A line longer than kMaxLineBytes is refused rather than
// cut, so its tail can never be taken for a record of its own.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

constexpr size_t kMaxLineBytes = 64 * 1024;
// Grid coordinates beyond this are no UTM position (and no real field).
constexpr double kMaxCoordinateMagnitude = 1.0e8;

class CLineReader {
public:
    explicit CLineReader(const std::filesystem::path& file);
    CLineReader(const CLineReader&) = delete;
    CLineReader& operator=(const CLineReader&) = delete;

    bool IsOpen() const { return in_.is_open(); }
    // The next line without its LF. False at the end of the file, on a read
    // error and on a line that is too long (see TooLong, Failed).
    bool Next(std::string& line);
    // Number of the line Next gave last (from 1).
    uint64_t LineNumber() const { return line_; }
    bool TooLong() const { return tooLong_; }
    bool Failed() const { return failed_; }
    // Bytes taken from the file so far.
    uint64_t Offset() const { return offset_; }
    // At the end: the bytes after the last line break, not read as a line.
    const std::string& CutTail() const { return tail_; }

private:
    bool Fill();

    std::ifstream in_;
    std::vector<char> buf_;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    uint64_t line_ = 0;
    uint64_t offset_ = 0;
    bool tooLong_ = false;
    bool failed_ = false;
    bool started_ = false;
    std::string tail_;
};

// Splits a line into fields at ','. Bytes 1..32 also end a field and are
// dropped, so blanks around a comma vanish and a blank inside a name splits
// it; bytes from 128 up are characters. A field that starts with '"' runs
// to the matching quote ("" inside stands for one; an unclosed quote runs to
// the end of the line). Two commas give an empty field between them, and a
// comma that ends the line one empty field after it. False for a line that
// holds a NUL byte (fields then undefined).
bool SplitFields(std::string_view line, std::vector<std::string>& fields);

// ASCII comparison without case.
bool SameKeyword(std::string_view field, std::string_view keyword);

// A whole field as a finite decimal number, or nullopt ("nan", "inf", an
// overflow, trailing text: all refused).
std::optional<double> ParseNumberField(std::string_view field);
// A whole field as a decimal integer that fits 32 bits, or nullopt.
std::optional<int32_t> ParseIntegerField(std::string_view field);

}  // namespace exchange
