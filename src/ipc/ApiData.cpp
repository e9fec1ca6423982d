#include "ipc/ApiData.h"

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <stdexcept>

// The JSON reader still includes the old bind header; keep its notice quiet.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "ipc/AgentWords.h"
#include "ipc/WireFormat.h"
#include "log/AppLog.h"

namespace {

typedef boost::property_tree::ptree Tree;

// The agent's own words; the order is the order in which they are tested.
const char* const kProtectionStatuses[] = {
    "reserved",          "encrypted",          "protected",        "behindVA", "protectedNetwork",
    "vpnTrustedNetwork", "kvtxTrustedNetwork", "disabledDueToVpn", "open",
};
const char* const kIpBlockingStatuses[] = {"notProtected", "inProgress", "partial", "protected"};
const char* const kAgentStatuses[] = {"ok", hxipc::kAgentUnavailable, "noOrginfo", "noDotNet4", "kextApprovalRequired"};

// std::string against a C string compares lengths too, so a value with a
// trailing NUL or blank never matches.
template <std::size_t N>
bool IsOneOf(const std::string& value, const char* const (&list)[N]) {
    for (const char* candidate : list) {
        if (value == candidate) return true;
    }
    return false;
}

// Where the reader starts: it takes a leading 0xEF byte for a UTF-8 BOM and
// skips it with the next two bytes, whatever they are. Both checks below
// must start there too, or a quote among those bytes would mislead them.
std::size_t ReaderStart(const std::string& json) {
    return !json.empty() && static_cast<unsigned char>(json[0]) == 0xEF ? std::min<std::size_t>(3, json.size()) : 0;
}

// The JSON reader accepts any value at the top, but an array or a scalar
// would otherwise pass as an empty object and be reported as applied. Only
// called after the reader accepted the text, so the first significant byte
// tells the kind of the top-level value.
bool IsObjectText(const std::string& json) {
    std::size_t pos = ReaderStart(json);
    while (pos < json.size() && (json[pos] == ' ' || json[pos] == '\t' || json[pos] == '\n' || json[pos] == '\r')) {
        ++pos;
    }
    return pos < json.size() && json[pos] == '{';
}

// The reader descends recursively, a few hundred bytes of stack per level
// without optimisation, so a small payload of nothing but brackets would come
// close to a 1 MiB thread stack. The agent's own payloads nest three levels.
const int kMaxNesting = 64;

// Brackets inside strings do not nest. The reader stops at the first byte it
// cannot use, so counting past such a byte can only overestimate its depth.
bool IsNestedTooDeep(const std::string& json) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = ReaderStart(json); i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

void ReadTree(const std::string& json, Tree& tree) {
    if (IsNestedTooDeep(json)) throw std::runtime_error("nesting too deep");
    std::istringstream stream(json);
    boost::property_tree::read_json(stream, tree);
    if (!IsObjectText(json)) throw std::runtime_error("top-level value is not an object");
}

// What a getter answers for an address family it does not know.
const std::string& NoText() {
    static const std::string empty;
    return empty;
}

}  // namespace

CIpcApiData::CIpcApiData()
    : m_strV4ProtectionStatus("open"),
      m_strV6ProtectionStatus("open"),
      m_strV4IpBlockingStatus("notProtected"),
      m_bV4IpBlockingConnectionError(false),
      m_strV6IpBlockingStatus("notProtected"),
      m_bV6IpBlockingConnectionError(false),
      m_timeLastConnected(0),
      m_bLogUploadEnabled(false),
      m_strClientName(hxipc::kUnknownClient),
      m_strUserName(hxipc::kUnknownUser),
      m_strAgentStatus("ok"),
      m_uiUdpRequestCountV4(0),
      m_uiUdpRequestCountV6(0),
      m_uiUdpResponseCountV4(0),
      m_uiUdpResponseCountV6(0),
      m_uiTcpRequestCountV4(0),
      m_uiTcpRequestCountV6(0),
      m_uiTcpResponseCountV4(0),
      m_uiTcpResponseCountV6(0) {}

CIpcApiData::~CIpcApiData() = default;

void CIpcApiData::SetProtectionStatus(int addressFamily, const std::string& value) {
    if (addressFamily == kFamilyIPv4) {
        m_strV4ProtectionStatus = value.c_str();
    } else if (addressFamily == kFamilyIPv6) {
        m_strV6ProtectionStatus = value.c_str();
    }
}

const std::string& CIpcApiData::GetProtectionStatus(int addressFamily) const {
    if (addressFamily == kFamilyIPv4) return m_strV4ProtectionStatus;
    if (addressFamily == kFamilyIPv6) return m_strV6ProtectionStatus;
    return NoText();
}

void CIpcApiData::SetIpBlockingStatus(int addressFamily, const std::string& value) {
    if (addressFamily == kFamilyIPv4) {
        m_strV4IpBlockingStatus = value.c_str();
    } else if (addressFamily == kFamilyIPv6) {
        m_strV6IpBlockingStatus = value.c_str();
    }
}

const std::string& CIpcApiData::GetIpBlockingStatus(int addressFamily) const {
    if (addressFamily == kFamilyIPv4) return m_strV4IpBlockingStatus;
    if (addressFamily == kFamilyIPv6) return m_strV6IpBlockingStatus;
    return NoText();
}

void CIpcApiData::SetIpBlockingConnectionError(int addressFamily, bool value) {
    if (addressFamily == kFamilyIPv4) {
        m_bV4IpBlockingConnectionError = value;
    } else if (addressFamily == kFamilyIPv6) {
        m_bV6IpBlockingConnectionError = value;
    }
}

bool CIpcApiData::GetIpBlockingConnectionError(int addressFamily) const {
    if (addressFamily == kFamilyIPv4) return m_bV4IpBlockingConnectionError;
    if (addressFamily == kFamilyIPv6) return m_bV6IpBlockingConnectionError;
    return false;
}

void CIpcApiData::SetRequestCount(int addressFamily, int transport, std::uint32_t value) {
    if (addressFamily == kFamilyIPv4 && transport == kTransportUdp) {
        m_uiUdpRequestCountV4 = value;
    } else if (addressFamily == kFamilyIPv6 && transport == kTransportUdp) {
        m_uiUdpRequestCountV6 = value;
    } else if (addressFamily == kFamilyIPv4 && transport == kTransportTcp) {
        m_uiTcpRequestCountV4 = value;
    } else if (addressFamily == kFamilyIPv6 && transport == kTransportTcp) {
        m_uiTcpRequestCountV6 = value;
    }
}

void CIpcApiData::SetResponseCount(int addressFamily, int transport, std::uint32_t value) {
    if (addressFamily == kFamilyIPv4 && transport == kTransportUdp) {
        m_uiUdpResponseCountV4 = value;
    } else if (addressFamily == kFamilyIPv6 && transport == kTransportUdp) {
        m_uiUdpResponseCountV6 = value;
    } else if (addressFamily == kFamilyIPv4 && transport == kTransportTcp) {
        m_uiTcpResponseCountV4 = value;
    } else if (addressFamily == kFamilyIPv6 && transport == kTransportTcp) {
        m_uiTcpResponseCountV6 = value;
    }
}

std::uint32_t CIpcApiData::GetRequestCount(int addressFamily, int transport) const {
    if (addressFamily == kFamilyIPv4 && transport == kTransportUdp) return m_uiUdpRequestCountV4;
    if (addressFamily == kFamilyIPv6 && transport == kTransportUdp) return m_uiUdpRequestCountV6;
    if (addressFamily == kFamilyIPv4 && transport == kTransportTcp) return m_uiTcpRequestCountV4;
    if (addressFamily == kFamilyIPv6 && transport == kTransportTcp) return m_uiTcpRequestCountV6;
    return 0;
}

std::uint32_t CIpcApiData::GetResponseCount(int addressFamily, int transport) const {
    if (addressFamily == kFamilyIPv4 && transport == kTransportUdp) return m_uiUdpResponseCountV4;
    if (addressFamily == kFamilyIPv6 && transport == kTransportUdp) return m_uiUdpResponseCountV6;
    if (addressFamily == kFamilyIPv4 && transport == kTransportTcp) return m_uiTcpResponseCountV4;
    if (addressFamily == kFamilyIPv6 && transport == kTransportTcp) return m_uiTcpResponseCountV6;
    return 0;
}

bool CIpcApiData::IsValidProtectionStatus(const std::string& value) { return IsOneOf(value, kProtectionStatuses); }

bool CIpcApiData::IsValidIpBlockingStatus(const std::string& value) { return IsOneOf(value, kIpBlockingStatuses); }

bool CIpcApiData::IsValidAgentStatus(const std::string& value) { return IsOneOf(value, kAgentStatuses); }

bool CIpcApiData::FromJson(char type, const std::string& json) {
    // An empty payload is refused before its type is looked at.
    if (json.empty()) {
        HX_LOG(LOG_ERROR, "CIpcApiData::FromJson", "bad json payload parameter");
        return false;
    }
    switch (type) {
        case hxwire::kStatusType: return parseStatusPayload(json);
        case hxwire::kStatisticsType: return parseStatsPayload(json);
        case hxwire::kCommandType: return parseCommandPayload(json);
        default: break;
    }
    HX_LOG(LOG_ERROR, "CIpcApiData::FromJson", "Bad payload type parameter - %c", type);
    return false;
}

bool CIpcApiData::parseStatusPayload(const std::string& json) {
    HX_LOG(LOG_DEBUG, "CIpcApiData::parseStatusPayload", "parsing status payload\n%s", json.c_str());
    try {
        Tree tree;
        ReadTree(json, tree);

        struct Family {
            int addressFamily;
            const char* dnsName;
            const char* ipName;
        };
        const Family families[] = {
            {kFamilyIPv4, "Dns4", "Ip4"},
            {kFamilyIPv6, "Dns6", "Ip6"},
        };
        for (const Family& family : families) {
            Tree::const_assoc_iterator dns = tree.find(family.dnsName);
            if (dns != tree.not_found()) {
                for (const Tree::value_type& child : dns->second) {
                    if (child.first != "ProtectionState") continue;
                    if (!IsValidProtectionStatus(child.second.data())) {
                        throw std::runtime_error("unexpected protection state");
                    }
                    SetProtectionStatus(family.addressFamily, child.second.data());
                }
            }
            Tree::const_assoc_iterator ip = tree.find(family.ipName);
            if (ip != tree.not_found()) {
                for (const Tree::value_type& child : ip->second) {
                    if (child.first == "ProtectionState") {
                        if (!IsValidIpBlockingStatus(child.second.data())) {
                            throw std::runtime_error("unexpected IP blocking state");
                        }
                        SetIpBlockingStatus(family.addressFamily, child.second.data());
                    } else if (child.first == "connectionError") {
                        SetIpBlockingConnectionError(family.addressFamily, child.second.data() == "true");
                    }
                }
            }
        }

        // All lookups first, then the values in a fixed order, so a bad time
        // stops the payload before any of the later members is touched.
        const Tree::const_assoc_iterator time = tree.find("LastConnectedTime");
        const Tree::const_assoc_iterator logUpload = tree.find("LogUploadEnabled");
        const Tree::const_assoc_iterator clientName = tree.find("ClientName");
        const Tree::const_assoc_iterator userName = tree.find("UserName");
        const Tree::const_assoc_iterator agentStatus = tree.find("AgentStatus");
        if (time != tree.not_found()) SetTimeLastConnected(boost::lexical_cast<std::int64_t>(time->second.data()));
        if (logUpload != tree.not_found()) SetLogUploadEnabled(logUpload->second.data() == "true");
        if (clientName != tree.not_found()) SetClientName(clientName->second.data());
        if (userName != tree.not_found()) SetUserName(userName->second.data());
        if (agentStatus != tree.not_found()) {
            if (!IsValidAgentStatus(agentStatus->second.data())) throw std::runtime_error("unexpected agent status");
            SetAgentStatus(agentStatus->second.data());
        }
        return true;
    } catch (const std::exception& e) {
        HX_LOG(LOG_ERROR, "CIpcApiData::parseStatusPayload", "failed to parse status payload: %s", e.what());
        return false;
    }
}

bool CIpcApiData::parseStatsPayload(const std::string& json) {
    HX_LOG(LOG_DEBUG, "CIpcApiData::parseStatsPayload", "parsing stats payload\n%s", json.c_str());
    try {
        Tree tree;
        ReadTree(json, tree);

        struct Family {
            int addressFamily;
            const char* name;
        };
        const Family families[] = {{kFamilyIPv4, "Dns4"}, {kFamilyIPv6, "Dns6"}};
        for (const Family& family : families) {
            Tree::const_assoc_iterator dns = tree.find(family.name);
            if (dns == tree.not_found()) continue;
            for (const Tree::value_type& child : dns->second) {
                int transport = 0;
                if (child.first == "Udp") {
                    transport = kTransportUdp;
                } else if (child.first == "Tcp") {
                    transport = kTransportTcp;
                } else {
                    continue;
                }
                // Looked up again by name: a repeated transport member counts
                // the first one's values again.
                const Tree& counters = dns->second.find(child.first)->second;
                for (const Tree::value_type& counter : counters) {
                    if (counter.first == "ReqCnt") {
                        SetRequestCount(family.addressFamily, transport,
                                        boost::lexical_cast<std::uint32_t>(counter.second.data()));
                    } else if (counter.first == "RespCnt") {
                        SetResponseCount(family.addressFamily, transport,
                                         boost::lexical_cast<std::uint32_t>(counter.second.data()));
                    }
                }
            }
        }
        return true;
    } catch (const std::exception& e) {
        HX_LOG(LOG_ERROR, "CIpcApiData::parseStatsPayload", "failed to parse stats payload: %s", e.what());
        return false;
    }
}

bool CIpcApiData::parseCommandPayload(const std::string& json) {
    // All or nothing: a payload rejected part-way takes back what it queued, so
    // nothing of it is ever handed out, not even with a later payload.
    const std::size_t queuedBefore = m_commands.size();
    try {
        Tree tree;
        ReadTree(json, tree);

        Tree::const_assoc_iterator commands = tree.find("Commands");
        if (commands != tree.not_found()) {
            for (const Tree::value_type& element : commands->second) {
                // get_child throws "No such node (Command)" for an element without it.
                if (!QueueCommand(element.second.get_child("Command").data())) {
                    throw std::runtime_error("unexpected Command");
                }
            }
        }
        return true;
    } catch (const std::exception& e) {
        m_commands.erase(m_commands.begin() + static_cast<std::ptrdiff_t>(queuedBefore), m_commands.end());
        HX_LOG(LOG_ERROR, "CIpcApiData::parseCommandPayload", "failed to parse command payload: %s", e.what());
        return false;
    }
}

bool CIpcApiData::QueueCommand(const std::string& command) {
    if (command == hxipc::kNotifyExitForUpdate) {
        m_commands.push_back(command);
        return true;
    }
    HX_LOG(LOG_ERROR, "CIpcApiData::QueueCommand", "Invalid command - %s", command.c_str());
    return false;
}

std::deque<std::string> CIpcApiData::TakeCommands() {
    std::deque<std::string> taken;
    taken.swap(m_commands);
    return taken;
}
