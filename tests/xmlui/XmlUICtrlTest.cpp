// The control type follows the element name when a handle is made from a
// node, and is copied as it is from another control.
#include <gtest/gtest.h>

#include "xmlui/XmlDoc.h"
#include "xmlui/XmlUICtrl.h"

namespace {

// Pins which element names give a control type and what becomes of that type when a handle is
// pointed elsewhere. A table runs names through a fresh document each; single tests then cover
// null handles, parsed documents, assignment and copying. The last test uses a control as a plain
// node handle and checks the document's print.
struct CtrlCase {
    const char* element;
    UIControlType type;
};

// Names match with case, so "Label" gets no type. The list row and group elements have none
// either, nor does an empty name.
const CtrlCase kCtrlCases[] = {
    {"label", UIControlTypeLabel},         {"popup", UIControlTypePopup},
    {"traystate", UIControlTypeTrayState}, {"outlinelistbox", UIControlTypeOutlineListBox},
    {"listrow", UIControlTypeNone},        {"listgroup", UIControlTypeNone},
    {"Label", UIControlTypeNone},          {"", UIControlTypeNone},
};

TEST(XmlUICtrl, TypeFromElementName) {
    for (const CtrlCase& c : kCtrlCases) {
        XmlDoc doc;
        XmlUICtrl ctrl(doc.AddTopElement("root").AddChild(c.element));
        EXPECT_EQ(ctrl.GetType(), c.type) << c.element;
        EXPECT_EQ(ctrl.GetName(), c.element);
    }
}

TEST(XmlUICtrl, NullHandleHasNoType) {
    EXPECT_EQ(XmlUICtrl().GetType(), UIControlTypeNone);
    EXPECT_TRUE(XmlUICtrl().IsNull());
    EXPECT_EQ(XmlUICtrl(XmlNode()).GetType(), UIControlTypeNone);
}

TEST(XmlUICtrl, PopupInAnyDocument) {
    XmlDoc doc;
    ASSERT_TRUE(doc.Parse("<hxguiEvent id=\"e\"><popup id=\"p\"/></hxguiEvent>"));
    // The type does not depend on the root: a popup under an event element is typed like any
    // other.
    EXPECT_EQ(XmlUICtrl(doc.FindTopElement("hxguiEvent").FirstChild()).GetType(), UIControlTypePopup);
}

TEST(XmlUICtrl, AssignmentFromNodeDerivesAgain) {
    XmlDoc doc;
    XmlNode root = doc.AddTopElement("root");
    XmlNode button = root.AddChild("button");
    XmlNode row = root.AddChild("listrow");
    XmlUICtrl ctrl(button);
    ASSERT_EQ(ctrl.GetType(), UIControlTypeButton);
    // The type must be derived anew here, or the control would keep Button while pointing at a
    // list row.
    ctrl = row;
    EXPECT_EQ(ctrl.GetType(), UIControlTypeNone);
    EXPECT_EQ(ctrl, row);
    ctrl = XmlNode();
    EXPECT_TRUE(ctrl.IsNull());
    EXPECT_EQ(ctrl.GetType(), UIControlTypeNone);
}

TEST(XmlUICtrl, CopyKeepsTypeWithoutLookingAtName) {
    XmlDoc doc;
    XmlNode label = doc.AddTopElement("label");
    const XmlUICtrl original(label);
    XmlUICtrl copy(original);
    EXPECT_EQ(copy.GetType(), UIControlTypeLabel);
    XmlUICtrl assigned;
    // The target starts as a null control without a type, so both its node and its type must come
    // from the original.
    assigned = original;
    EXPECT_EQ(assigned.GetType(), UIControlTypeLabel);
    EXPECT_EQ(assigned, label);
}

TEST(XmlUICtrl, SettingValueTwiceReplacesInPlace) {
    XmlDoc doc;
    XmlUICtrl label(doc.AddTopElement("label"));
    label.SetId("simple_status");
    label.SetAttribute("value", "first").SetAttribute("color", "black");
    // The second value overwrites the first in place, so value still prints before color.
    label.SetAttribute("value", "second");
    EXPECT_EQ(doc.ToString(), "<label id=\"simple_status\" value=\"second\" color=\"black\"/>\n");
}

}  // namespace
