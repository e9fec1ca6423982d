// The notice head, get-or-create controls, the text of a notice, and
// reading a notice back.
#include <ctime>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "xmlui/WideUtf8.h"
#include "xmlui/XmlUINotice.h"

namespace {

// The head attribute that comes first in a built notice, shared by the expected texts below.
const std::string kModuleAttr = "module=\"com.corvath.halvex.presentation.velmor\"";

// The time differs from run to run, so the expected texts take it from the notice itself; only the
// first test checks its value.
std::string Timestamp(const XmlNode& node) { return node.GetAttribute("timestamp"); }

// Formats the current local time with %c, the form that the first test expects in a notice's
// timestamp.
std::string NarrowNow() {
    char text[64] = {};
    const std::time_t now = std::time(nullptr);
    std::strftime(text, sizeof text, "%c", std::localtime(&now));
    return text;
}

TEST(XmlUINotice, CommandLogNoticeIsExactlyThreeLines) {
    const std::string before = NarrowNow();
    XmlUINotice notice(UINoticeTypeApilog, "apilog");
    const std::string after = NarrowNow();
    notice.AddElement("commandnotification").SetAttribute("command", "NotifyExitForUpdate");

    const std::string t = Timestamp(notice.GetContentNode());
    EXPECT_EQ(notice.ToString(), "<hxguiNotice " + kModuleAttr + " type=\"apilog\" tag=\"apilog\" timestamp=\"" + t +
                                     "\">\n\t<commandnotification command=\"NotifyExitForUpdate\"/>\n</hxguiNotice>\n");
    // The test runs in the "C" locale, where %c is "Tue Dec 22 10:11:12 2026" for
    // glibc and "12/22/26 10:11:12" for Microsoft's run-time.
    EXPECT_TRUE(
        std::regex_match(t, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}|"
                                       "[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << t;
    EXPECT_TRUE(t == before || t == after) << t << " not between " << before << " and " << after;
}

TEST(XmlUINotice, HeadOfEveryType) {
    struct Case {
        UINoticeType type;
        const char* tag;
        const char* typeValue;
    };
    const Case cases[] = {
        {UINoticeTypeSetup, nullptr, "setup"},        {UINoticeTypeUpdate, "t", "update"},
        {UINoticeTypeQuit, nullptr, "quit"},          {UINoticeTypeApilog, "apilog", "apilog"},
        {UINoticeTypeRefreshUi, "", "refresh_ui"},    {UINoticeTypeNone, nullptr, ""},
        {static_cast<UINoticeType>(-3), nullptr, ""},
    };
    for (const Case& c : cases) {
        XmlUINotice notice(c.type, c.tag);
        const XmlNode root = notice.FindTopElement("hxguiNotice");
        ASSERT_FALSE(root.IsNull());
        EXPECT_EQ(notice.GetContentNode(), root);
        EXPECT_EQ(notice.GetType(), c.type);
        const std::string tagAttr = c.tag == nullptr ? "" : std::string(" tag=\"") + c.tag + "\"";
        EXPECT_EQ(notice.ToString(), "<hxguiNotice " + kModuleAttr + " type=\"" + c.typeValue + "\"" + tagAttr +
                                         " timestamp=\"" + Timestamp(root) + "\"/>\n");
        bool found = true;
        root.GetAttribute("tag", found);
        EXPECT_EQ(found, c.tag != nullptr) << "a null tag writes no tag attribute at all";
    }
}

TEST(XmlUINotice, PopupContentGoesUnderPopupChild) {
    XmlUINotice notice(UINoticeTypePopup, "tag");
    const XmlNode root = notice.FindTopElement("hxguiNotice");
    const XmlNode popup = root.FirstChild();
    ASSERT_EQ(popup.GetName(), "popup");
    EXPECT_EQ(notice.GetContentNode(), popup);
    bool found = true;
    root.GetAttribute("timestamp", found);
    EXPECT_FALSE(found) << "the timestamp goes on the popup child";

    notice.GetControl(UIControlTypeLabel, "l1").SetAttribute("value", "v");
    notice.AddElement("log").SetAttribute("messagehistory", "m");
    EXPECT_TRUE(notice.SetState(UIStateGood));
    EXPECT_TRUE(popup.NextSibling().IsNull()) << "the popup stays the root's single child";
    EXPECT_EQ(notice.ToString(), "<hxguiNotice " + kModuleAttr +
                                     " type=\"popup\" tag=\"tag\">\n"
                                     "\t<popup timestamp=\"" +
                                     Timestamp(popup) +
                                     "\" state=\"Good\">\n"
                                     "\t\t<label id=\"l1\" value=\"v\"/>\n"
                                     "\t\t<log messagehistory=\"m\"/>\n"
                                     "\t</popup>\n"
                                     "</hxguiNotice>\n");
}

TEST(XmlUINotice, StateAndLabelOrder) {
    XmlUINotice notice(UINoticeTypeUpdate, nullptr);
    notice.SetState(UIStateAttention);
    XmlUICtrl label = notice.GetControl(UIControlTypeLabel, "simple_status");
    label.SetAttribute("value", "On").SetAttribute("hidden", "false");
    EXPECT_TRUE(notice.SetState(UIStateTrusted));
    const std::string t = Timestamp(notice.GetContentNode());
    EXPECT_EQ(notice.ToString(),
              "<hxguiNotice " + kModuleAttr + " type=\"update\" timestamp=\"" + t +
                  "\" state=\"Trusted\">\n\t<label id=\"simple_status\" value=\"On\" hidden=\"false\"/>\n"
                  "</hxguiNotice>\n")
        << "SetState twice leaves one state, in its first place";
    notice.SetState(UIStateNone);
    EXPECT_EQ(notice.GetContentNode().GetAttribute("state"), "");
}

TEST(XmlUINotice, GetControlIsGetOrCreateById) {
    XmlUINotice notice(UINoticeTypeUpdate, nullptr);
    XmlUICtrl first = notice.GetControl(UIControlTypeLabel, "simple_status");
    XmlUICtrl again = notice.GetControl(UIControlTypeLabel, "simple_status");
    // The id alone decides the match. The type is used only when a control has to be created, so
    // asking for a tray state here returns the existing label, with its label type and name
    // unchanged.
    XmlUICtrl otherType = notice.GetControl(UIControlTypeTrayState, "simple_status");
    EXPECT_EQ(first, again);
    EXPECT_EQ(first, otherType);
    EXPECT_EQ(otherType.GetType(), UIControlTypeLabel);
    EXPECT_EQ(otherType.GetName(), "label");
    EXPECT_EQ(notice.GetControls().size(), 1u);

    // A type without an element name still creates and registers a control: its element name is
    // empty, and the id is written as usual.
    XmlUICtrl none = notice.GetControl(UIControlTypeNone, "odd");
    EXPECT_EQ(none.GetName(), "");
    EXPECT_EQ(none.GetType(), UIControlTypeNone);
    EXPECT_EQ(none.GetAttribute("id"), "odd");

    // Without an id there is nothing to register, so a null handle comes back and no element is
    // added.
    XmlUICtrl null = notice.GetControl(UIControlTypeLabel, nullptr);
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null.GetType(), UIControlTypeNone);
    // Writing through a null handle does nothing. The count below stays at two, for
    // "simple_status" and "odd".
    null.SetAttribute("value", "ignored");
    EXPECT_EQ(notice.GetControls().size(), 2u);
}

TEST(XmlUINotice, ElementsInOrderOfFirstUse) {
    XmlUINotice notice(UINoticeTypeSetup, nullptr);
    notice.GetControl(UIControlTypeLabel, "a");
    notice.AddElement("preferences");
    XmlUICtrl list = notice.GetControl(UIControlTypeOutlineListBox, "stat_outlinelistbox");
    list.SetAttribute("updaterows", "true").SetAttribute("num_columns", "2");
    XmlNode group = list.AddChild("listgroup");
    group.SetId("g");
    group.AddChild("listrowcolumn").SetAttribute("label", "Title");
    XmlNode row = group.AddChild("listrow");
    row.SetId("r1");
    row.AddChild("listrowcolumn").SetAttribute("label", "k");
    row.AddChild("listrowcolumn").SetAttribute("label", "v");
    notice.GetControl(UIControlTypeLabel, "a").SetAttribute("value", "late");
    notice.AddElement(nullptr);
    notice.GetControl(UIControlTypeTrayState, "tray_state_string").SetAttribute("value", "t");

    EXPECT_EQ(notice.ToString(),
              "<hxguiNotice " + kModuleAttr + " type=\"setup\" timestamp=\"" + Timestamp(notice.GetContentNode()) +
                  "\">\n"
                  "\t<label id=\"a\" value=\"late\"/>\n"
                  "\t<preferences/>\n"
                  "\t<outlinelistbox id=\"stat_outlinelistbox\" updaterows=\"true\" num_columns=\"2\">\n"
                  "\t\t<listgroup id=\"g\">\n"
                  "\t\t\t<listrowcolumn label=\"Title\"/>\n"
                  "\t\t\t<listrow id=\"r1\">\n"
                  "\t\t\t\t<listrowcolumn label=\"k\"/>\n"
                  "\t\t\t\t<listrowcolumn label=\"v\"/>\n"
                  "\t\t\t</listrow>\n"
                  "\t\t</listgroup>\n"
                  "\t</outlinelistbox>\n"
                  "\t</>\n"
                  "\t<traystate id=\"tray_state_string\" value=\"t\"/>\n"
                  "</hxguiNotice>\n");
}

TEST(XmlUINoticeParse, QuitNoticeRegistersNestedControlsButNotListrow) {
    XmlUINotice notice(UINoticeTypeSetup, nullptr);
    // Made before the parse to show that a successful parse replaces the old registry and does not
    // add to it.
    notice.GetControl(UIControlTypeLabel, "stale");
    // Three ids survive: "l", "o" and "deep". The ids "g" and "r" belong to elements that are no
    // control types, and the tray state's id is empty. The button inside the listrow shows that
    // the walk goes down through elements it does not register. This differs from an event, which
    // indexes a listrow too.
    const char* text =
        "<?xml version=\"1.0\"?>\n"
        "<hxguiNotice module=\"m\" type=\"quit\" exitcode=\"0\">\n"
        "\t<label id=\"l\"/>\n"
        "\t<outlinelistbox id=\"o\">\n"
        "\t\t<listgroup id=\"g\"><listrow id=\"r\"><button id=\"deep\"/></listrow></listgroup>\n"
        "\t</outlinelistbox>\n"
        "\t<traystate id=\"\"/>\n"
        "\t<popup id=\"l\"/>\n"
        "</hxguiNotice>";
    ASSERT_TRUE(notice.Parse(text));
    EXPECT_EQ(notice.GetType(), UINoticeTypeQuit);
    EXPECT_EQ(notice.GetContentNode(), notice.FindTopElement("hxguiNotice"));
    const auto& controls = notice.GetControls();
    EXPECT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls.count("stale"), 0u);
    EXPECT_EQ(controls.count("g"), 0u);
    EXPECT_EQ(controls.count("r"), 0u) << "listrow is no control type";
    // Stops the test here if the id is missing, because at() would throw in the next check.
    ASSERT_EQ(controls.count("deep"), 1u);
    EXPECT_EQ(controls.at("deep").GetType(), UIControlTypeButton);
    EXPECT_EQ(controls.at("o").GetType(), UIControlTypeOutlineListBox);
    EXPECT_EQ(controls.at("l").GetType(), UIControlTypePopup) << "a later element with the same id wins";
    // Get-or-create also works on what was parsed: the existing button is returned even though a
    // label is asked for.
    EXPECT_EQ(notice.GetControl(UIControlTypeLabel, "deep"), controls.at("deep"));
}

TEST(XmlUINoticeParse, PopupNoticeContentIsRoot) {
    XmlUINotice notice(UINoticeTypeSetup, nullptr);
    ASSERT_TRUE(notice.Parse("<hxguiNotice type=\"popup\"><popup><label id=\"x\"/></popup></hxguiNotice>"));
    EXPECT_EQ(notice.GetType(), UINoticeTypePopup);
    // A built popup notice has the popup child as its content node; a parsed one has the root.
    // Code that handles both must not assume the same depth.
    EXPECT_EQ(notice.GetContentNode().GetName(), "hxguiNotice");
    EXPECT_EQ(notice.GetControls().count("x"), 1u);
}

TEST(XmlUINoticeParse, Refusals) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"event_root", "<hxguiEvent id=\"e\" type=\"quit\"/>"}, {"no_root", ""},
        {"missing_type", "<hxguiNotice module=\"m\"/>"},        {"empty_type", "<hxguiNotice type=\"\"/>"},
        {"unknown_type", "<hxguiNotice type=\"Quit\"/>"},       {"type_with_nul", "<hxguiNotice type=\"quit&#0;\"/>"},
        {"unparsable", "<hxguiNotice type=\"quit\">"},          {"too_deep", nullptr},
    };
    std::string deep = "<hxguiNotice type=\"quit\">";
    for (int i = 0; i < 100000; ++i) {
        deep += "<label>";
    }
    for (const Case& c : cases) {
        XmlUINotice notice(UINoticeTypeApilog, "apilog");
        EXPECT_FALSE(notice.Parse(c.text != nullptr ? c.text : deep.c_str())) << c.name;
        EXPECT_TRUE(notice.GetControls().empty()) << c.name;
        // Whatever the refusal, the notice stays safe to use.
        notice.GetControl(UIControlTypeLabel, "x").SetAttribute("value", "v");
        EXPECT_TRUE(notice.SetState(UIStateGood)) << c.name;
        notice.AddElement("log");
        notice.ToString();
    }
}

TEST(XmlUINoticeParse, NullKeepsTheNotice) {
    XmlUINotice notice(UINoticeTypeUpdate, nullptr);
    // Keeps a handle from before the call. Equality afterwards shows that the same node is still
    // registered, and not a new label created under the same id.
    XmlUICtrl label = notice.GetControl(UIControlTypeLabel, "l");
    // Null is reported as a failure but leaves the notice untouched, unlike the empty text in the
    // refusals above, which empties the registry.
    EXPECT_FALSE(notice.Parse(nullptr));
    EXPECT_EQ(notice.GetControl(UIControlTypeLabel, "l"), label);
    EXPECT_EQ(notice.GetType(), UINoticeTypeUpdate);
}

TEST(WideToUtf8, Conversions) {
    EXPECT_EQ(WideToUtf8(L"Tue Dec 22"), "Tue Dec 22");
    EXPECT_EQ(WideToUtf8(L""), "");
    EXPECT_EQ(WideToUtf8(nullptr), "");
    EXPECT_EQ(WideToUtf8(L"\u00e9\u20ac\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', L'\0'};
    EXPECT_EQ(WideToUtf8(lone),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace
