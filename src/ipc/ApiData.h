// What the local agent last reported: statuses, names, counters and the
// commands waiting for the GUI side. One instance lives inside the connection
// manager and is guarded by the manager's mutex; it has no lock of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

class CIpcApiData {
public:
    // Address families and transports use the Windows socket constants so the
    // values read the same on every platform.
    static constexpr int kFamilyIPv4 = 2;      // AF_INET
    static constexpr int kFamilyIPv6 = 23;     // AF_INET6
    static constexpr int kTransportTcp = 1;    // SOCK_STREAM
    static constexpr int kTransportUdp = 2;    // SOCK_DGRAM

    CIpcApiData();
    virtual ~CIpcApiData();
    CIpcApiData(const CIpcApiData&) = delete;
    CIpcApiData& operator=(const CIpcApiData&) = delete;

    // An address family or transport other than the constants above selects
    // nothing: setters leave everything alone, string getters return "".
    // String setters store the value up to its first NUL.
    void SetProtectionStatus(int addressFamily, const std::string& value);
    std::string GetProtectionStatus(int addressFamily) const;
    void SetIpBlockingStatus(int addressFamily, const std::string& value);
    std::string GetIpBlockingStatus(int addressFamily) const;
    void SetRequestCount(int addressFamily, int transport, std::uint32_t value);
    void SetResponseCount(int addressFamily, int transport, std::uint32_t value);
    std::string GetClientName() const;
    std::string GetUserName() const;
    std::string GetAgentStatus() const;
    void SetAgentStatus(const std::string& value);

    // Exact, case-sensitive membership in the agent's value lists.
    static bool IsValidProtectionStatus(const std::string& value);
    static bool IsValidIpBlockingStatus(const std::string& value);
    static bool IsValidAgentStatus(const std::string& value);

    // Applies one agent payload ('A' status, 'B' statistics, 'C' commands) in
    // place. False, with one logged reason, when the payload is rejected; what a
    // status or statistics payload applied before the rejection stays applied,
    // while a rejected commands payload queues none of its commands. Never throws.
    bool FromJson(char type, const std::string& json);

    // Queues a known command; false (and logged) for anything else.
    bool QueueCommand(const std::string& command);
    // Everything queued, oldest first; the queue is left empty.
    std::deque<std::string> TakeCommands();

    // Read directly by the connection manager's copy operations.
    std::string m_strV4ProtectionStatus;
    std::string m_strV6ProtectionStatus;
    std::string m_strV4IpBlockingStatus;
    bool m_bV4IpBlockingConnectionError;
    std::string m_strV6IpBlockingStatus;
    bool m_bV6IpBlockingConnectionError;
    std::int64_t m_timeLastConnected;  // seconds since 1970-01-01 UTC
    bool m_bLogUploadEnabled;
    std::string m_strClientName;
    std::string m_strUserName;
    std::string m_strAgentStatus;
    std::uint32_t m_uiUdpRequestCountV4;
    std::uint32_t m_uiUdpRequestCountV6;
    std::uint32_t m_uiUdpResponseCountV4;
    std::uint32_t m_uiUdpResponseCountV6;
    std::uint32_t m_uiTcpRequestCountV4;
    std::uint32_t m_uiTcpRequestCountV6;
    std::uint32_t m_uiTcpResponseCountV4;
    std::uint32_t m_uiTcpResponseCountV6;
    std::deque<std::string> m_commands;

private:
    bool parseStatusPayload(const std::string& json);
    bool parseStatsPayload(const std::string& json);
    bool parseCommandPayload(const std::string& json);
};
