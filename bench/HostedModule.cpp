// The built module loaded with dlopen and its presentation plug-in started, as
// a host does it, and a burst of frames measured on its service thread.

#include <dlfcn.h>

#include <stdexcept>

#include "CountingAlloc.h"
#include "WholePath.h"

namespace hxbench {
namespace wholepath {

HostedModule::HostedModule(BenchHost& host, const char* path) : m_host(host) {
    // RTLD_LOCAL keeps this module's symbols from serving libraries loaded later, which matters
    // when MeasurePairs loads two builds at once. RTLD_NOW resolves functions here instead of at
    // their first call inside a measurement.
    m_handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
    m_create = reinterpret_cast<CreatePluginFn>(::dlsym(m_handle, "CreatePlugin"));
    m_dispose = reinterpret_cast<DisposePluginFn>(::dlsym(m_handle, "DisposePlugin"));
    if (m_create == nullptr || m_dispose == nullptr) throw std::runtime_error("module exports missing");
    Plugin* plugin = m_create(hxplugin::kPresentationInterface);
    if (plugin == nullptr) throw std::runtime_error("CreatePlugin refused the presentation interface");
    m_plugin = static_cast<IPresentationPlugin*>(plugin);
    if (m_plugin->Init(&m_context, 7, &m_host, &m_host) != PluginResult::Ok) throw std::runtime_error("Init");
}

// The module is unloaded last, because Stop, Uninit and the dispose function all run code that
// lives in it.
HostedModule::~HostedModule() {
    if (m_bStarted) m_plugin->Stop();
    m_plugin->Uninit();
    m_dispose(m_plugin);
    ::dlclose(m_handle);
}

void HostedModule::Start() {
    if (m_plugin->Start() != PluginResult::Ok) throw std::runtime_error("Start");
    // Set only after a successful start, so the destructor doesn't stop a plug-in that never ran.
    m_bStarted = true;
}

// Times only the plug-in's own Stop, and clears the flag so the destructor doesn't stop it again.
Clock::duration HostedModule::Stop() {
    const auto t0 = Clock::now();
    m_plugin->Stop();
    const auto t1 = Clock::now();
    m_bStarted = false;
    return t1 - t0;
}

using namespace std::chrono_literals;

// The caller builds bytes beforehand, since allocations are counted for the whole process. Each
// result is a difference divided by count: 3,000,000 ns over 200 frames is 15 µs per frame.
Burst MeasureBurst(BenchHost& host, int agent, const std::string& bytes, unsigned count, unsigned noticesPerFrame) {
    const std::uint64_t notices0 = host.Notices();
    std::uint64_t cpu0 = 0;
    std::uint64_t cpu1 = 0;
    host.ServiceThreadCpuNs(cpu0);
    const AllocCount a0 = Allocations();
    const auto t0 = Clock::now();
    SendAll(agent, bytes);
    const std::uint64_t wanted = notices0 + static_cast<std::uint64_t>(count) * noticesPerFrame;
    // The frames are handled on another thread, so the second readings must wait for the last
    // notice. 200 frames of 4 notices wait for 800 beyond notices0.
    if (!host.WaitForNotices(wanted, 120s)) throw std::runtime_error("notices missing after a burst");
    const auto t1 = Clock::now();
    const AllocCount a1 = Allocations();
    host.ServiceThreadCpuNs(cpu1);
    const double n = count;
    return {static_cast<double>(cpu1 - cpu0) / 1000.0 / n, static_cast<double>(a1.calls - a0.calls) / n,
            static_cast<double>(a1.bytes - a0.bytes) / n, Us(t1 - t0) / n,
            static_cast<double>(host.Notices() - notices0) / n};
}

}  // namespace wholepath
}  // namespace hxbench
