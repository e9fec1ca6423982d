// A connection manager on a test-owned I/O service and thread, reporting to a
// callback that records what arrives, as the API plug-in object would see it.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "ipc/ApiIpcMgr.h"
#include "ipc/ApiIpcMgrCB.h"
#include "support/FakeAgent.h"
#include "support/TestLog.h"
#include "support/UpdateLog.h"

namespace hxtest {

// Events read as "status:<client name>", "stats:<IPv4 UDP requests>" and
// "command:<text>"; the copies are taken inside the callback, which also shows
// that the manager's mutex is free there.
class RecordingIpcCB : public IApiIpcMgrCB, public hxtest::UpdateLog {
public:
    void attach(CApiIpcMgr* manager) { m_pManager = manager; }

    void OnStatusUpdate() override {
        StatusSnapshot status;
        m_pManager->getStatus(status);
        Record("status:" + status.strClientName, &status);
    }
    void OnStatisticsUpdate() override {
        StatisticsSnapshot stats;
        m_pManager->getStatistics(stats);
        Record("stats:" + std::to_string(stats.uiUdpRequestCountV4));
    }
    void OnCommand(const std::string& command) override { Record("command:" + command); }

private:
    CApiIpcMgr* m_pManager = nullptr;
};

class ManagerRig {
public:
    ManagerRig() : m_work(boost::asio::make_work_guard(io)) {}
    ~ManagerRig() {
        io.stop();
        if (m_thread.joinable()) m_thread.join();
        if (manager != nullptr) CApiIpcMgr::releaseInstance(manager);
    }
    ManagerRig(const ManagerRig&) = delete;
    ManagerRig& operator=(const ManagerRig&) = delete;

    // Creates the singleton and runs its service on the rig's thread.
    bool Start() {
        if (!CApiIpcMgr::createSingletonInstance(io, &callback, &manager)) return false;
        callback.attach(manager);
        m_thread = std::thread([this] { io.run(); });
        return true;
    }

    boost::asio::io_context io;
    RecordingIpcCB callback;
    CApiIpcMgr* manager = nullptr;

private:
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    std::thread m_thread;
};

// The start of every test that talks to a listening agent: the manager created
// and running, the agent holding its connection and the module having logged it.
inline ::testing::AssertionResult StartConnected(ManagerRig& rig, FakeAgent& agent, const ScopedTestLog& log) {
    if (!agent.listening()) return ::testing::AssertionFailure() << "the agent's port is taken";
    if (!rig.Start()) return ::testing::AssertionFailure() << "no manager was created";
    if (!agent.WaitForConnections(1)) return ::testing::AssertionFailure() << "the module never connected";
    if (!WaitUntil([&] { return log.CountEvents("IPC connection to agent established") == 1; }))
        return ::testing::AssertionFailure() << "the module never logged its connection";
    return ::testing::AssertionSuccess();
}

// Sizes of the module's completed reads, from its "received N bytes" texts.
inline std::vector<std::size_t> ReadSizes(const ScopedTestLog& log) {
    std::vector<std::size_t> sizes;
    static const std::string kPrefix = "received ";
    for (const auto& m : log.DebugTexts()) {
        if (m.label == "CApiIpcMgr::handleReceived" && m.message.compare(0, kPrefix.size(), kPrefix) == 0)
            sizes.push_back(std::stoul(m.message.substr(kPrefix.size())));
    }
    return sizes;
}

inline std::size_t BytesReceived(const ScopedTestLog& log) {
    std::size_t total = 0;
    for (std::size_t n : ReadSizes(log)) total += n;
    return total;
}

inline std::string ErrorText(const char* format, boost::system::error_code ec) {
    char text[512];
    std::snprintf(text, sizeof text, format, ec.value(), ec.message().c_str());
    return text;
}

}  // namespace hxtest
