/*
 * Runs one payload twice through the same CIpcApiData and aborts at the first property that fails.
 * State is compared as text, from an untouched object, after the first call and after the second;
 * the log is read back after each call to learn the reason for a rejection. That reason decides
 * whether the rejected payload was allowed to change anything. The log must be cleared before each
 * FromJson call, since CheckLog takes every error record it finds as coming from that call.
 */
#include "PayloadFuzz.h"

#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ipc/ApiData.h"

namespace hxfuzz {
namespace {

// Equal text stands for equal state in the checks below, so a field left out here could change
// unnoticed. Add new CIpcApiData fields to it.
std::string Describe(const CIpcApiData& d) {
    const int v4 = CIpcApiData::kFamilyIPv4, v6 = CIpcApiData::kFamilyIPv6;
    const int udp = CIpcApiData::kTransportUdp, tcp = CIpcApiData::kTransportTcp;
    std::ostringstream out;
    out << "dns4=" << d.GetProtectionStatus(v4) << " dns6=" << d.GetProtectionStatus(v6)
        << " ip4=" << d.GetIpBlockingStatus(v4) << "/" << d.GetIpBlockingConnectionError(v4)
        << " ip6=" << d.GetIpBlockingStatus(v6) << "/" << d.GetIpBlockingConnectionError(v6)
        << " time=" << d.GetTimeLastConnected() << " upload=" << d.GetLogUploadEnabled() << " client=["
        << d.GetClientName() << "] user=[" << d.GetUserName() << "] agent=" << d.GetAgentStatus()
        << " udp4=" << d.GetRequestCount(v4, udp) << "/" << d.GetResponseCount(v4, udp)
        << " tcp4=" << d.GetRequestCount(v4, tcp) << "/" << d.GetResponseCount(v4, tcp)
        << " udp6=" << d.GetRequestCount(v6, udp) << "/" << d.GetResponseCount(v6, udp)
        << " tcp6=" << d.GetRequestCount(v6, tcp) << "/" << d.GetResponseCount(v6, tcp) << " commands=[";
    for (const auto& c : d.QueuedCommands()) out << c << ";";
    out << "]";
    return out.str();
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

const char* FailurePrefix(char type) {
    switch (type) {
        case 'A': return "failed to parse status payload: ";
        case 'B': return "failed to parse stats payload: ";
        default: return "failed to parse command payload: ";
    }
}

// The reasons after which values applied earlier in the payload may stay.
bool IsValueReason(const std::string& reason) {
    // Matched as prefixes, so a reason may go on with details after these words. A new reason for
    // a bad value has to be added here, or FuzzPayload will demand that its rejection left the
    // object unchanged.
    static const char* const kReasons[] = {
        "unexpected protection state",
        "unexpected IP blocking state",
        "unexpected agent status",
        "unexpected Command",
        "No such node",
        "bad lexical cast",
    };
    for (const char* r : kReasons)
        if (StartsWith(reason, r)) return true;
    return false;
}

void CheckStatusWords(const CIpcApiData& d, const std::string& json) {
    HX_FUZZ_CHECK(CIpcApiData::IsValidProtectionStatus(d.GetProtectionStatus(CIpcApiData::kFamilyIPv4)), json);
    HX_FUZZ_CHECK(CIpcApiData::IsValidProtectionStatus(d.GetProtectionStatus(CIpcApiData::kFamilyIPv6)), json);
    HX_FUZZ_CHECK(CIpcApiData::IsValidIpBlockingStatus(d.GetIpBlockingStatus(CIpcApiData::kFamilyIPv4)), json);
    HX_FUZZ_CHECK(CIpcApiData::IsValidIpBlockingStatus(d.GetIpBlockingStatus(CIpcApiData::kFamilyIPv6)), json);
    HX_FUZZ_CHECK(CIpcApiData::IsValidAgentStatus(d.GetAgentStatus()), json);
    for (const auto& c : d.QueuedCommands()) HX_FUZZ_CHECK(c == "NotifyExitForUpdate", json);
}

// The log of one FromJson call: nothing for an accepted payload, else the
// reasons this payload type gives.
void CheckLog(char type, bool accepted, const std::string& json, std::string& reason) {
    const std::vector<std::string> errors = ErrorMessages();
    if (accepted) {
        HX_FUZZ_CHECK(errors.empty(), json + "\nlogged: " + (errors.empty() ? "" : errors[0]));
        return;
    }
    HX_FUZZ_CHECK(!errors.empty(), json);
    const std::string& last = errors.back();
    // Empty text is refused with one fixed message that has no payload prefix. The empty reason is
    // not a value reason, so the caller still requires an unchanged object.
    if (json.empty()) {
        HX_FUZZ_CHECK(errors.size() == 1 && last == "bad json payload parameter", last);
        reason.clear();
        return;
    }
    HX_FUZZ_CHECK(StartsWith(last, FailurePrefix(type)), json + "\nlogged: " + last);
    // What is left names the cause: "failed to parse command payload: unexpected Command" gives
    // "unexpected Command". The prefix check above must come first, as the cut goes by length
    // alone.
    reason = last.substr(std::string(FailurePrefix(type)).size());
    if (errors.size() == 2) {
        // Only a refused command names itself before the payload's failure.
        HX_FUZZ_CHECK(type == 'C' && StartsWith(errors[0], "Invalid command - ") && reason == "unexpected Command",
                      json + "\nlogged: " + errors[0]);
    } else {
        HX_FUZZ_CHECK(errors.size() == 1, json + "\nlogged: " + errors[0]);
    }
}

}  // namespace

int FuzzPayload(char type, const std::uint8_t* data, std::size_t size) {
    // Built with an explicit size, so null bytes inside the input reach the parser instead of
    // ending the text.
    const std::string json(reinterpret_cast<const char*>(data), size);
    ClearLog();

    CIpcApiData fresh;
    const std::string before = Describe(fresh);
    CIpcApiData d;
    const bool accepted = d.FromJson(type, json);
    const std::string once = Describe(d);
    std::string reason;
    CheckLog(type, accepted, json, reason);
    CheckStatusWords(d, json);
    // Only rejections for a bad value may leave earlier values applied; after any other, the
    // object must still read like a fresh one.
    if (!accepted && !IsValueReason(reason)) {
        HX_FUZZ_CHECK(once == before, json + "\nreason: " + reason + "\nbefore: " + before + "\nafter:  " + once);
    }

    // Taken before the second call, which adds to the same queue.
    const std::size_t queuedOnce = d.QueuedCommands().size();
    ClearLog();
    const bool again = d.FromJson(type, json);
    HX_FUZZ_CHECK(again == accepted, json);
    std::string reasonAgain;
    CheckLog(type, again, json, reasonAgain);
    HX_FUZZ_CHECK(reasonAgain == reason, json + "\n" + reason + "\n" + reasonAgain);
    CheckStatusWords(d, json);
    // Commands pile up while other fields are overwritten, so the full text can't be compared
    // here. A payload that queued 3 must leave 6, and one rejected midway must queue the same
    // leading commands again.
    if (type == 'C') {
        HX_FUZZ_CHECK(d.QueuedCommands().size() == 2 * queuedOnce, json);
    } else {
        HX_FUZZ_CHECK(Describe(d) == once, json + "\nonce:  " + once + "\ntwice: " + Describe(d));
    }
    ClearLog();
    return 0;
}

}  // namespace hxfuzz
