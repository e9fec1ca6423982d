// Shared pieces of the payload-model suites: a fixture with the recording log
// and a comparable copy of the data's values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "ipc/ApiData.h"
#include "log/AppLog.h"
#include "platform/Platform.h"
#include "support/TestLog.h"
#include "testing/Recording.h"

namespace ipcdata_test {

// GoogleTest builds a new fixture for each test, so each test gets a log object of its own. A
// suite can use the class under an alias, as ParseStack does, and so carry its own name.
class DataTest : public ::testing::Test {
protected:
    // A constructor cannot report a fatal failure, so the log is checked here; if it was not set
    // up, the test body does not run.
    void SetUp() override { ASSERT_TRUE(m_log.ok()); }

    hxtest::ScopedTestLog m_log{hxtest::ScopedTestLog::Verbose::Off};
};

// Every value member of the data, in declaration order, for whole-state comparisons.
struct DataState {
    // Capture and Defaults fill this aggregate by position. Moving a member means moving its value
    // in both, and swapping two neighbours of one type would still compile.
    std::string v4Protection, v6Protection, v4IpBlocking;
    bool v4ConnectionError;
    std::string v6IpBlocking;
    bool v6ConnectionError;
    std::int64_t timeLastConnected;
    bool logUploadEnabled;
    std::string clientName, userName, agentStatus;
    std::uint32_t udpReqV4, udpReqV6, udpRespV4, udpRespV6, tcpReqV4, tcpReqV6, tcpRespV4, tcpRespV6;
    // Only the number of queued commands is kept, so states with different commands but equal
    // counts compare equal.
    std::size_t queued;

    // A member added to the struct has to be added here too, or two states that differ in it still
    // compare equal.
    bool operator==(const DataState& o) const {
        return v4Protection == o.v4Protection && v6Protection == o.v6Protection && v4IpBlocking == o.v4IpBlocking &&
               v4ConnectionError == o.v4ConnectionError && v6IpBlocking == o.v6IpBlocking &&
               v6ConnectionError == o.v6ConnectionError && timeLastConnected == o.timeLastConnected &&
               logUploadEnabled == o.logUploadEnabled && clientName == o.clientName && userName == o.userName &&
               agentStatus == o.agentStatus && udpReqV4 == o.udpReqV4 && udpReqV6 == o.udpReqV6 &&
               udpRespV4 == o.udpRespV4 && udpRespV6 == o.udpRespV6 && tcpReqV4 == o.tcpReqV4 &&
               tcpReqV6 == o.tcpReqV6 && tcpRespV4 == o.tcpRespV4 && tcpRespV6 == o.tcpRespV6 && queued == o.queued;
    }
};

inline void PrintTo(const DataState& s, std::ostream* os) {
    *os << "{v4Prot=" << s.v4Protection << " v6Prot=" << s.v6Protection << " v4Ip=" << s.v4IpBlocking
        << " v4Err=" << s.v4ConnectionError << " v6Ip=" << s.v6IpBlocking << " v6Err=" << s.v6ConnectionError
        << " time=" << s.timeLastConnected << " logUpload=" << s.logUploadEnabled << " client=\"" << s.clientName
        << "\" user=\"" << s.userName << "\" agent=" << s.agentStatus << " udpReq=" << s.udpReqV4 << "/" << s.udpReqV6
        << " udpResp=" << s.udpRespV4 << "/" << s.udpRespV6 << " tcpReq=" << s.tcpReqV4 << "/" << s.tcpReqV6
        << " tcpResp=" << s.tcpRespV4 << "/" << s.tcpRespV6 << " queued=" << s.queued << "}";
}

inline DataState Capture(const CIpcApiData& d) {
    using D = CIpcApiData;
    const int v4 = D::kFamilyIPv4, v6 = D::kFamilyIPv6, udp = D::kTransportUdp, tcp = D::kTransportTcp;
    return DataState{d.GetProtectionStatus(v4),   d.GetProtectionStatus(v6),
                     d.GetIpBlockingStatus(v4),   d.GetIpBlockingConnectionError(v4),
                     d.GetIpBlockingStatus(v6),   d.GetIpBlockingConnectionError(v6),
                     d.GetTimeLastConnected(),    d.GetLogUploadEnabled(),
                     d.GetClientName(),           d.GetUserName(),
                     d.GetAgentStatus(),          d.GetRequestCount(v4, udp),
                     d.GetRequestCount(v6, udp),  d.GetResponseCount(v4, udp),
                     d.GetResponseCount(v6, udp), d.GetRequestCount(v4, tcp),
                     d.GetRequestCount(v6, tcp),  d.GetResponseCount(v4, tcp),
                     d.GetResponseCount(v6, tcp), d.QueuedCommands().size()};
}

// The values a freshly made object holds.
inline DataState Defaults() {
    return DataState{"open",
                     "open",
                     "notProtected",
                     false,
                     "notProtected",
                     false,
                     0,
                     false,
                     "UnknownClient",
                     "UnknownUser",
                     "ok",
                     0,
                     0,
                     0,
                     0,
                     0,
                     0,
                     0,
                     0,
                     0};
}

// The one error a rejected payload leaves, from ApiData.cpp with this label
// and text; with error null, no message at all.
inline void ExpectOneErrorOrNone(const hxtest::ScopedTestLog& log, const char* label, const char* error) {
    const auto messages = log.Events();
    if (error == nullptr) {
        EXPECT_TRUE(messages.empty()) << messages.front().message;
        return;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, hxplat::kEventTypeError);
    EXPECT_EQ(messages[0].label, label);
    EXPECT_EQ(messages[0].file, "ApiData.cpp");
    EXPECT_EQ(messages[0].message, error);
}

}  // namespace ipcdata_test
