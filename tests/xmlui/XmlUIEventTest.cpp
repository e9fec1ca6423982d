// Reading an event, and its registry of elements by id.
#include <string>

#include <gtest/gtest.h>

#include "xmlui/XmlUIEvent.h"

namespace {

TEST(XmlUIEvent, RootOnly) {
    XmlUIEvent event;
    // An event that has parsed nothing answers with a null root and an empty id.
    EXPECT_TRUE(event.GetRoot().IsNull());
    EXPECT_EQ(event.GetId(), "");
    ASSERT_TRUE(event.Parse("<?xml version=\"1.0\"?><hxguiEvent id=\"OnPress\"/>"));
    EXPECT_EQ(event.GetId(), "OnPress");
    EXPECT_EQ(event.GetRoot(), event.FindTopElement("hxguiEvent"));
    // The root is registered under its own id, which is why an event without children still has
    // one entry. Its element name is no control type, so the type stays none.
    ASSERT_EQ(event.GetControls().size(), 1u);
    EXPECT_EQ(event.GetControl("OnPress"), event.GetRoot());
    EXPECT_EQ(event.GetControl("OnPress").GetType(), UIControlTypeNone);
    EXPECT_TRUE(event.GetControl("absent").IsNull());
    EXPECT_TRUE(event.GetControl(nullptr).IsNull());
}

TEST(XmlUIEvent, Registry) {
    XmlUIEvent event;
    ASSERT_TRUE(
        event.Parse("<hxguiEvent id=\"ev\">"
                    "<button id=\"ev\"/>"
                    "<window><listrow id=\"row\"><label id=\"dup\"/></listrow></window>"
                    "<textbox id=\"dup\"/><checkbox id=\"\"/>"
                    "</hxguiEvent>"));
    const auto& controls = event.GetControls();
    EXPECT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls.at("ev").GetType(), UIControlTypeButton) << "a child with the root's id replaces the root";
    EXPECT_EQ(controls.at("row").GetType(), UIControlTypeNone) << "any element with an id is indexed";
    EXPECT_EQ(controls.at("dup").GetType(), UIControlTypeTextbox) << "the later element in document order wins";
}

TEST(XmlUIEvent, Refusals) {
    struct Case {
        const char* name;
        const char* text;
    };
    // An event needs the right root element, a non-empty id on it and well-formed text up to the
    // end.
    const Case cases[] = {
        {"null", nullptr},
        {"empty", ""},
        {"empty_id", "<hxguiEvent id=\"\"/>"},
        {"no_id", "<hxguiEvent/>"},
        {"notice_root", "<hxguiNotice id=\"x\" type=\"quit\"/>"},
        {"unparsable", "<hxguiEvent id=\"x\"><a></hxguiEvent>"},
        {"garbage_after", "<hxguiEvent id=\"x\"/>junk"},
    };
    for (const Case& c : cases) {
        XmlUIEvent event;
        EXPECT_FALSE(event.Parse(c.text)) << c.name;
        EXPECT_TRUE(event.GetControls().empty()) << c.name;
    }
}

TEST(XmlUIEvent, FailedParseForgetsPreviousEvent) {
    XmlUIEvent event;
    // Fills the registry and the root first, so that the empty answers below show they were
    // cleared.
    ASSERT_TRUE(event.Parse("<hxguiEvent id=\"a\"><button id=\"b\"/></hxguiEvent>"));
    // The root is left open, so the parse fails although the id "a" could be read.
    EXPECT_FALSE(event.Parse("<hxguiEvent id=\"a\">"));
    EXPECT_TRUE(event.GetRoot().IsNull());
    EXPECT_EQ(event.GetId(), "");
    EXPECT_TRUE(event.GetControls().empty());
}

}  // namespace
