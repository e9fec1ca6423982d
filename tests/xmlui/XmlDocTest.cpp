// Built documents and their exact text, parsed documents and what can be
// read back, and the null-handle rules.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "xmlui/XmlDoc.h"

namespace {

// Drives XmlDoc and XmlNode through their public calls and compares results as exact strings. Two
// tables feed parameterized suites: one fills a document through a callback and checks its print,
// the other parses text over an already filled document and checks the answer, the values read
// back and the print. The single tests after them cover handles across parses, sibling walks,
// document lifetime, attribute rules and null handles. Each test makes its own documents, and node
// handles are used only while the document they came from is alive.
struct BuildCase {
    // Becomes the suffix of the test's name, so gtest needs it unique within the table and made of
    // letters, digits and underscores only.
    const char* name;
    // Gets an empty document and may add nodes or call Parse on it.
    std::function<void(XmlDoc&)> build;
    // The whole print, including the newline after the root's end; each nesting level is indented
    // by one tab.
    const char* expected;
};

// The quote rows pin how a value is wrapped. Double quotes are the default, so it's stays as it is
// inside them. A value holding a double quote is wrapped in apostrophes instead, and then its own
// apostrophes become &apos; while the double quotes stay. Element text has no wrapping quotes, and
// both quote characters are escaped there. Names are written without any escaping, so a&b comes
// out unchanged.
const BuildCase kBuildCases[] = {
    {"part_example",
     [](XmlDoc& d) {
         XmlNode group = d.AddTopElement("listgroup");
         group.SetId("group_1");
         group.AddChild("listrowcolumn").SetAttribute("label", "Title");
     },
     "<listgroup id=\"group_1\">\n\t<listrowcolumn label=\"Title\"/>\n</listgroup>\n"},
    {"empty_element", [](XmlDoc& d) { d.AddTopElement("a"); }, "<a/>\n"},
    {"empty_value", [](XmlDoc& d) { d.AddTopElement("a").SetAttribute("v", ""); }, "<a v=\"\"/>\n"},
    {"apostrophe_in_double_quotes", [](XmlDoc& d) { d.AddTopElement("a").SetAttribute("v", "it's"); },
     "<a v=\"it's\"/>\n"},
    {"double_quote_in_apostrophes", [](XmlDoc& d) { d.AddTopElement("a").SetAttribute("v", "say \"hi\""); },
     "<a v='say \"hi\"'/>\n"},
    {"both_quotes", [](XmlDoc& d) { d.AddTopElement("a").SetAttribute("v", "it's \"x\""); },
     "<a v='it&apos;s \"x\"'/>\n"},
    {"escaping_in_attribute", [](XmlDoc& d) { d.AddTopElement("a").SetAttribute("v", "1<2 & 3>2"); },
     "<a v=\"1&lt;2 &amp; 3&gt;2\"/>\n"},
    {"escaping_in_value", [](XmlDoc& d) { d.Parse("<a>&lt;&apos;&quot;&gt;&amp;</a>"); },
     "<a>&lt;&apos;&quot;&gt;&amp;</a>\n"},
    {"value_and_attribute", [](XmlDoc& d) { d.Parse("<a k=\"v\">text</a>"); }, "<a k=\"v\">text</a>\n"},
    {"attribute_order",
     [](XmlDoc& d) { d.AddTopElement("a").SetAttribute("z", "1").SetAttribute("a", "2").SetAttribute("m", "3"); },
     "<a z=\"1\" a=\"2\" m=\"3\"/>\n"},
    {"replace_in_place",
     [](XmlDoc& d) {
         // The third call finds x already present and overwrites its value where it stands, giving
         // x="3" y="2" rather than a second x or a moved one. Chaining works because SetAttribute
         // hands the node back.
         XmlNode a = d.AddTopElement("a");
         a.SetAttribute("x", "1").SetAttribute("y", "2").SetAttribute("x", "3");
     },
     "<a x=\"3\" y=\"2\"/>\n"},
    {"names_differ_in_case", [](XmlDoc& d) { d.AddTopElement("a").SetAttribute("id", "1").SetAttribute("ID", "2"); },
     "<a id=\"1\" ID=\"2\"/>\n"},
    {"nested_children",
     [](XmlDoc& d) {
         // Children print in the order they were added to their own parent: b and c land two tabs
         // deep under a, and d follows the whole of a.
         XmlNode root = d.AddTopElement("r");
         XmlNode a = root.AddChild("a");
         a.AddChild("b").SetAttribute("k", "v");
         a.AddChild("c");
         root.AddChild("d");
     },
     "<r>\n\t<a>\n\t\t<b k=\"v\"/>\n\t\t<c/>\n\t</a>\n\t<d/>\n</r>\n"},
    {"only_first_top_level_printed",
     [](XmlDoc& d) {
         // Both nodes are top-level, but the print stops after the first one.
         d.AddTopElement("first");
         d.AddTopElement("second");
     },
     "<first/>\n"},
    {"names_written_literally", [](XmlDoc& d) { d.AddTopElement("a&b").SetAttribute("c<d", "e"); },
     "<a&b c<d=\"e\"/>\n"},
    {"null_child_name", [](XmlDoc& d) { d.AddTopElement("a").AddChild(nullptr); }, "<a>\n\t</>\n</a>\n"},
    {"add_element_is_top_element",
     [](XmlDoc& d) {
         // The print shows that AddElement puts its node at the top level. The null name must
         // leave that node alone; what the call returns for it is checked in the XmlNodeNull
         // tests.
         d.AddElement("a");
         d.AddElement(nullptr);
     },
     "<a/>\n"},
    {"copied_into_pool",
     [](XmlDoc& d) {
         std::string name = "elem";
         std::string attr = "key";
         std::string value = "value";
         XmlNode node = d.AddTopElement(name.c_str());
         node.SetAttribute(attr.c_str(), value.c_str());
         // Overwriting the strings after the calls changes or invalidates the characters passed
         // in. Had the document kept the pointers instead of copies, the print would no longer
         // read elem, key and value.
         name.assign(40, 'x');
         attr.assign(40, 'y');
         value.assign(40, 'z');
     },
     "<elem key=\"value\"/>\n"},
    {"empty_document", [](XmlDoc&) {}, ""},
};

class XmlDocBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(XmlDocBuild, PrintsExactText) {
    XmlDoc doc;
    GetParam().build(doc);
    EXPECT_EQ(doc.ToString(), GetParam().expected);
    // Printing must leave the tree as it was, so a second print gives the same text.
    EXPECT_EQ(doc.ToString(), GetParam().expected) << "ToString may be called again";
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlDocBuild, ::testing::ValuesIn(kBuildCases),
                         [](const ::testing::TestParamInfo<BuildCase>& info) { return info.param.name; });

// What a parse answers, and then what can be read back: the first top-level element
// named `element` (or nothing when null), its value and one attribute, and the print.
struct ParseCase {
    const char* name;
    const char* text;
    // When false, the fields below except the name go unread: the test checks for an emptied
    // document and returns.
    bool ok;
    const char* element;
    // Compared whenever an element is named, so such a row needs "" here, not null, when no text
    // is expected.
    const char* value;
    const char* attribute;
    const char* attributeValue;
    // Null skips the comparison; "" demands an empty print.
    const char* printed;
};

// Reading back and printing can differ. In first_run_of_text_only the value reads "one", yet the
// print holds only the child, because an element with children is printed without its text. With a
// declaration in front, the declaration is the first top-level node and the only one printed.
// References turn into UTF-8: &#x20AC; and &#8364; are the same code point and both give E2 82 AC.
// The limit is U+10FFFF, so &#1114112;, which is 0x110000, fails the parse.
const ParseCase kParseCases[] = {
    {"declaration_before_root", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1\"/>", true, "r", "", "a", "1",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"},
    {"references_replaced", "<r a=\"&lt;&#65;&#x42;&amp;&apos;&quot;\">x&gt;&#x20AC;&#8364;y</r>", true, "r",
     "x>\xE2\x82\xAC\xE2\x82\xACy", "a", "<AB&'\"", "<r a='&lt;AB&amp;&apos;\"'>x&gt;\xE2\x82\xAC\xE2\x82\xACy</r>\n"},
    {"highest_code_point", "<r>&#x10FFFF;</r>", true, "r", "\xF4\x8F\xBF\xBF", nullptr, nullptr, nullptr},
    {"untrimmed_text", "<r>  two  words \n</r>", true, "r", "  two  words \n", nullptr, nullptr,
     "<r>  two  words \n</r>\n"},
    {"whitespace_before_tag_is_no_text", "<r>  \n\t<a/>\n</r>", true, "r", "", nullptr, nullptr, "<r>\n\t<a/>\n</r>\n"},
    {"first_run_of_text_only", "<r>one<a/>two</r>", true, "r", "one", nullptr, nullptr, "<r>\n\t<a/>\n</r>\n"},
    {"unknown_entity_copied", "<r a=\"&foo;\">&bar; &amp x</r>", true, "r", "&bar; &amp x", "a", "&foo;", nullptr},
    {"either_quote", "<r a='x\"y' b=\"it's\"/>", true, "r", "", "a", "x\"y", "<r a='x\"y' b=\"it's\"/>\n"},
    {"closing_name_not_compared", "<r><a></b></r>", true, "r", "", nullptr, nullptr, "<r>\n\t<a/>\n</r>\n"},
    {"skipped_markup", "\xEF\xBB\xBF<!DOCTYPE r [<!ELEMENT r ANY>]><!-- <x> --><?pi <y>?><r><![CDATA[<z>]]>t</r>", true,
     "r", "t", nullptr, nullptr, "<r>t</r>\n"},
    {"second_top_level_found", "<a/>\n<b k=\"2\"/>", true, "b", "", "k", "2", "<a/>\n"},
    {"empty_text", "", true, nullptr, nullptr, nullptr, nullptr, ""},
    {"whitespace_only", " \r\n\t", true, nullptr, nullptr, nullptr, nullptr, ""},
    {"garbage_before", "x<r/>", false, nullptr, nullptr, nullptr, nullptr, ""},
    {"garbage_between", "<a/>x<b/>", false, nullptr, nullptr, nullptr, nullptr, ""},
    {"garbage_after", "<r/>x", false, nullptr, nullptr, nullptr, nullptr, ""},
    {"unbalanced", "<r><a></r>", false, nullptr, nullptr, nullptr, nullptr, ""},
    {"truncated_tag", "<r a=\"1", false, nullptr, nullptr, nullptr, nullptr, ""},
    {"truncated_content", "<r><a/>", false, nullptr, nullptr, nullptr, nullptr, ""},
    {"unquoted_attribute", "<r a=1/>", false, nullptr, nullptr, nullptr, nullptr, ""},
    {"stray_closing_tag", "</r>", false, nullptr, nullptr, nullptr, nullptr, ""},
    {"reference_above_max", "<r>&#x110000;</r>", false, nullptr, nullptr, nullptr, nullptr, ""},
    {"decimal_reference_above_max", "<r>&#1114112;</r>", false, nullptr, nullptr, nullptr, nullptr, ""},
    {"attribute_reference_above_max", "<r a=\"&#x110000;\"/>", false, nullptr, nullptr, nullptr, nullptr, ""},
    // RapidXml's own accumulator wraps this to 'A'; it is still above U+10FFFF.
    {"wrapping_reference", "<r>&#x10000000000000041;</r>", false, nullptr, nullptr, nullptr, nullptr, ""},
    {"reference_without_semicolon", "<r>&#65</r>", false, nullptr, nullptr, nullptr, nullptr, ""},
};

// The plain tests below share this suite name but not the fixture; the table's rows run under
// Cases/XmlDocParse, so the two do not mix.
class XmlDocParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(XmlDocParse, ResultAndReadBack) {
    const ParseCase& c = GetParam();
    XmlDoc doc;
    // Old content makes both outcomes visible: a successful parse must replace it and a failed one
    // must clear it. Over an empty document, a parse that left the tree alone would pass the
    // failure rows.
    doc.AddTopElement("old").SetAttribute("k", "v");
    EXPECT_EQ(doc.Parse(c.text), c.ok);
    if (!c.ok) {
        EXPECT_TRUE(doc.FindTopElement(nullptr).IsNull()) << "a failed parse empties the document";
        EXPECT_EQ(doc.ToString(), "");
        return;
    }
    if (c.element != nullptr) {
        const XmlNode element = doc.FindTopElement(c.element);
        // Must stop the test here, since the checks below would otherwise only report the empty
        // answers of a null handle.
        ASSERT_FALSE(element.IsNull());
        EXPECT_TRUE(element.IsElement());
        EXPECT_EQ(element.GetName(), c.element);
        EXPECT_EQ(element.GetValue(), c.value);
        if (c.attribute != nullptr) {
            // Starts false, so the check after the call passes only if GetAttribute sets it.
            bool found = false;
            EXPECT_EQ(element.GetAttribute(c.attribute, found), c.attributeValue);
            EXPECT_TRUE(found);
        }
    } else {
        // A null name matches any top-level node, so a null answer means there is none at all,
        // "old" included.
        EXPECT_TRUE(doc.FindTopElement(nullptr).IsNull());
    }
    if (c.printed != nullptr) {
        EXPECT_EQ(doc.ToString(), c.printed);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlDocParse, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(XmlDocParse, NullLeavesDocumentUntouched) {
    XmlDoc doc;
    ASSERT_TRUE(doc.Parse("<r a=\"1\"><c/></r>"));
    const XmlNode before = doc.FindTopElement("r");
    // Null text is refused before the tree is touched, unlike malformed text, which empties the
    // document. The handle taken earlier therefore still equals the found node and can still be
    // read.
    EXPECT_FALSE(doc.Parse(nullptr));
    EXPECT_EQ(doc.FindTopElement("r"), before);
    EXPECT_EQ(before.GetAttribute("a"), "1");
    EXPECT_EQ(doc.ToString(), "<r a=\"1\">\n\t<c/>\n</r>\n");
}

TEST(XmlDocParse, DeclarationIsFirstTopLevelNode) {
    XmlDoc doc;
    ASSERT_TRUE(doc.Parse("<?xml version=\"1.0\"?><r/><r id=\"2\"/>"));
    // A null name gives the first top-level node of any kind, here the declaration. It is not an
    // element, but its attributes read like those of one.
    const XmlNode first = doc.FindTopElement(nullptr);
    ASSERT_FALSE(first.IsNull());
    EXPECT_FALSE(first.IsElement());
    EXPECT_EQ(first.GetAttribute("version"), "1.0");
    EXPECT_EQ(first.NextSibling(), doc.FindTopElement("r"));
    // The first r has no id and the second has "2", so an empty answer shows which of them was
    // found.
    EXPECT_EQ(doc.FindTopElement("r").GetAttribute("id"), "") << "first match wins";
    EXPECT_EQ(first.NextSibling().NextSibling().GetAttribute("id"), "2");
    EXPECT_TRUE(first.NextSibling().NextSibling().NextSibling().IsNull());
    // Element names are matched with case.
    EXPECT_TRUE(doc.FindTopElement("R").IsNull());
}

TEST(XmlDocParse, ParsedTreeCanBeWalkedAndExtended) {
    XmlDoc doc;
    ASSERT_TRUE(doc.Parse("<r><a id=\"1\"/><b>x</b></r>"));
    XmlNode r = doc.FindTopElement("r");
    XmlNode a = r.FirstChild();
    EXPECT_EQ(a.GetName(), "a");
    EXPECT_EQ(a.NextSibling().GetName(), "b");
    EXPECT_EQ(a.NextSibling().GetValue(), "x");
    EXPECT_TRUE(a.NextSibling().NextSibling().IsNull());
    EXPECT_TRUE(a.FirstChild().IsNull());
    // Parsed nodes take changes like built ones: the parsed id is overwritten in place and n is
    // appended after it.
    a.SetAttribute("id", "2").SetAttribute("n", "3");
    EXPECT_EQ(doc.ToString(), "<r>\n\t<a id=\"2\" n=\"3\"/>\n\t<b>x</b>\n</r>\n");
}

TEST(XmlDocParse, ParseAgainReplacesDocument) {
    XmlDoc doc;
    ASSERT_TRUE(doc.Parse("<first/>"));
    ASSERT_TRUE(doc.Parse("<second/>"));
    // Had the second parse added to the tree, "first" would still be found and would be the node
    // printed.
    EXPECT_TRUE(doc.FindTopElement("first").IsNull());
    EXPECT_EQ(doc.ToString(), "<second/>\n");
}

// Documents are handed on to later ones once emptied: nothing of an earlier
// one (nodes, attributes, pool blocks past the embedded 10 KB) may show.
TEST(XmlDocLifetime, ALaterDocumentHoldsOnlyItsOwnNodes) {
    std::string big;
    {
        // The inner scope destroys this document before the next ones are made, which is what lets
        // its storage be handed on.
        XmlDoc first;
        XmlNode root = first.AddTopElement("big");
        // Each row prints as 13 characters plus its number: 26000 + 6890 digits + 13 for the
        // root's tags make 32903, well past the 20000 checked below.
        for (int i = 0; i < 2000; ++i) root.AddChild("row").SetAttribute("n", std::to_string(i).c_str());
        big = first.ToString();
    }
    EXPECT_GT(big.size(), 20000u) << "the first document outgrew its embedded pool";
    {
        XmlDoc a;
        XmlDoc b;
        XmlDoc c;  // more documents alive than are kept for reuse
        a.AddTopElement("a").SetAttribute("v", "1");
        b.AddTopElement("b");
        c.AddTopElement("c");
        EXPECT_EQ(a.ToString(), "<a v=\"1\"/>\n");
        EXPECT_EQ(b.ToString(), "<b/>\n");
        EXPECT_EQ(c.ToString(), "<c/>\n");
        EXPECT_TRUE(b.FindTopElement("big").IsNull());
    }
    // Made after a, b and c are gone, and printed before any parse so that leftover nodes would
    // show.
    XmlDoc parsedAfter;
    EXPECT_EQ(parsedAfter.ToString(), "");
    ASSERT_TRUE(parsedAfter.Parse("<p q='r'/>"));
    EXPECT_EQ(parsedAfter.ToString(), "<p q=\"r\"/>\n");
}

TEST(XmlDocAttributes, SetAttributeRules) {
    XmlDoc doc;
    XmlNode a = doc.AddTopElement("a");
    XmlNode null;
    // Each refused call must also leave no attribute behind; the print below shows only n.
    EXPECT_FALSE(doc.SetAttribute(nullptr, "v", a));
    EXPECT_FALSE(doc.SetAttribute("n", nullptr, a));
    EXPECT_FALSE(doc.SetAttribute("n", "v", null));
    EXPECT_TRUE(doc.SetAttribute("n", "v", a));
    // Replacing an existing value counts as success too.
    EXPECT_TRUE(doc.SetAttribute("n", "w", a));
    EXPECT_EQ(doc.ToString(), "<a n=\"w\"/>\n");

    // The node's owner decides: another document may neither change the node nor hang a child
    // under it, and the first document's print stays the same.
    XmlDoc other;
    EXPECT_FALSE(other.SetAttribute("m", "x", a)) << "a handle into another document is refused";
    EXPECT_TRUE(other.AddChild(a, "c").IsNull());
    EXPECT_EQ(doc.ToString(), "<a n=\"w\"/>\n");
}

TEST(XmlDocAttributes, FoundTellsAbsentFromEmpty) {
    XmlDoc doc;
    XmlNode a = doc.AddTopElement("a");
    a.SetAttribute("empty", "");
    bool found = false;
    // An empty and an absent attribute both read "", so only the flag tells them apart.
    EXPECT_EQ(a.GetAttribute("empty", found), "");
    EXPECT_TRUE(found);
    EXPECT_EQ(a.GetAttribute("absent", found), "");
    EXPECT_FALSE(found);
    // Set back to true because the call before left it false; otherwise the last check would pass
    // even if a null name never wrote the flag.
    found = true;
    EXPECT_EQ(a.GetAttribute(nullptr, found), "");
    EXPECT_FALSE(found);
}

TEST(XmlNodeNull, EveryOperationDoesNothing) {
    XmlNode null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_TRUE(XmlNode(nullptr, nullptr).IsNull());
    EXPECT_EQ(null.GetName(), "");
    EXPECT_EQ(null.GetValue(), "");
    EXPECT_EQ(null.GetAttribute("id"), "");
    // Starts true to show that a null handle still writes the flag.
    bool found = true;
    EXPECT_EQ(null.GetAttribute("id", found), "");
    EXPECT_FALSE(found);
    // Returns the very same handle, so a chain of calls on a null handle runs through without
    // effect.
    EXPECT_EQ(&null.SetAttribute("id", "x"), &null);
    EXPECT_FALSE(null.SetId("x"));
    EXPECT_TRUE(null.AddChild("c").IsNull());
    EXPECT_TRUE(null.FirstChild().IsNull());
    EXPECT_TRUE(null.NextSibling().IsNull());
    EXPECT_FALSE(null.IsElement());

    XmlDoc doc;
    EXPECT_TRUE(doc.AddChild(null, "c").IsNull());
    // AddElement refuses a null name, whereas AddChild on a real node makes a child with an empty
    // name, as the null_child_name row shows.
    EXPECT_TRUE(doc.AddElement(nullptr).IsNull());
    EXPECT_TRUE(doc.FindTopElement("c").IsNull());
    EXPECT_TRUE(doc.FindTopElement(nullptr).IsNull());
    EXPECT_EQ(doc.ToString(), "");
}

TEST(XmlNodeNull, OwnerWithoutNodeIsNull) {
    XmlDoc doc;
    // A known owner does not make a handle usable: without a node it counts as null, and SetId
    // reports failure.
    XmlNode half(&doc, nullptr);
    EXPECT_TRUE(half.IsNull());
    EXPECT_FALSE(half.SetId("x"));
}

}  // namespace
