/*
 * Checks the host's string table, notice view and JSON output by feeding them hand-built input and
 * comparing what comes back. Notices are put together into kTile, List() and kQuit and go to
 * NoticeView::Apply, whose result tells how that one text was read, while the view itself keeps
 * what the accessors and Render show later. The JSON test hands Apply's result on to JsonLine and
 * parses the line back. The string-table tests parse or load a table first and then look texts up
 * with Find or Serve. One more test holds the host's profile names against the module's.
 */
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "HostEvents.h"
#include "ModuleProfile.h"
#include "NoticeView.h"
#include "NoticeXml.h"
#include "hxvelmor/NoticeVocabulary.h"
#include "StringTable.h"
#include "log/AppLog.h"
#include "log/KestrixUtils.h"

namespace {

using namespace hxnotice;
using namespace hxtest::xml;
using hxhost::NoticeView;
using hxhost::StringTable;

TEST(StringTable, ReportsEveryBadLineWithItsNumber) {
    StringTable table;
    std::vector<std::string> errors;
    EXPECT_FALSE(table.Parse("# texts\n1\tone\nnot a line\nx2\ttwo\n1\tagain\n\n3\t\n", "t.tsv", errors));
    EXPECT_EQ(errors,
              (std::vector<std::string>{"t.tsv:3: expected an id, a TAB and the text",
                                        "t.tsv:4: the id 'x2' is not a number", "t.tsv:5: id 1 appears twice"}));
    // An id with nothing after its TAB is a text of length zero, not a missing one, so Find
    // returns a pointer that may be dereferenced.
    ASSERT_NE(table.Find(3), nullptr);
    EXPECT_EQ(*table.Find(3), "");
}

// The two-call protocol as the module uses it: ask for the size, then fetch.
TEST(StringTable, ServesTextsInTwoCalls) {
    StringTable table;
    std::vector<std::string> errors;
    ASSERT_TRUE(table.Parse("7\tseven\n8\t\n", "t", errors));

    std::uint32_t length = 0;
    // The reported size counts the terminating NUL: "seven" has 5 letters, so 6. The 5-byte buffer
    // below would hold the letters but not the NUL and is refused with the same answer.
    EXPECT_EQ(table.Serve(7, nullptr, &length), StringTable::kBufferTooSmall);
    EXPECT_EQ(length, 6u);
    std::vector<char> small(5, 'x');
    length = 5;
    EXPECT_EQ(table.Serve(7, small.data(), &length), StringTable::kBufferTooSmall);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(std::string(small.begin(), small.end()), "xxxxx") << "a refused buffer is left alone";
    // The refused call left 6 in `length`, which now serves as the capacity of this 6-byte buffer.
    // Setting `length` by hand in between would hide a Serve that fails to report the size.
    std::vector<char> exact(6, '\0');
    EXPECT_EQ(table.Serve(7, exact.data(), &length), StringTable::kOk);
    EXPECT_STREQ(exact.data(), "seven");

    // An empty text still needs one byte for its NUL, which is how a caller tells it from id 9,
    // which is not in the table and gives kNoText.
    length = 0;
    EXPECT_EQ(table.Serve(8, nullptr, &length), StringTable::kBufferTooSmall);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(table.Serve(9, nullptr, &length), StringTable::kNoText);
    // Id 7 exists, but without a place for the length there is nothing to negotiate, so the answer
    // is the same as for an unknown id.
    EXPECT_EQ(table.Serve(7, nullptr, nullptr), StringTable::kNoText);
}

// Every id the module asks for has a non-empty English text.
TEST(StringTable, ShippedTableCoversTheModulesIds) {
    StringTable table;
    std::vector<std::string> errors;
    ASSERT_TRUE(table.Load(HX_SOURCE_DIR "/data/strings-en.tsv", errors)) << errors.front();
    // Four single ids plus the range 495 to 540 without three gaps: 4 + 46 - 3 = 47 texts to find.
    // An id newly used by the module has to be added here to be covered.
    std::vector<int> ids{33, 80, 360, 442};
    for (int id = 495; id <= 540; ++id) {
        if (id != 520 && id != 526 && id != 536) ids.push_back(id);
    }
    for (int id : ids) {
        // Must be an ASSERT: the next line dereferences the pointer.
        ASSERT_NE(table.Find(id), nullptr) << id;
        EXPECT_FALSE(table.Find(id)->empty()) << id;
    }
    // The DNS-encryption row compares the encryption key with text 507.
    for (int other : {33, 508, 516}) EXPECT_NE(*table.Find(507), *table.Find(other));
}

// Written by hand, as a host meets them, one element per line.
const std::string kTile =
    XmlNotice(kTypeUpdate, XmlAttr(kStateAttribute, kStateGood),
              "\n\t" + XmlLabel(kTileLabelId, "DNS:", false) + "\n\t" + XmlLabel(kStatusLabelId, "On", false) + "\n\t" +
                  XmlHistory("On") + "\n\t" + XmlLabel(kSecondStatusLabelId, "", true) + "\n\t" + XmlHistory("") +
                  "\n\t" + XmlTray("Protected") + "\n") +
    "\n";

// Only the row's value varies; list, group and row ids stay the same, so two calls with different
// values describe the same row twice. The notice carries no state attribute, which the JSON test
// relies on when it expects no "state" key. The tabs and line breaks put whitespace between the
// elements, which the view has to skip.
std::string List(const char* rowValue) {
    const std::string group = XmlElement(kListGroupElement, XmlAttr(kIdAttribute, kIpv4GroupId),
                                         "\n\t\t\t" + XmlColumn("IPv4") + "\n\t\t\t" +
                                             XmlRow("r", "UDP requests", rowValue, "\n\t\t\t\t") + "\n\t\t");
    const std::string list =
        XmlElement(kOutlineListBoxElement,
                   XmlAttr(kIdAttribute, kStatisticsListId) + XmlAttr(kUpdateRowsAttribute, kTrue) +
                       XmlAttr(kNumColumnsAttribute, kNumColumns),
                   "\n\t\t" + group + "\n\t");
    return XmlNotice(kTypeUpdate, "", "\n\t" + XmlElement(kPreferencesElement, "") + "\n\t" + list + "\n") + "\n";
}

const std::string kQuit = XmlNotice(kTypeQuit, XmlAttr(kExitCodeAttribute, kExitCode), "");

// hxhost --verbose writes its marker where the module looks for it: the host's
// own copy of the names against the module's.
TEST(HostProfile, MarkerGoesWhereTheModuleLooks) {
    // EXPECT_STREQ compares the characters; comparing the pointers would say nothing about two
    // separately defined constants.
    EXPECT_STREQ(hxhost::kProfileVendorFolder, CKestrixUtils::kVendorFolder);
    EXPECT_STREQ(hxhost::kProfileProductFolder, CKestrixUtils::kProductFolder);
    EXPECT_STREQ(hxhost::kProfileModuleFolder, CKestrixUtils::kModuleFolder);
    EXPECT_STREQ(hxhost::kVerboseMarkerFile, CAppLog::kMarkerFileName);
}

// One view takes all the notices in turn, so the order matters: the closing Render must still show
// the tile and the list that came before the quit.
TEST(NoticeView, FollowsTileListsAndQuit) {
    NoticeView view;
    const hxhost::NoticeInfo tile = view.Apply(kTile);
    EXPECT_TRUE(tile.parsed);
    EXPECT_EQ(tile.type, "update");
    EXPECT_EQ(view.State(), "Good");
    EXPECT_EQ(view.Status().value, "On");
    EXPECT_TRUE(view.SecondStatus().hidden);
    EXPECT_EQ(view.Tray(), "Protected");
    // The tile carries two history elements, "On" and an empty one; the view's history keeps the
    // first alone. The JSON form below lists both.
    EXPECT_EQ(view.History(), (std::deque<std::string>{"On"}));

    view.Apply(List("10"));
    view.Apply(List("12"));  // the same group again replaces it
    ASSERT_EQ(view.Groups().size(), 1u);
    // Value "12" with one row in one group shows that the second notice replaced the first instead
    // of adding to it.
    EXPECT_EQ(view.Groups()[0].rows, (std::vector<hxhost::ListRow>{{"r", "UDP requests", "12"}}));

    // Well-formed XML with another root element is turned down just like text that is no XML at
    // all, and neither counts as a request to quit.
    EXPECT_FALSE(view.Apply("<hxguiEvent/>").parsed);
    EXPECT_FALSE(view.Apply("not xml <").parsed);
    EXPECT_FALSE(view.QuitRequested());
    EXPECT_EQ(view.Apply(kQuit).type, "quit");
    EXPECT_TRUE(view.QuitRequested());
    EXPECT_EQ(view.ExitCode(), "0");

    const std::string screen = view.Render();
    for (const char* part : {"DNS:", "[ Good ]", "Tray: Protected", "UDP requests", "12", "exit code 0"}) {
        EXPECT_NE(screen.find(part), std::string::npos) << part << " in\n" << screen;
    }
    // No escape character: the default rendering is plain text without terminal control sequences.
    EXPECT_EQ(screen.find('\x1b'), std::string::npos);
}

// A notice line of --jsonl reads back as JSON: what the notice shows decoded
// as "view", the XML unchanged.
TEST(HostEvents, JsonLinesCarryTheDecodedViewAndTheNoticeUnchanged) {
    namespace pt = boost::property_tree;
    // Each call uses a fresh view, so no value can come from an earlier notice. read_json throws
    // on malformed text, which GoogleTest reports as a failure of the test.
    auto line = [](const std::string& xml) {
        hxhost::HostEvent event;
        event.kind = hxhost::EventKind::Notice;
        event.text = xml;
        event.value = 3;
        event.tid = 77;
        NoticeView view;
        std::istringstream in(hxhost::JsonLine(event, view.Apply(xml)));
        pt::ptree json;
        pt::read_json(in, json);
        return json;
    };
    const pt::ptree tile = line(kTile);
    EXPECT_EQ(tile.get<std::string>("event"), "notice");
    EXPECT_EQ(tile.get<std::string>("type"), "update");
    EXPECT_EQ(tile.get<std::string>("thread"), "other");
    EXPECT_EQ(tile.get<int>("handle"), 3);
    EXPECT_EQ(tile.get<std::string>("xml"), kTile);
    EXPECT_EQ(tile.get<std::string>("view.state"), "Good");
    EXPECT_EQ(tile.get<std::string>("view.title"), "DNS:");
    EXPECT_EQ(tile.get<std::string>("view.status"), "On");
    EXPECT_EQ(tile.get<std::string>("view.secondStatus"), "");
    EXPECT_EQ(tile.get<std::string>("view.tray"), "Protected");
    std::vector<std::string> history;
    // A property tree holds a JSON array as children with empty keys, so the entries are reached
    // by iterating, not by a path.
    for (const auto& entry : tile.get_child("view.history")) history.push_back(entry.second.data());
    EXPECT_EQ(history, (std::vector<std::string>{"On", ""})) << "every entry, the empty one too";
    EXPECT_EQ(tile.get_child("view").count("lists"), 0u);

    const pt::ptree list = line(List("12"));
    EXPECT_EQ(list.get_child("view").count("state"), 0u) << "only what the notice carries";
    // A reference into `list`, which therefore has to stay alive as long as `group` and `row` are
    // used.
    const pt::ptree& group = list.get_child("view.lists").front().second;
    EXPECT_EQ(group.get<std::string>("id"), kIpv4GroupId);
    EXPECT_EQ(group.get<std::string>("title"), "IPv4");
    const pt::ptree& row = group.get_child("rows").front().second;
    EXPECT_EQ(row.get<std::string>("id") + "|" + row.get<std::string>("caption") + "|" + row.get<std::string>("value"),
              "r|UDP requests|12");

    // XmlAttr does not escape its value, so the quotes are written as entities here. They must
    // come back as plain quotes after the XML decoding and the trip through JSON escaping.
    const pt::ptree log = line(XmlNotice(kTypeApilog, "",
                                         XmlElement(kStatusNotificationElement,
                                                    XmlAttr(kAgentStatusAttribute, "ok") +
                                                        XmlAttr(kV4ProtectionStatusAttribute, "a &quot;b&quot;"))));
    EXPECT_EQ(log.get<std::string>("view.apilog.kind"), kStatusNotificationElement);
    // The attribute name becomes part of a dotted path, so this lookup works only while the name
    // itself has no dot.
    EXPECT_EQ(log.get<std::string>(std::string("view.apilog.") + kAgentStatusAttribute), "ok");
    EXPECT_EQ(log.get<std::string>(std::string("view.apilog.") + kV4ProtectionStatusAttribute), "a \"b\"")
        << "entities decoded";

    EXPECT_EQ(line(kQuit).get<std::string>("view.exitcode"), "0");
    // For text that could not be parsed the line leaves the "view" key out altogether.
    EXPECT_EQ(line("not xml <").count("view"), 0u);
}

}  // namespace
