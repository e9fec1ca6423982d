// The tables in full, the none values and the look-up edge cases.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "xmlui/UIVocabulary.h"

namespace {

// Pairs a table with its names written out a second time, so a change to the table alone makes the
// test fail.
struct TableCase {
    const char* name;
    const UIVocabularyTable* table;
    std::vector<std::string> names;  // in value order
};

// A name's position is its expected value: "popup" is 1 among the notice types and 5 among the
// control types. The first field also ends the generated test's name, so it must be unique and
// hold only letters, digits or underscores.
const TableCase kTables[] = {
    {"UIState", &kUIStateTable, {"Error", "Attention", "NonCompliant", "Transition", "Neutral", "Trusted", "Good"}},
    {"UINoticeType", &kUINoticeTypeTable, {"setup", "popup", "update", "quit", "apilog", "refresh_ui"}},
    {"UIControlType",
     &kUIControlTypeTable,
     {"label", "button", "autosizebutton", "checkbox", "combobox", "popup", "textbox", "passwordbox", "textarea",
      "radiogroup", "menuitem", "traystate", "progressmeter", "closebutton", "outlinelistbox", "listbox", "timer",
      "webbrowser"}},
    {"UIEventType",
     &kUIEventTypeTable,
     {"OnPress", "OnSelect", "OnDoubleClick", "OnPressEnter", "OnOK", "OnCancel", "OnClose", "OnError"}},
    {"UIEventTypeId",
     &kUIEventTypeIdTable,
     {"OnPressID", "OnSelectID", "OnDoubleClickID", "OnPressEnterID", "OnOKID", "OnCancelID", "OnCloseID",
      "OnErrorID"}},
};

class VocabularyTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(VocabularyTable, ValuesAreIndicesAndNamesRoundTrip) {
    const TableCase& c = GetParam();
    // An assertion that ends the test, because the loop below runs to the table's count and uses
    // it to index the names.
    ASSERT_EQ(c.table->count, static_cast<std::int32_t>(c.names.size()));
    for (std::int32_t v = 0; v < c.table->count; ++v) {
        EXPECT_EQ(c.table->entries[v].value, v);
        EXPECT_EQ(UIVocabularyName(*c.table, v), c.names[static_cast<std::size_t>(v)]);
        // Starts at -1, which is no entry's value, so a look-up that reports success without
        // storing a value is caught.
        std::int32_t found = -1;
        EXPECT_TRUE(UIVocabularyFind(*c.table, c.names[static_cast<std::size_t>(v)].c_str(), found));
        EXPECT_EQ(found, v);
    }
    // The count is one past the last value and doubles as the none value: seven states are 0 to 6,
    // and 7 is none. Values out of range on either side give an empty string, not null.
    EXPECT_STREQ(UIVocabularyName(*c.table, c.table->count), "") << "the none value has no name";
    EXPECT_STREQ(UIVocabularyName(*c.table, -1), "");
    EXPECT_STREQ(UIVocabularyName(*c.table, 1000), "");
    // A failed look-up must leave the caller's variable as it was, which 42 makes visible.
    std::int32_t untouched = 42;
    EXPECT_FALSE(UIVocabularyFind(*c.table, "", untouched));
    EXPECT_FALSE(UIVocabularyFind(*c.table, nullptr, untouched));
    EXPECT_EQ(untouched, 42);
}

INSTANTIATE_TEST_SUITE_P(Tables, VocabularyTable, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<TableCase>& info) { return info.param.name; });

TEST(Vocabulary, NoneValues) {
    // Written as plain numbers, so adding or removing an entry shows up here as well as in the
    // tables.
    EXPECT_EQ(UIStateNone, 7);
    EXPECT_EQ(UINoticeTypeNone, 6);
    EXPECT_EQ(UIControlTypeNone, 18);
    EXPECT_EQ(UIEventTypeNone, 8);
    EXPECT_STREQ(UIControlTypeName(UIControlTypeNone), "");
    EXPECT_STREQ(UINoticeTypeName(UINoticeTypeNone), "");
    EXPECT_STREQ(UIStateName(UIStateNone), "");
    EXPECT_STREQ(UIStateName(static_cast<UIState>(-1)), "");
    EXPECT_STREQ(UIEventTypeName(UIEventTypeNone), "");
    // The same event value indexes both event tables; the id table gives the name with "ID" at its
    // end.
    EXPECT_STREQ(UIEventTypeIdName(UIEventTypeOnClose), "OnCloseID");
}

struct ControlNameCase {
    const char* text;
    UIControlType type;
};

// Look-up is exact: another case, a space at either end or a missing letter gives none.
const ControlNameCase kControlNames[] = {
    {"label", UIControlTypeLabel},         {"Label", UIControlTypeNone},
    {"LABEL", UIControlTypeNone},          {"label ", UIControlTypeNone},
    {" label", UIControlTypeNone},         {"labe", UIControlTypeNone},
    {"popup", UIControlTypePopup},         {"", UIControlTypeNone},
    {"listrow", UIControlTypeNone},        {"webbrowser", UIControlTypeWebBrowser},
    {"traystate", UIControlTypeTrayState}, {"outlinelistbox", UIControlTypeOutlineListBox},
};

TEST(Vocabulary, ControlTypeOfName) {
    for (const ControlNameCase& c : kControlNames) {
        EXPECT_EQ(UIControlTypeFromName(c.text), c.type) << '"' << c.text << '"';
        // The same texts go through the std::string overload, which must agree with the one for C
        // strings.
        EXPECT_EQ(UIControlTypeFromName(std::string(c.text)), c.type) << '"' << c.text << '"';
        EXPECT_EQ(IsUIControlTypeName(c.text), c.type != UIControlTypeNone) << '"' << c.text << '"';
    }
    EXPECT_EQ(UIControlTypeFromName(static_cast<const char*>(nullptr)), UIControlTypeNone);
    EXPECT_FALSE(IsUIControlTypeName(static_cast<const char*>(nullptr)));
    // Seven bytes: "label", a zero and "x". A comparison that stopped at the zero would wrongly
    // accept it.
    EXPECT_FALSE(IsUIControlTypeName(std::string("label\0x", 7))) << "same bytes and same length";
}

TEST(Vocabulary, NoticeTypeOfName) {
    UINoticeType type = UINoticeTypeNone;
    EXPECT_TRUE(UINoticeTypeFromName("popup", type));
    EXPECT_EQ(type, UINoticeTypePopup) << "notice type 1, while control type of popup is 5";
    EXPECT_TRUE(UINoticeTypeFromName("refresh_ui", type));
    EXPECT_EQ(type, UINoticeTypeRefreshUi);
    // Set to a real type first, so the failed look-ups below can be seen to leave it alone.
    type = UINoticeTypeQuit;
    EXPECT_FALSE(UINoticeTypeFromName("Quit", type));
    EXPECT_FALSE(UINoticeTypeFromName("", type));
    EXPECT_FALSE(UINoticeTypeFromName(nullptr, type));
    EXPECT_FALSE(UINoticeTypeFromName(std::string("quit\0x", 6), type)) << "same bytes and same length";
    EXPECT_EQ(type, UINoticeTypeQuit) << "no entry leaves the type alone";
}

TEST(Vocabulary, TwoThreadsReadAtOnce) {
    auto reader = [] {
        int mismatches = 0;
        for (int i = 0; i < 20000; ++i) {
            // Runs through 0 to 19: the 18 named types, the none value 18, and 19 beyond it. The
            // last two have an empty name, which must look up as none.
            const auto type = static_cast<UIControlType>(i % 20);
            if (UIControlTypeFromName(UIControlTypeName(type)) !=
                (type < UIControlTypeNone ? type : UIControlTypeNone)) {
                ++mismatches;
            }
        }
        return mismatches;
    };
    // Starts at -1, so a result that was never stored cannot pass for zero mismatches. Each thread
    // writes its own variable, and both are read only after the joins.
    int first = -1;
    int second = -1;
    std::thread a([&] { first = reader(); });
    std::thread b([&] { second = reader(); });
    a.join();
    b.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

}  // namespace
