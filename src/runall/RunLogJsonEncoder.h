#pragma once
// The run log's JSON bytes, written by hand in one pass: two-space pretty printing with
// " : " between key and value, every object's keys in byte order (so "tradeEvents" is the
// last top-level key and a reader can cut the file before it), dates as whole-second UTC
// texts, "/" escaped, invalid UTF-8 replaced by U+FFFD.
//
// Encoding never fails: a non-finite number is left out when its member is optional and
// written as 0 when it is required, and its key path is reported so that the writer can
// warn. Runs on the writer's queue; no allocation per event besides the output buffer.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "runall/BacktestRunLogPayload.h"

namespace quillex::runall {

// Where the encoder's bytes go, in chunks of up to a few hundred kilobytes.
class RunLogByteSink {
public:
    virtual ~RunLogByteSink() = default;
    virtual void write(std::string_view bytes) = 0;
};

// Appends to a string the caller owns.
class StringByteSink final : public RunLogByteSink {
public:
    explicit StringByteSink(std::string& out) : out_(out) {}
    void write(std::string_view bytes) override { out_.append(bytes); }

private:
    std::string& out_;
};

// Writes to an open file; failed() tells whether a write came up short.
class FileByteSink final : public RunLogByteSink {
public:
    explicit FileByteSink(std::FILE* file) : file_(file) {}
    void write(std::string_view bytes) override;
    bool failed() const { return failed_; }

private:
    std::FILE* file_;
    bool failed_ = false;
};

struct RunLogEncodeReport {
    // "portfolio.maxDrawdownPercent", "tradeEvents[12].profit", … in file order.
    std::vector<std::string> nonFiniteKeyPaths;
};

RunLogEncodeReport encodeRunLog(const BacktestRunLogPayload& payload, RunLogByteSink& sink);
// The whole document as one string.
std::string encodeRunLogToString(const BacktestRunLogPayload& payload,
                                 RunLogEncodeReport* report = nullptr);

// "2024-01-02T14:30:00Z" appended: the seconds floored, no fraction.
void appendRunLogDate(std::string& out, double time);
// The JSON string literal of a text, quotes included.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace quillex::runall
