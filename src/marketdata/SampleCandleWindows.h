#pragma once
// The list of cache windows written from the shipped samples.
//
// The shipped candle histories are generated samples, not market data. The seeding records
// the file name of every window it writes from them under this user-defaults key (local, not
// mirrored), so that a user with market-data keys never gets a sample back as real history
// and real bars are never merged into one. A window leaves the list once a real save
// replaces or deletes it; clearing the cache empties it.
#include <string>
#include <vector>

namespace quillex::marketdata {

inline constexpr const char* bundledCandleSampleWindowsKey = "bundledCandleSeed_sampleWindows";

// Whether a load may answer from a sample window (only while no market-data keys exist).
enum class SampleWindowUse { allow, skip };

// The recorded sample window file names ("AAPL_5m_120M.json"), in recording order.
std::vector<std::string> sampleCandleWindows();
void recordSampleCandleWindow(const std::string& fileName);
void forgetSampleCandleWindows(const std::vector<std::string>& fileNames);
// Empties the list (the cache was cleared).
void forgetAllSampleCandleWindows();

}  // namespace quillex::marketdata
