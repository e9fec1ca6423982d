// The pieces of the status path, each beside a reference measured in the same
// run: framing beside a memcpy-only reassembler, the module's JSON parsing
// beside RapidJSON, the printer beside RapidXml's printer into a string.

#include <cstring>
#include <iterator>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidxml/rapidxml.hpp>

#include "Bench.h"
#include "CountingAlloc.h"
#include "ipc/ApiData.h"
#include "ipc/ApiIpcFramer.h"
#include "presentation/KestrixPresentationPlugin.h"
#include "xmlui/RapidXmlPrint.h"
#include "xmlui/XmlUINotice.h"

namespace hxbench {

namespace {

// Times the parts of the status path as benchmarks, with reference benchmarks for some of them,
// and registers them under the names RunPieces looks up. Payloads, plug-ins and sample notices are
// prepared before the timing loop, so neither the clock nor the allocation count sees them. A
// CountAllocs stands around the loop: it reads the allocation totals when built and, when it goes
// out of scope, stores the difference per iteration as counters. It therefore has to be created
// after the setup and destroyed before other work that allocates.
class CountAllocs {
public:
    explicit CountAllocs(benchmark::State& state) : m_state(state), m_start(Allocations()) {}
    ~CountAllocs() {
        // Read first, since adding counters to the state's map can allocate too. With 100 calls at
        // the start, 4100 now and 1000 iterations, the counter reports 4.
        const AllocCount end = Allocations();
        m_state.counters["allocs"] =
            benchmark::Counter(static_cast<double>(end.calls - m_start.calls), benchmark::Counter::kAvgIterations);
        m_state.counters["alloc_bytes"] =
            benchmark::Counter(static_cast<double>(end.bytes - m_start.bytes), benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& m_state;
    AllocCount m_start;
};

// ---- framing ----

// kSmallFrames eight-byte frames (length field 4, type 'B', payload "{ }")
// fill one 2048-byte read exactly; the handler only counts them.
constexpr std::uint32_t kSmallFramesBytes = kSmallFrames * 8;

void FillSmallFrames(std::uint8_t* buffer) {
    for (std::uint32_t i = 0; i < kSmallFrames; ++i) {
        // The length is little-endian and covers the type byte and the three payload bytes but not
        // itself, so a frame takes 4 + 4 = 8 bytes; the last one, at 8 * 255 = 2040, ends at 2048.
        const std::uint8_t frame[8] = {4, 0, 0, 0, 'B', '{', ' ', '}'};
        std::memcpy(buffer + 8 * i, frame, sizeof frame);
    }
}

void BM_Framing(benchmark::State& state) {
    std::uint64_t frames = 0;
    CApiIpcFramer framer([&frames](const std::uint8_t* frame, std::uint32_t) {
        // Adds the byte at offset 4, so the total is a sum of bytes and not a count; with
        // DoNotOptimize after the loop it gives the handler a read that has to be kept.
        frames += frame[4];
        return true;
    });
    {
        CountAllocs count(state);
        for (auto _ : state) {
            // The refill is inside the timed loop in both framing benchmarks, so its cost is part
            // of both figures.
            FillSmallFrames(framer.recvBuffer());
            benchmark::DoNotOptimize(framer.processReceivedData(kSmallFramesBytes, 0));
        }
    }
    benchmark::DoNotOptimize(frames);
    state.SetItemsProcessed(state.iterations() * kSmallFrames);
}
BENCHMARK(BM_Framing);

// The least a reassembler can do: read each length, copy each frame out.
void BM_FramingMemcpyOnly(benchmark::State& state) {
    std::uint8_t buffer[2048];
    std::uint8_t frame[2048];
    std::uint64_t sink = 0;
    for (auto _ : state) {
        FillSmallFrames(buffer);
        std::uint32_t at = 0;
        while (at + 4 <= kSmallFramesBytes) {
            std::uint32_t length = 0;
            // memcpy reads the length at any alignment, in the machine's own byte order, so the
            // little-endian frames need a little-endian machine.
            std::memcpy(&length, buffer + at, 4);
            const std::uint32_t whole = length + 4;
            // A frame that runs past the read ends the walk, which also keeps the copy within the
            // 2048 bytes of frame. Here at goes 0, 8, 16 up to 2048 and the break is not taken.
            if (at + whole > kSmallFramesBytes) break;
            std::memcpy(frame, buffer + at, whole);
            sink += frame[4];
            benchmark::ClobberMemory();
            at += whole;
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kSmallFrames);
}
BENCHMARK(BM_FramingMemcpyOnly);

// ---- JSON ----

void BM_FromJson(benchmark::State& state, char type) {
    // The type letter picks the payload: A status, B statistics, anything else commands.
    // BM_RapidJson has to choose in the same way for the pair to compare.
    const std::string json = type == 'A' ? StatusJson(1) : type == 'B' ? StatsJson(1) : CommandsJson();
    CIpcApiData data;
    CountAllocs count(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.FromJson(type, json));
        // Taking the commands out is within the loop, so its time and allocations count towards
        // the commands figure.
        if (type == 'C') data.TakeCommands();
    }
}
BENCHMARK_CAPTURE(BM_FromJson, status, 'A');
BENCHMARK_CAPTURE(BM_FromJson, stats, 'B');
BENCHMARK_CAPTURE(BM_FromJson, commands, 'C');

// The same fields with the same checks through RapidJSON with a fixed pool:
// what a parser need not allocate.
struct RefData {
    std::string v4, v6, ip4, ip6, client, user, agent;
    bool e4 = false, e6 = false, upload = false;
    std::int64_t last = -1;
    std::uint32_t counters[8] = {};
    std::vector<std::string> commands;
};

bool OneOf(const rapidjson::Value& v, std::initializer_list<const char*> names) {
    if (!v.IsString()) return false;
    for (const char* n : names)
        if (std::strcmp(v.GetString(), n) == 0) return true;
    return false;
}

// Parses into a document on the stack, then looks up the members that belong to the type. Missing
// members leave out as it was, while a value that fails its check ends the call with false, when
// earlier members may already be written.
bool RefParse(char type, const std::string& json, RefData& out) {
    char valueBuffer[8192];
    char parseBuffer[4096];
    // The pools hand out the two stack arrays first and turn to the heap only when one is used up,
    // which would show in the allocation count. They are declared before the document because it
    // uses them until it is destroyed.
    rapidjson::MemoryPoolAllocator<> valueAllocator(valueBuffer, sizeof valueBuffer);
    rapidjson::MemoryPoolAllocator<> parseAllocator(parseBuffer, sizeof parseBuffer);
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>, rapidjson::MemoryPoolAllocator<>>
        doc(&valueAllocator, 1024, &parseAllocator);
    // This form of Parse leaves json unchanged, so the same text serves the next iteration.
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError() || !doc.IsObject()) return false;
    const auto text = [](const rapidjson::Value& v, std::string& s) {
        if (v.IsString()) s.assign(v.GetString(), v.GetStringLength());
        else if (v.IsBool()) s.assign(v.GetBool() ? "true" : "false");
        else s.clear();
    };
    const auto flag = [](const rapidjson::Value& v) { return v.IsBool() ? v.GetBool() : false; };
    if (type == 'A') {
        static const std::initializer_list<const char*> kProtection = {
            "encrypted", "protected",         "behindVA",           "protectedNetwork", "open",
            "reserved",  "vpnTrustedNetwork", "kvtxTrustedNetwork", "disabledDueToVpn"};
        static const std::initializer_list<const char*> kBlocking = {"notProtected", "inProgress", "partial",
                                                                     "protected"};
        const struct {
            const char* dns;
            const char* ip;
            std::string* v;
            std::string* b;
            bool* e;
        } families[] = {{"Dns4", "Ip4", &out.v4, &out.ip4, &out.e4}, {"Dns6", "Ip6", &out.v6, &out.ip6, &out.e6}};
        for (const auto& f : families) {
            auto dns = doc.FindMember(f.dns);
            if (dns != doc.MemberEnd() && dns->value.IsObject()) {
                auto s = dns->value.FindMember("ProtectionState");
                if (s != dns->value.MemberEnd()) {
                    // Both sections use the key ProtectionState but with different lists:
                    // encrypted passes under Dns4 and is refused under Ip4, partial the other way
                    // round.
                    if (!OneOf(s->value, kProtection)) return false;
                    text(s->value, *f.v);
                }
            }
            auto ip = doc.FindMember(f.ip);
            if (ip != doc.MemberEnd() && ip->value.IsObject()) {
                auto s = ip->value.FindMember("ProtectionState");
                if (s != ip->value.MemberEnd()) {
                    if (!OneOf(s->value, kBlocking)) return false;
                    text(s->value, *f.b);
                }
                auto e = ip->value.FindMember("connectionError");
                if (e != ip->value.MemberEnd()) *f.e = flag(e->value);
            }
        }
        auto last = doc.FindMember("LastConnectedTime");
        if (last != doc.MemberEnd()) {
            // A fraction, a string or a number beyond 64 bits signed refuses the whole payload;
            // GetInt64 may be called only after this test.
            if (!last->value.IsInt64()) return false;
            out.last = last->value.GetInt64();
        }
        auto upload = doc.FindMember("LogUploadEnabled");
        if (upload != doc.MemberEnd()) out.upload = flag(upload->value);
        auto client = doc.FindMember("ClientName");
        if (client != doc.MemberEnd()) text(client->value, out.client);
        auto user = doc.FindMember("UserName");
        if (user != doc.MemberEnd()) text(user->value, out.user);
        auto agent = doc.FindMember("AgentStatus");
        if (agent != doc.MemberEnd()) {
            if (!OneOf(agent->value, {"ok", "noOrginfo", "noDotNet4", "kextApprovalRequired", "agentUnavailable"}))
                return false;
            text(agent->value, out.agent);
        }
        return true;
    }
    if (type == 'B') {
        const char* families[] = {"Dns4", "Dns6"};
        const char* transports[] = {"Udp", "Tcp"};
        int slot = 0;
        for (const char* family : families) {
            auto f = doc.FindMember(family);
            for (const char* transport : transports) {
                for (const char* counter : {"ReqCnt", "RespCnt"}) {
                    // f may be the end iterator, so it is compared before its value is touched. A
                    // missing section or counter is passed over and is no error.
                    if (f == doc.MemberEnd() || !f->value.IsObject()) continue;
                    auto t = f->value.FindMember(transport);
                    if (t == f->value.MemberEnd() || !t->value.IsObject()) continue;
                    auto c = t->value.FindMember(counter);
                    if (c == t->value.MemberEnd()) continue;
                    // 4294967295 passes; 4294967296, a negative number or a fraction refuses the
                    // payload.
                    if (!c->value.IsUint()) return false;
                    out.counters[slot] = c->value.GetUint();
                    ++slot;
                }
            }
        }
        return true;
    }
    // Every type other than A and B arrives here. A missing or empty Commands list is accepted,
    // but one element with another command refuses the whole payload.
    auto commands = doc.FindMember("Commands");
    if (commands != doc.MemberEnd() && commands->value.IsArray()) {
        for (const auto& element : commands->value.GetArray()) {
            if (!element.IsObject()) return false;
            auto c = element.FindMember("Command");
            if (c == element.MemberEnd() || !c->value.IsString()) return false;
            if (std::strcmp(c->value.GetString(), "NotifyExitForUpdate") != 0) return false;
        }
    }
    return true;
}

void BM_RapidJson(benchmark::State& state, char type) {
    const std::string json = type == 'A' ? StatusJson(1) : type == 'B' ? StatsJson(1) : CommandsJson();
    RefData data;
    RefParse(type, json, data);  // the strings take their capacity once
    CountAllocs count(state);
    for (auto _ : state) benchmark::DoNotOptimize(RefParse(type, json, data));
}
BENCHMARK_CAPTURE(BM_RapidJson, status, 'A');
BENCHMARK_CAPTURE(BM_RapidJson, stats, 'B');
BENCHMARK_CAPTURE(BM_RapidJson, commands, 'C');

// ---- notices ----

StatusSnapshot SampleStatus() {
    StatusSnapshot s;
    s.AgentStatus = "ok";
    s.strV4ProtectionStatus = "encrypted";
    s.strV6ProtectionStatus = "protected";
    s.strV4IpBlockingStatus = "protected";
    s.strV6IpBlockingStatus = "partial";
    s.bV6IpBlockingConnectionError = true;
    s.strClientName = "WS-1001";
    s.strUserName = "j.doe1";
    s.timeLastConnected = static_cast<std::int64_t>(std::time(nullptr)) - 3600;
    s.bLoggingEnabled = true;
    return s;
}

// The presentation plug-in's share of one status: the four notices with the
// mapping and the host texts, built and printed, handed to a counting host.
void BM_StatusNotices(benchmark::State& state) {
    // The host and the context are declared before the plug-in because Init gives it pointers to
    // both, so they outlive it.
    BenchHost host;
    int context = 0;
    CKestrixPresentationPlugin plugin;
    plugin.Init(&context, 7, &host, &host);
    const StatusSnapshot status = SampleStatus();
    {
        CountAllocs count(state);
        for (auto _ : state) plugin.OnApiStatus(&status);
    }
    // The host's totals run from its creation: 4000 notices over 1000 iterations give 4, and
    // anything sent during Init would be averaged in. They are read before Uninit, so what that
    // call may send is left out.
    state.counters["notices"] =
        benchmark::Counter(static_cast<double>(host.Notices()), benchmark::Counter::kAvgIterations);
    state.counters["notice_bytes"] =
        benchmark::Counter(static_cast<double>(host.NoticeBytes()), benchmark::Counter::kAvgIterations);
    plugin.Uninit();
}
BENCHMARK(BM_StatusNotices);

void BM_StatisticsNotices(benchmark::State& state) {
    BenchHost host;
    int context = 0;
    CKestrixPresentationPlugin plugin;
    plugin.Init(&context, 7, &host, &host);
    StatisticsSnapshot stats;
    stats.uiTcpRequestCountV4 = 123456;
    stats.uiUdpRequestCountV4 = 4294967295u;
    {
        CountAllocs count(state);
        for (auto _ : state) plugin.OnApiStatistics(&stats);
    }
    state.counters["notices"] =
        benchmark::Counter(static_cast<double>(host.Notices()), benchmark::Counter::kAvgIterations);
    plugin.Uninit();
}
BENCHMARK(BM_StatisticsNotices);

// The connection-information notice of a status, read back into a document.
class PrintedNotice : public XmlUINotice {
public:
    // Runs a real plug-in on the sample status against a host that keeps the text, then parses
    // that text into this object. Each SendNotice replaces last, so the notice used is the last
    // one sent.
    PrintedNotice() : XmlUINotice(UINoticeTypeUpdate, nullptr) {
        class Capture : public BenchHost {
        public:
            int SendNotice(int handle, const char* text) override {
                last = text;
                return BenchHost::SendNotice(handle, text);
            }
            std::string last;
        } host;
        int context = 0;
        CKestrixPresentationPlugin plugin;
        plugin.Init(&context, 7, &host, &host);
        const StatusSnapshot status = SampleStatus();
        plugin.OnApiStatus(&status);
        plugin.Uninit();
        text = host.last;
        Parse(text.c_str());
    }
    const rapidxml::xml_node<char>* Root() const { return m_pDoc->first_node(); }
    std::string text;
};

void BM_NoticeToString(benchmark::State& state) {
    PrintedNotice notice;
    {
        CountAllocs count(state);
        for (auto _ : state) benchmark::DoNotOptimize(notice.ToString());
    }
    // A plain counter, not divided by the iterations: it is the length of one print, which
    // RunPieces puts in the row's label.
    state.counters["bytes"] = static_cast<double>(notice.ToString().size());
    // A run marked with an error is reported to stderr by the Collector and gets no result, so a
    // wrong print removes the row instead of giving a figure.
    if (notice.ToString() != notice.text) state.SkipWithError("ToString does not give back the notice's text");
}
BENCHMARK(BM_NoticeToString);

// RapidXml's own printer with flags 0, one character at a time into a string.
void BM_NoticeRapidXmlIntoString(benchmark::State& state) {
    PrintedNotice notice;
    {
        CountAllocs count(state);
        for (auto _ : state) {
            // A new string for each iteration, so its growth is timed and its allocations are
            // counted each time.
            std::string out;
            rapidxml::print(std::back_inserter(out), *notice.Root(), 0);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_NoticeRapidXmlIntoString);

}  // namespace

}  // namespace hxbench
