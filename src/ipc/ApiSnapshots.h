// Copies of the agent's latest state as handed to callbacks.
#pragma once

#include <cstdint>
#include <string>

// Plain records that CApiIpcMgr's getStatus and getStatistics overwrite in full under the
// manager's mutex, so a caller then reads its own copy without a lock.
struct StatusSnapshot {
    std::string AgentStatus;
    std::string strV4ProtectionStatus;
    std::string strV6ProtectionStatus;
    std::string strV4IpBlockingStatus;
    bool bV4IpBlockingConnectionError = false;
    std::string strV6IpBlockingStatus;
    bool bV6IpBlockingConnectionError = false;
    std::string strClientName;
    std::string strUserName;
    // Holds -1 until getStatus fills the record, which keeps an unfilled one distinct from time 0.
    std::int64_t timeLastConnected = -1;
    bool bLoggingEnabled = false;
};

// getStatistics copies these counters under a single lock, so no frame is parsed between two of
// them.
struct StatisticsSnapshot {
    std::uint32_t uiTcpRequestCountV4 = 0;
    std::uint32_t uiTcpResponseCountV4 = 0;
    std::uint32_t uiUdpRequestCountV4 = 0;
    std::uint32_t uiUdpResponseCountV4 = 0;
    std::uint32_t uiTcpRequestCountV6 = 0;
    std::uint32_t uiTcpResponseCountV6 = 0;
    std::uint32_t uiUdpRequestCountV6 = 0;
    std::uint32_t uiUdpResponseCountV6 = 0;
};
