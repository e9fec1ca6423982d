// Whatever text the agent sends, every notice the host receives is
// well-formed XML 1.0 in UTF-8, as a strict parser (expat) sees it: bad bytes
// and forbidden characters arrive as U+FFFD, sound text exactly as it was sent.

#include <expat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PresentationRig.h"
#include "support/FakeAgent.h"

namespace {

using hxtest::FakeAgent;
using hxtest::Frame;
using hxtest::PresentationTest;
using hxtest::WaitUntil;

// "" when text is well-formed XML in UTF-8; otherwise expat's reason and place.
std::string XmlError(const std::string& text) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    std::string error;
    if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR) {
        error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                std::to_string(XML_GetCurrentColumnNumber(parser));
    }
    XML_ParserFree(parser);
    return error;
}

TEST(StrictXmlCheck, RefusesWhatTheNoticesMustNeverHold) {
    EXPECT_EQ(XmlError("<a v=\"J\xC3\xBCrgen &lt;\"/>"), "");
    for (const std::string bad : {"<a v=\"\x01\"/>", "<a v=\"\xC0\xAF\"/>", "<a v=\"\xED\xA0\x80\"/>",
                                  "<a v=\"\xEF\xBF\xBE\"/>", "<a v=\"<\"/>", "<a v=\"&\"/>"})
        EXPECT_NE(XmlError(bad), "") << bad;
}

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct HostileName {
    const char* name;
    std::string json;     // the name as it stands between the quotes of the JSON text
    std::string printed;  // the attribute as printed: quotes and value
};

std::vector<HostileName> HostileNames() {
    return {
        {"Soh", "a\\u0001z", "\"a" + R + "z\""},
        {"Escape", "\\u001b[31mred", "\"" + R + "[31mred\""},
        {"BackspaceVtabFormfeed", "\\b\\u000b\\f", "\"" + R + R + R + "\""},
        {"Nonchars", "\\ufffe\\uffff", "\"" + R + R + "\""},
        {"OverlongRaw", "x\xC0\xAFy", "\"x" + R + R + "y\""},
        {"SurrogateRaw", "x\xED\xA0\x80y", "\"x" + R + R + R + "y\""},
        // The JSON reader itself refuses truncated sequences and stray
        // continuation bytes (the printer's own table has them), but not this.
        {"AboveMaxRaw", "x\xF4\x90\x80\x80y", "\"x" + R + R + R + R + "y\""},
        {"ValidMultibyte", "J\xC3\xBCrgen \xE5\xB1\xB1\xE7\x94\xB0 \xF0\x9F\x98\x80 \\u00e9",
         "\"J\xC3\xBCrgen \xE5\xB1\xB1\xE7\x94\xB0 \xF0\x9F\x98\x80 \xC3\xA9\""},
        {"Markup", "<&>\\\"'", "'&lt;&amp;&gt;\"&apos;'"},
        {"Long1955", std::string(1955, 'n'), "\"" + std::string(1955, 'n') + "\""},
    };
}

class WellFormedNoticesTest : public PresentationTest {};

TEST_F(WellFormedNoticesTest, EveryNoticeIsSoundWhateverTheNamesHold) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    ASSERT_EQ(plugin.Start(), PluginResult::Ok);
    ASSERT_TRUE(agent.WaitForConnections(1));
    ASSERT_TRUE(WaitUntil([&] { return log.CountEvents("IPC connection to agent established") == 1; }));

    std::size_t seen = host.NoticeCount();
    for (const HostileName& c : HostileNames()) {
        for (const std::string field : {"ClientName", "UserName"}) {
            SCOPED_TRACE(std::string(c.name) + " as " + field);
            const std::string payload =
                R"({"AgentStatus":"ok","Dns4":{"ProtectionState":"protected"},")" + field + R"(":")" + c.json + R"("})";
            ASSERT_TRUE(agent.Send(Frame('A', payload)));
            ASSERT_TRUE(host.WaitForNotices(seen + 4)) << "the status was not shown";
            const auto notices = host.Notices();
            ASSERT_EQ(notices.size(), seen + 4);
            for (std::size_t i = seen; i < notices.size(); ++i)
                EXPECT_EQ(XmlError(notices[i].text), "") << notices[i].text;
            // The apilog record and the connection-information row show the name.
            const std::string logged = (field == "ClientName" ? " strClientName=" : " strUserName=") + c.printed;
            EXPECT_NE(notices[seen].text.find(logged), std::string::npos) << notices[seen].text;
            EXPECT_NE(notices[seen + 3].text.find(" label=" + c.printed), std::string::npos) << notices[seen + 3].text;
            seen = notices.size();
        }
    }

    // Bytes the JSON reader itself refuses never reach a notice: the status is
    // dropped whole, and the next one is shown as usual. The printer's own
    // table covers what it would print.
    const std::string refused = "failed to parse status payload: <unspecified file>(1): invalid code sequence";
    std::size_t refusals = log.CountEvents(refused);
    for (const std::string& bad : {std::string("x\xE2\x82"), std::string("\x80x")}) {
        SCOPED_TRACE("refused name " + bad);
        const std::string next = "after-" + std::to_string(seen);
        ASSERT_TRUE(agent.Send(Frame('A', R"({"AgentStatus":"ok","ClientName":")" + bad + R"("})") +
                               Frame('A', R"({"AgentStatus":"ok","ClientName":")" + next + R"("})")));
        ASSERT_TRUE(host.WaitForNotices(seen + 4));
        EXPECT_EQ(log.CountEvents(refused), ++refusals);
        const auto notices = host.Notices();
        ASSERT_EQ(notices.size(), seen + 4) << "the refused status sent nothing";
        EXPECT_NE(notices[seen].text.find(" strClientName=\"" + next + "\""), std::string::npos);
        for (std::size_t i = seen; i < notices.size(); ++i) EXPECT_EQ(XmlError(notices[i].text), "");
        seen = notices.size();
    }
}

}  // namespace
