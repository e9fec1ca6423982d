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
    static constexpr int kFamilyIPv4 = 2;    // AF_INET
    static constexpr int kFamilyIPv6 = 23;   // AF_INET6
    static constexpr int kTransportTcp = 1;  // SOCK_STREAM
    static constexpr int kTransportUdp = 2;  // SOCK_DGRAM

    CIpcApiData();
    virtual ~CIpcApiData();
    CIpcApiData(const CIpcApiData&) = delete;
    CIpcApiData& operator=(const CIpcApiData&) = delete;

    // An address family or transport other than the constants above selects
    // nothing: setters leave everything alone, getters return "", false or 0.
    // String setters store the value up to its first NUL. Getters hand out
    // references to the members, valid while the data lives and is not changed;
    // readers copy what they keep under the manager's mutex.
    void SetProtectionStatus(int addressFamily, const std::string& value);
    const std::string& GetProtectionStatus(int addressFamily) const;
    void SetIpBlockingStatus(int addressFamily, const std::string& value);
    const std::string& GetIpBlockingStatus(int addressFamily) const;
    void SetIpBlockingConnectionError(int addressFamily, bool value);
    bool GetIpBlockingConnectionError(int addressFamily) const;
    void SetRequestCount(int addressFamily, int transport, std::uint32_t value);
    std::uint32_t GetRequestCount(int addressFamily, int transport) const;
    void SetResponseCount(int addressFamily, int transport, std::uint32_t value);
    std::uint32_t GetResponseCount(int addressFamily, int transport) const;
    void SetTimeLastConnected(std::int64_t secondsSince1970) { m_timeLastConnected = secondsSince1970; }
    std::int64_t GetTimeLastConnected() const { return m_timeLastConnected; }
    void SetLogUploadEnabled(bool value) { m_bLogUploadEnabled = value; }
    bool GetLogUploadEnabled() const { return m_bLogUploadEnabled; }
    void SetClientName(const std::string& value) { m_strClientName = value.c_str(); }
    const std::string& GetClientName() const { return m_strClientName; }
    void SetUserName(const std::string& value) { m_strUserName = value.c_str(); }
    const std::string& GetUserName() const { return m_strUserName; }
    void SetAgentStatus(const std::string& value) { m_strAgentStatus = value.c_str(); }
    const std::string& GetAgentStatus() const { return m_strAgentStatus; }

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

    // What is queued, oldest first, without taking it.
    const std::deque<std::string>& QueuedCommands() const { return m_commands; }

private:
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

    bool parseStatusPayload(const std::string& json);
    bool parseStatsPayload(const std::string& json);
    bool parseCommandPayload(const std::string& json);
};
