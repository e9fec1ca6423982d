// Documents built through the API rather than parsed: constant names and
// values kept by pointer, the printer's path for such documents (the same
// text as the general printer, byte for byte), the print buffer a document
// keeps, and the control registry of a notice being built.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xmlui/RapidXmlPrint.h"
#include "xmlui/XmlDoc.h"
#include "xmlui/XmlPrinter.h"
#include "xmlui/XmlUINotice.h"

namespace {

using namespace hxxml::literals;

// A document the test can also hand to the general printer and to RapidXml's.
class OpenDoc : public XmlDoc {
public:
    std::string GeneralText() const {
        std::string out;
        hxxml::PrintXmlNode(out, *m_pDoc->first_node());
        return out;
    }
    std::string RapidXmlText() const {
        std::ostringstream out;
        rapidxml::print(static_cast<std::ostream&>(out), *m_pDoc->first_node(), 0);
        return out.str();
    }
};

struct BuiltCase {
    const char* name;
    std::function<void(OpenDoc&)> build;
    const char* expected;
    bool sound;  // RapidXml's printer gives the same text (it checks nothing)
};

const BuiltCase kBuilt[] = {
    {"constants_only",
     [](OpenDoc& d) {
         XmlNode root = d.AddTopElement("n"_xml);
         root.SetAttribute("a"_xml, "1"_xml).SetAttribute("b"_xml, "two"_xml);
         root.AddChild("c"_xml).AddChild("d"_xml).SetAttribute("e"_xml, ""_xml);
     },
     "<n a=\"1\" b=\"two\">\n\t<c>\n\t\t<d e=\"\"/>\n\t</c>\n</n>\n", true},
    {"values_to_escape_after_constant_names",
     [](OpenDoc& d) {
         XmlNode root = d.AddTopElement("n"_xml);
         root.SetAttribute("q"_xml, std::string("say \"hi\""));
         root.SetAttribute("a"_xml, "it's <&>");
         root.SetAttribute("both"_xml, "'\"");
     },
     "<n q='say \"hi\"' a=\"it's &lt;&amp;&gt;\" both='&apos;\"'/>\n", true},
    {"copied_and_constant_names_mixed",
     [](OpenDoc& d) {
         XmlNode root = d.AddTopElement("hxguiNotice");
         root.SetAttribute("module", "m").SetAttribute("type"_xml, "update"_xml);
         XmlNode list = root.AddChild("outlinelistbox");
         list.SetId("l");
         list.AddChild("listrow"_xml).SetId("r"_xml);
         d.AddTopElement("second");  // only the first top-level node is printed
     },
     "<hxguiNotice module=\"m\" type=\"update\">\n\t<outlinelistbox id=\"l\">\n\t\t<listrow id=\"r\"/>\n"
     "\t</outlinelistbox>\n</hxguiNotice>\n",
     true},
    {"replaced_value_keeps_its_place",
     [](OpenDoc& d) {
         XmlNode root = d.AddTopElement("n"_xml);
         root.SetAttribute("a"_xml, "old"_xml).SetAttribute("b", "x").SetAttribute("a", "new");
         root.SetAttribute("b"_xml, std::string("y"));
     },
     "<n a=\"new\" b=\"y\"/>\n", true},
    {"joined_value",
     [](OpenDoc& d) {
         const std::string title = "DNS";
         d.AddTopElement("n"_xml).SetAttributeJoined("v"_xml, {title, " (", "<x>", ")"});
         d.FindTopElement("n").AddChild("e"_xml).SetAttributeJoined("w"_xml, {});
     },
     "<n v=\"DNS (&lt;x&gt;)\">\n\t<e w=\"\"/>\n</n>\n", true},
    {"a_value_ends_at_its_first_zero",
     [](OpenDoc& d) {
         XmlNode root = d.AddTopElement("n"_xml);
         root.SetAttribute("s"_xml, std::string("ab\0cd", 5));
         root.SetAttributeJoined("j"_xml, {std::string("x\0y", 3), "z"});
     },
     "<n s=\"ab\" j=\"x\"/>\n", true},
    {"null_and_empty_names",
     [](OpenDoc& d) {
         XmlNode root = d.AddTopElement(nullptr);
         root.AddChild(static_cast<const char*>(nullptr));
         root.AddChild(""_xml);
     },
     "<>\n\t</>\n\t</>\n</>\n", true},
    // A copied name that is not plain sends the whole document to the general
    // printer, which makes its bytes sound.
    {"copied_element_name_not_utf8",
     [](OpenDoc& d) {
         d.AddTopElement("n"_xml)
             .AddChild(
                 "b\xFF"
                 "d")
             .SetAttribute("a"_xml, "1"_xml);
     },
     "<n>\n\t<b\xEF\xBF\xBD"
     "d a=\"1\"/>\n</n>\n",
     false},
    {"copied_attribute_name_with_control", [](OpenDoc& d) { d.AddTopElement("n"_xml).SetAttribute("a\x01", "v"); },
     "<n a\xEF\xBF\xBD=\"v\"/>\n", false},
    {"constant_name_not_plain",
     [](OpenDoc& d) { d.AddTopElement(XmlConstant::Static("caf\xC3\xA9")).AddChild("x"_xml); },
     "<caf\xC3\xA9>\n\t<x/>\n</caf\xC3\xA9>\n", true},
    {"value_not_utf8", [](OpenDoc& d) { d.AddTopElement("n"_xml).SetAttribute("v"_xml, "a\xC3(b\x02"); },
     "<n v=\"a\xEF\xBF\xBD(b\xEF\xBF\xBD\"/>\n", false},
};

class BuiltDocument : public ::testing::TestWithParam<BuiltCase> {};

TEST_P(BuiltDocument, PrintsWhatTheGeneralPrinterPrints) {
    const BuiltCase& c = GetParam();
    OpenDoc doc;
    c.build(doc);
    const std::string text = doc.ToString();
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(text, doc.GeneralText());
    if (c.sound) {
        EXPECT_EQ(text, doc.RapidXmlText());
    }
    EXPECT_EQ(doc.ToString(), text) << "printed again from the kept buffer";
}

INSTANTIATE_TEST_SUITE_P(Cases, BuiltDocument, ::testing::ValuesIn(kBuilt),
                         [](const ::testing::TestParamInfo<BuiltCase>& info) { return std::string(info.param.name); });

TEST(BuiltDocumentAttributes, ConstantNamesKeepTheRules) {
    OpenDoc doc;
    XmlNode root = doc.AddTopElement("n"_xml);
    EXPECT_FALSE(doc.SetAttribute("a"_xml, static_cast<const char*>(nullptr), root));
    XmlNode null;
    EXPECT_FALSE(doc.SetAttribute("a"_xml, "v"_xml, null));
    EXPECT_FALSE(doc.SetAttributeJoined("a"_xml, {"v"}, null));
    OpenDoc other;
    XmlNode foreign = other.AddTopElement("f"_xml);
    EXPECT_FALSE(doc.SetAttribute("a"_xml, std::string("v"), foreign));
    EXPECT_TRUE(doc.AddChild(null, "c"_xml).IsNull());
    EXPECT_EQ(doc.ToString(), "<n/>\n");
    EXPECT_EQ(other.ToString(), "<f/>\n");
}

// A notice-sized document, a huge one, then the small one again: each text
// whole, the buffer neither cut short nor leaking an earlier text's tail.
TEST(BuiltDocumentBuffer, TextsOfEverySizeFromOneThread) {
    const std::string huge(200 * 1024, 'x');
    const std::vector<std::size_t> sizes = {10, 3000, huge.size(), 10, 0};
    for (std::size_t size : sizes) {
        OpenDoc doc;
        doc.AddTopElement("n"_xml).SetAttribute("v"_xml, huge.substr(0, size));
        const std::string text = doc.ToString();
        EXPECT_EQ(text, "<n v=\"" + huge.substr(0, size) + "\"/>\n") << size;
        EXPECT_EQ(text.size(), size + 10);
    }
    // Two documents alive at once print into buffers of their own.
    OpenDoc a;
    OpenDoc b;
    a.AddTopElement("a"_xml).SetAttribute("v"_xml, huge.substr(0, 5000));
    b.AddTopElement("b"_xml);
    const std::string first = a.ToString();
    EXPECT_EQ(b.ToString(), "<b/>\n");
    EXPECT_EQ(a.ToString(), first);
}

// The registry of a notice being built, past the controls it holds in place.
TEST(BuiltNoticeRegistry, GetOrCreateByIdAcrossBothForms) {
    XmlUINotice notice(UINoticeTypeUpdate, nullptr);
    const std::vector<std::string> ids = {
        "a", "ab", "b", "simple_status", "tray_state_string", "x1", "x2", "x3", "overview_stat_outlinelistbox", ""};
    std::vector<XmlUICtrl> made;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Every other one by constant, to be found by the other form.
        made.push_back(i % 2 == 0 ? notice.GetControl(UIControlTypeLabel, ids[i].c_str())
                                  : notice.GetControl(UIControlTypeLabel, XmlConstant::Static(ids[i].c_str())));
        EXPECT_EQ(made.back().GetAttribute("id"), ids[i]);
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(notice.GetControl(UIControlTypeButton, ids[i].c_str()), made[i]) << ids[i];
        EXPECT_EQ(notice.GetControl(UIControlTypeButton, XmlConstant::Static(ids[i].c_str())), made[i]) << ids[i];
        EXPECT_EQ(made[i].GetType(), UIControlTypeLabel);
    }
    const auto& controls = notice.GetControls();
    ASSERT_EQ(controls.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto found = controls.find(ids[i]);
        ASSERT_NE(found, controls.end()) << ids[i];
        EXPECT_EQ(found->second, made[i]);
    }
    // One element per id, in order of first use.
    std::size_t children = 0;
    for (XmlNode c = notice.GetContentNode().FirstChild(); !c.IsNull(); c = c.NextSibling()) {
        ASSERT_LT(children, ids.size());
        EXPECT_EQ(c.GetAttribute("id"), ids[children]);
        ++children;
    }
    EXPECT_EQ(children, ids.size());
}

TEST(BuiltNoticeRegistry, KeyIsTheIdGivenNotALaterOne) {
    XmlUINotice notice(UINoticeTypeUpdate, nullptr);
    char id[] = "first";
    XmlUICtrl control = notice.GetControl(UIControlTypeLabel, id);
    id[0] = 'F';  // the caller's buffer may change right after the call
    control.SetId("renamed");
    EXPECT_EQ(notice.GetControl(UIControlTypeLabel, "first"), control);
    EXPECT_NE(notice.GetControl(UIControlTypeLabel, "renamed"), control);
    EXPECT_EQ(notice.GetControls().count("first"), 1u);
}

TEST(BuiltNoticeRegistry, ParseReplacesTheBuiltRegistry) {
    XmlUINotice notice(UINoticeTypeUpdate, nullptr);
    notice.GetControl(UIControlTypeLabel, "built");
    ASSERT_TRUE(notice.Parse("<hxguiNotice type=\"update\"><label id=\"read\"/></hxguiNotice>"));
    EXPECT_EQ(notice.GetControls().count("built"), 0u);
    ASSERT_EQ(notice.GetControls().count("read"), 1u);
    const XmlUICtrl read = notice.GetControls().at("read");
    EXPECT_EQ(notice.GetControl(UIControlTypeButton, "read"_xml), read);
    const XmlUICtrl added = notice.GetControl(UIControlTypeButton, "new"_xml);
    EXPECT_EQ(added.GetName(), "button");
    EXPECT_EQ(notice.GetControls().count("new"), 1u);
    EXPECT_EQ(notice.ToString(),
              "<hxguiNotice type=\"update\">\n\t<label id=\"read\"/>\n\t<button id=\"new\"/>\n</hxguiNotice>\n");
}

}  // namespace
