// What the parts of the bench share: the payloads the agent sends, a host
// that serves the English texts and only counts notices, and the table rows.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hxvelmor/HostInterfaces.h"

namespace hxbench {

// A full status as the agent sends it: every member the module reads.
std::string StatusJson(unsigned serial);
// Statistics for both families, counters moving with serial.
std::string StatsJson(unsigned serial);
std::string CommandsJson();
// One frame: 4-byte little-endian length of type byte plus payload, type, payload.
std::string Frame(char type, const std::string& payload);

// The framing piece hands on this many eight-byte frames from one read.
constexpr std::uint32_t kSmallFrames = 256;

// One line of the table. A row with a reference also shows value / reference.
struct Row {
    Row() = default;
    // The six fields of a plain row, in the order written everywhere.
    Row(std::string name_, double value_, std::string unit_ = "", std::string referenceName_ = "",
        double reference_ = -1, std::string goal_ = "")
        : name(std::move(name_)),
          value(value_),
          unit(std::move(unit_)),
          referenceName(std::move(referenceName_)),
          reference(reference_),
          goal(std::move(goal_)) {}

    std::string name;
    double value = 0;
    std::string unit;
    std::string referenceName;
    double reference = -1;  // < 0: none
    std::string goal;       // the target, as text, or ""
    // The goal as a test, marked met or missed: value (or the ratio, when
    // goalOnRatio) at most goalAtMost. < 0: a goal the table only shows.
    double goalAtMost = -1;
    bool goalOnRatio = false;
    // Interleaved pairs (baseline, current) of one run: the value and the
    // reference are the medians, the ratio is the median of these.
    std::vector<double> pairRatios;
    std::vector<double> pairValues;
    std::vector<double> pairReferences;
};

// A goal that the table marks met or missed.
inline Row WithGoal(Row row, const std::string& text, double atMost, bool onRatio = false) {
    row.goal = text;
    row.goalAtMost = atMost;
    row.goalOnRatio = onRatio;
    return row;
}

double Median(std::vector<double> values);

struct Options {
    bool quick = false;
    const char* baselineModule = nullptr;   // an older build of the module
    const char* baselineNotices = nullptr;  // hx_bench_notices built against it
    unsigned pairs = 7;
};

// The host: texts from data/strings-en.tsv by id through the two-call
// protocol, notices counted (with their bytes) and time-stamped on request.
class BenchHost : public IPresentationHost, public IHostStrings {
public:
    using Clock = std::chrono::steady_clock;

    BenchHost();
    virtual ~BenchHost() = default;

    int SendNotice(int moduleHandle, const char* noticeXml) override;
    int PluginStopped(int moduleHandle) override;
    int GetString(int id, char* buffer, std::uint32_t* length) override;

    std::uint64_t Notices() const { return m_notices.load(); }
    std::uint64_t NoticeBytes() const { return m_bytes.load(std::memory_order_relaxed); }
    // Waits until `count` notices have arrived in all; false at the deadline.
    bool WaitForNotices(std::uint64_t count, std::chrono::milliseconds timeout);

    // The thread that sent the last notice from outside the creating thread:
    // the module's service thread. 0 until one came.
    int ServiceThreadTid() const { return m_serviceTid.load(); }
    bool ServiceThreadCpuNs(std::uint64_t& ns) const;

    // Latency probe: the arrival times of notices number first and first + 3.
    void ArmLatency(std::uint64_t firstNotice);
    Clock::time_point FirstArrival() const { return m_first; }
    Clock::time_point FourthArrival() const { return m_fourth; }

private:
    std::vector<std::string> m_texts;
    std::atomic<std::uint64_t> m_notices{0};
    std::atomic<std::uint64_t> m_bytes{0};
    std::atomic<std::uint64_t> m_wanted{~0ull};
    std::atomic<int> m_serviceTid{0};
    std::atomic<bool> m_haveClock{false};
    int m_creatorTid;
    long m_cpuClock = 0;  // clockid_t of the service thread
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_latencyFirst = ~0ull;
    Clock::time_point m_first;
    Clock::time_point m_fourth;
};

// Google Benchmark runs of the pieces, as rows.
std::vector<Row> RunPieces(int argc, char** argv);
// The module loaded as a host loads it, driven by a loopback agent. With a
// baseline module, both are loaded at once and their CPU and allocation
// figures are measured in interleaved pairs first.
std::vector<Row> RunWholePath(const Options& options);
// The notices of one status and one statistics update, the baseline's
// hx_bench_notices and this tree's run in turn; nothing without a baseline.
std::vector<Row> RunNoticePairs(const Options& options);
// The agent identity check with idle connections of another user (PeerCheck.cpp).
std::vector<Row> RunPeerCheck(bool quick);

}  // namespace hxbench
