// The payloads that the scenario language's "status" and "stats" steps build
// from KEY=VALUE words: the agent's status and statistics objects, members in
// the agent's order, each value checked as the module would take it.
#include "ScenarioPayloads.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "JsonText.h"

namespace hxagent {

// The module's own lists, in its order (a test holds them to the module's).
const std::vector<std::string> kAgentStatusWords = {"ok", "agentUnavailable", "noOrginfo", "noDotNet4",
                                                    "kextApprovalRequired"};
// The position of a word in these lists has no effect here. BuildStatus only searches them for the
// value and prints them in its warning, and AcceptedWords decides which list belongs to which key.
const std::vector<std::string> kProtectionStatusWords = {"reserved",           "encrypted",        "protected",
                                                         "behindVA",           "protectedNetwork", "vpnTrustedNetwork",
                                                         "kvtxTrustedNetwork", "disabledDueToVpn", "open"};
const std::vector<std::string> kIpBlockingStatusWords = {"notProtected", "inProgress", "partial", "protected"};

namespace {

using hxtools::JsonString;

// KEY=VALUE taken apart; false, saying why, for a word of another form.
bool SplitKeyValue(const std::string& word, std::string& key, std::string& value, std::string& error) {
    // Splits at the first '=', so a value may hold more of them: "user=a=b" gives the key "user"
    // and the value "a=b". An empty key is refused, but an empty value passes, and the callers
    // decide whether their key allows it.
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) {
        error = "expected KEY=VALUE, got '" + word + "'";
        return false;
    }
    key = word.substr(0, eq);
    value = word.substr(eq + 1);
    return true;
}

// The list a status key's value must come from, or null for a free value.
const std::vector<std::string>* AcceptedWords(const std::string& key) {
    // The pointers lead to namespace-scope lists, so callers may keep them without owning them.
    // Null means that BuildStatus gives no warning about the value, not that the key is unknown.
    if (key == "agent") return &kAgentStatusWords;
    if (key == "dns4" || key == "dns6") return &kProtectionStatusWords;
    if (key == "ip4" || key == "ip6") return &kIpBlockingStatusWords;
    return nullptr;
}

}  // namespace

// An empty string must fail, because callers pass what is left after a prefix: "now-" leaves
// nothing after the minus sign, and "dns4.udp.req=" has no value at all.
bool IsDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        // isdigit is undefined for negative values other than EOF, which a plain char above 127
        // can be, hence the cast.
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// status KEY=VALUE...: the agent's status object, members in the agent's order.
bool BuildStatus(const std::vector<std::string>& args, Step& step, std::string& error) {
    // The accepted keys only; the order of the output is fixed by the code that fills members
    // below. The error text repeats this list by hand, so a new key has to be added in both
    // places.
    static const char* const kKeys[] = {"agent",  "dns4",   "dns6", "ip4",     "ip4err",   "ip6",
                                        "ip6err", "client", "user", "logging", "connected"};
    // The words are collected first and written out afterwards, so their order in the scenario
    // line does not matter. The step's payload is set only once all words have passed; warnings
    // may already have been added when a later word fails.
    std::map<std::string, std::string> v;
    for (const std::string& word : args) {
        std::string key, value;
        if (!SplitKeyValue(word, key, value, error)) return false;
        bool known = false;
        for (const char* k : kKeys) known = known || key == k;
        if (!known) {
            error = "unknown status key '" + key +
                    "' (known: agent dns4 dns6 ip4 ip4err ip6 ip6err client user logging connected)";
            return false;
        }
        // Without this check the later value would silently replace the earlier one in the map.
        if (v.count(key) != 0) {
            error = "status key '" + key + "' given twice";
            return false;
        }
        // These three values go into the JSON without quotes, so only the two JSON literals may
        // pass.
        if ((key == "ip4err" || key == "ip6err" || key == "logging") && value != "true" && value != "false") {
            error = "'" + key + "' takes true or false";
            return false;
        }
        if (key == "connected") {
            const bool now = value.compare(0, 3, "now") == 0;
            const std::string rest = now ? value.substr(3) : value;
            // After "now" there may be nothing or a minus sign with digits: "now" and "now-90"
            // pass, "now+90", "now-" and "nowhere" do not. Without "now" the value is a plain
            // number, which may be negative; the size test keeps a lone "-" out.
            const bool ok = now ? (rest.empty() || (rest[0] == '-' && IsDigits(rest.substr(1))))
                                : (IsDigits(rest) || (rest.size() > 1 && rest[0] == '-' && IsDigits(rest.substr(1))));
            if (!ok) {
                error = "'connected' takes now, now-SECONDS or seconds since 1970";
                return false;
            }
        }
        // Sent as written, since a scenario may test the module with bad words;
        // but a typo would only show as a missing status, so say so.
        if (const std::vector<std::string>* words = AcceptedWords(key)) {
            // An unlisted word is only a warning: the value is still stored below and sent, and
            // the result stays true.
            if (std::find(words->begin(), words->end(), value) == words->end()) {
                std::string known;
                for (const std::string& word : *words) known += " " + word;
                step.warnings.push_back("the module rejects " + key + "=" + value +
                                        " and drops the whole status (it takes:" + known + ")");
            }
        }
        v[key] = value;
    }

    std::vector<std::string> members;
    // The count test comes before the [] access because [] would add an empty entry for a missing
    // key.
    for (const char* family : {"4", "6"}) {
        const std::string f = family;
        if (v.count("dns" + f) != 0) {
            members.push_back("\"Dns" + f + "\":{\"ProtectionState\":" + JsonString(v["dns" + f]) + "}");
        }
    }
    for (const char* family : {"4", "6"}) {
        const std::string f = family;
        // Either key alone is enough to produce the object: ip4err=true without ip4 gives
        // "Ip4":{"connectionError":true}. With neither key the object is left out rather than sent
        // empty.
        std::vector<std::string> ip;
        if (v.count("ip" + f) != 0) ip.push_back("\"ProtectionState\":" + JsonString(v["ip" + f]));
        if (v.count("ip" + f + "err") != 0) ip.push_back("\"connectionError\":" + v["ip" + f + "err"]);
        if (!ip.empty()) {
            std::string obj = "\"Ip" + f + "\":{";
            for (std::size_t i = 0; i < ip.size(); ++i) obj += (i ? "," : "") + ip[i];
            members.push_back(obj + "}");
        }
    }
    // The time comes from the clock when the step runs, so it is spliced in then.
    std::size_t timeMember = members.size();
    // timeMember is the index the time member gets if there is one. It is used only when insertNow
    // is set, so it does no harm that another member takes that index when "connected" is missing.
    if (v.count("connected") != 0) {
        const std::string& c = v["connected"];
        if (c.compare(0, 3, "now") == 0) {
            step.insertNow = true;
            // Skips the four characters of "now-", so "now-90" gives the offset 90, which is later
            // subtracted from the send time. A bare "now" has nothing to skip and gives 0.
            step.nowOffset = c.size() > 3 ? std::atoll(c.c_str() + 4) : 0;
            // The member ends at its colon on purpose: the number is put there when the payload
            // text is made for sending.
            members.push_back("\"LastConnectedTime\":");
        } else {
            members.push_back("\"LastConnectedTime\":" + c);
        }
    }
    if (v.count("logging") != 0) members.push_back("\"LogUploadEnabled\":" + v["logging"]);
    if (v.count("client") != 0) members.push_back("\"ClientName\":" + JsonString(v["client"]));
    if (v.count("user") != 0) members.push_back("\"UserName\":" + JsonString(v["user"]));
    if (v.count("agent") != 0) members.push_back("\"AgentStatus\":" + JsonString(v["agent"]));

    std::string head = "{", tail;
    // Members up to and including the time go into head, later ones into tail. The comma depends
    // on the index in the whole list, so tail starts with its own comma. For "connected=now-90
    // agent=ok" head is {"LastConnectedTime": and tail is ,"AgentStatus":"ok"} with the number
    // going between them.
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::string& target = (step.insertNow && i > timeMember) ? tail : head;
        target += (i ? "," : "") + members[i];
    }
    (step.insertNow ? tail : head) += "}";
    // Without a send time, head is the complete object and tail is empty.
    step.payload = head;
    step.payloadTail = tail;
    return true;
}

// stats dns4.udp.req=N ...: the counters object, Dns4 before Dns6, Udp before Tcp.
bool BuildStats(const std::vector<std::string>& args, Step& step, std::string& error) {
    // Same approach as BuildStatus: check and collect all words, then write them in a fixed order.
    // With no words the payload is an empty object.
    std::map<std::string, std::string> v;
    for (const std::string& word : args) {
        std::string key, value;
        if (!SplitKeyValue(word, key, value, error)) return false;
        bool known = false;
        // Builds the eight possible keys from their three parts; the loops that write the object
        // below build the same keys, so both must change together.
        for (const char* f : {"dns4", "dns6"})
            for (const char* t : {"udp", "tcp"})
                for (const char* d : {"req", "resp"}) known = known || key == std::string(f) + "." + t + "." + d;
        if (!known) {
            error = "unknown statistics key '" + key + "' (known: dns4|dns6 . udp|tcp . req|resp, e.g. dns4.udp.req)";
            return false;
        }
        if (v.count(key) != 0) {
            error = "statistics key '" + key + "' given twice";
            return false;
        }
        // The digits are copied into the JSON as text and never converted, so a number of any
        // length goes out unchanged. Signs and empty values are refused.
        if (!IsDigits(value)) {
            error = "'" + key + "' takes a whole number";
            return false;
        }
        v[key] = value;
    }
    std::string json = "{";
    bool firstFamily = true;
    // Objects are built from the inside out, and a level without counters is skipped. For
    // "dns6.tcp.resp=3 dns4.udp.req=10" the result is
    // {"Dns4":{"Udp":{"ReqCnt":10}},"Dns6":{"Tcp":{"RespCnt":3}}}.
    for (const char* f : {"dns4", "dns6"}) {
        std::string family;
        for (const char* t : {"udp", "tcp"}) {
            std::string transport;
            for (const char* d : {"req", "resp"}) {
                const std::string key = std::string(f) + "." + t + "." + d;
                if (v.count(key) == 0) continue;
                transport += std::string(transport.empty() ? "" : ",") + "\"" +
                             (std::string(d) == "req" ? "ReqCnt" : "RespCnt") + "\":" + v[key];
            }
            if (transport.empty()) continue;
            family += std::string(family.empty() ? "" : ",") + "\"" + (std::string(t) == "udp" ? "Udp" : "Tcp") +
                      "\":{" + transport + "}";
        }
        if (family.empty()) continue;
        json += std::string(firstFamily ? "" : ",") + "\"" + (std::string(f) == "dns4" ? "Dns4" : "Dns6") + "\":{" +
                family + "}";
        // A flag is needed here because json already holds its opening brace, so an empty() test
        // as used for the inner levels would not tell whether a comma is due.
        firstFamily = false;
    }
    step.payload = json + "}";
    return true;
}

}  // namespace hxagent
