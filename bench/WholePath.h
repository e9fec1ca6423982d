// The pieces of the whole-path figures (WholePath.cpp, InterleavedPairs.cpp):
// the agent's end of the loopback link, the module loaded as a host loads it,
// and the figures read from the service thread and /proc.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Bench.h"
#include "hxvelmor/Plugin.h"
#include "hxvelmor/PresentationPlugin.h"

namespace hxbench {
namespace wholepath {

using Clock = std::chrono::steady_clock;

constexpr unsigned short kAgentPort = 62722;

// Throws what failed, with errno's text when there is one.
[[noreturn]] void Fail(const std::string& what);

// The agent's end (AgentLink.cpp): loopback sockets and the frames it writes.
int Listen(unsigned short port, unsigned short* boundPort = nullptr);
int Accept(int listener, std::chrono::milliseconds timeout);
int Connect(unsigned short port);
void SendAll(int fd, const std::string& bytes);
// count frames of one type ('A' status, else statistics), serials from serial0.
std::string Frames(char type, unsigned count, unsigned serial0);

// The built module and its presentation plug-in, as a host holds them
// (HostedModule.cpp).
class HostedModule {
public:
    HostedModule(BenchHost& host, const char* path);
    ~HostedModule();
    HostedModule(const HostedModule&) = delete;
    HostedModule& operator=(const HostedModule&) = delete;

    void Start();
    // How long Stop took.
    Clock::duration Stop();

private:
    BenchHost& m_host;
    void* m_handle = nullptr;
    CreatePluginFn m_create = nullptr;
    DisposePluginFn m_dispose = nullptr;
    IPresentationPlugin* m_plugin = nullptr;
    int m_context = 0;
    bool m_bStarted = false;
};

struct Burst {
    double cpuUs = 0;  // per frame, the service thread's CPU clock
    double allocs = 0;
    double bytes = 0;
    double wallUs = 0;
    double notices = 0;
};

// Sends count frames of one kind in one stream and measures the service
// thread while it turns them into notices.
Burst MeasureBurst(BenchHost& host, int agent, const std::string& bytes, unsigned count, unsigned noticesPerFrame);

// Figures of the process (ProcessFigures.cpp).
double Percentile(std::vector<double> v, double p);
long RssKb();
// Context switches (voluntary and not) summed over the process's threads but
// the bench's own main thread: each one is a wake-up of a module thread.
long ModuleWakeups(int mainTid);

inline double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }
inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Both modules side by side, burst after burst (InterleavedPairs.cpp).
std::vector<Row> MeasurePairs(const Options& options, const char* baselineModule);

}  // namespace wholepath
}  // namespace hxbench
