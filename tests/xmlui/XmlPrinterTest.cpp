// The printer against RapidXml's own printer (same text, byte for byte, for
// every document of sound text), and what it makes of text that is not
// sound XML 1.0 in UTF-8.

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "xmlui/RapidXmlPrint.h"
#include "xmlui/XmlDoc.h"
#include "xmlui/XmlPrinter.h"

namespace {

// A document whose RapidXml tree the test can hand to RapidXml's printer.
class OpenDoc : public XmlDoc {
public:
    std::string RapidXmlText() const {
        std::ostringstream out;
        rapidxml::print(static_cast<std::ostream&>(out), *m_pDoc->first_node(), 0);
        return out.str();
    }
};

struct SameTextCase {
    const char* name;
    const char* parsed;  // null: the built document below
};

const SameTextCase kSameText[] = {
    {"built_notice", nullptr},
    {"declaration_first", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
    {"nested_values_and_both_quotes",
     "<r a='say \"hi\" it&apos;s' b=\"it's\"><c>v &lt;&amp;&gt; &quot;q&quot; 'a'</c><d><e x=\"1\"/></d><f></f></r>"},
    {"value_beside_children", "<r>text<c/></r>"},
    {"multibyte_and_controls_allowed", "<r t=\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\tTAB\">\xE4\xB8\xAD\r\n</r>"},
    {"references_turned_to_text", "<r v=\"&#60;&#x26;&#62;\">&#x10FFFF;&#xFFFD;</r>"},
};

class PrinterSameText : public ::testing::TestWithParam<SameTextCase> {};

TEST_P(PrinterSameText, MatchesRapidXmlsPrinter) {
    OpenDoc doc;
    const SameTextCase& c = GetParam();
    if (c.parsed != nullptr) {
        ASSERT_TRUE(doc.Parse(c.parsed));
    } else {
        XmlNode root = doc.AddTopElement("hxguiNotice");
        root.SetAttribute("module", "m").SetAttribute("type", "update").SetAttribute("state", "Good");
        XmlNode list = root.AddChild("outlinelistbox");
        list.SetId("stat_outlinelistbox");
        list.SetAttribute("updaterows", "true");
        XmlNode group = list.AddChild("listgroup");
        group.SetId("g");
        group.AddChild("listrowcolumn").SetAttribute("label", "Title (x)");
        XmlNode row = group.AddChild("listrow");
        row.SetId("r1");
        row.AddChild("listrowcolumn").SetAttribute("label", "<&>\"'");
        row.AddChild("listrowcolumn").SetAttribute("label", "");
        root.AddChild("log").SetAttribute("messagehistory", "it's");
    }
    EXPECT_EQ(doc.ToString(), doc.RapidXmlText());
}

INSTANTIATE_TEST_SUITE_P(Cases, PrinterSameText, ::testing::ValuesIn(kSameText),
                         [](const auto& info) { return std::string(info.param.name); });

// Agent text as it reaches an attribute, and how the attribute is printed.
struct HostileCase {
    const char* name;
    std::string value;
    std::string printed;  // the attribute as it appears after v=
};

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

const HostileCase kHostile[] = {
    {"soh", "a\x01z", "\"a" + R + "z\""},
    {"escape", "\x1b[31m", "\"" + R + "[31m\""},
    {"bs_vt_ff", "\b\v\f", "\"" + R + R + R + "\""},
    {"nul_from_reference", std::string("a\0b", 3), "\"a" + R + "b\""},
    {"tab_lf_cr_kept", "\t\n\r", "\"\t\n\r\""},
    {"fffe_ffff", "\xEF\xBF\xBE\xEF\xBF\xBF", "\"" + R + R + "\""},
    {"overlong_slash", "\xC0\xAF", "\"" + R + R + "\""},
    {"overlong_three_bytes", "\xE0\x80\xAF", "\"" + R + R + R + "\""},
    {"encoded_surrogate", "\xED\xA0\x80", "\"" + R + R + R + "\""},
    {"truncated_at_end", "ab\xE2\x82", "\"ab" + R + "\""},
    {"truncated_before_ascii", "\xF0\x9F\x98x", "\"" + R + "x\""},
    {"stray_continuation", "\x80\xBF", "\"" + R + R + "\""},
    {"above_10ffff", "\xF4\x90\x80\x80", "\"" + R + R + R + R + "\""},
    {"f5_lead", "\xF5\x80", "\"" + R + R + "\""},
    {"valid_multibyte", "J\xC3\xBCrgen \xE5\xB1\xB1\xE7\x94\xB0 \xF0\x9F\x98\x80",
     "\"J\xC3\xBCrgen \xE5\xB1\xB1\xE7\x94\xB0 \xF0\x9F\x98\x80\""},
    {"last_characters_allowed", "\xEF\xBF\xBD\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80",
     "\"\xEF\xBF\xBD\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80\""},
    {"markup", "<&>\"'", "'&lt;&amp;&gt;\"&apos;'"},
};

class PrinterHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(PrinterHostile, AttributeIsPrintedSound) {
    XmlDoc doc;
    const HostileCase& c = GetParam();
    // A NUL gets into a value only through a parsed reference: no C string holds one.
    if (c.value.find('\0') != std::string::npos) {
        ASSERT_TRUE(doc.Parse("<a v=\"a&#0;b\"/>"));
    } else {
        doc.AddTopElement("a").SetAttribute("v", c.value.c_str());
    }
    EXPECT_EQ(doc.ToString(), "<a v=" + c.printed + "/>\n");
}

TEST_P(PrinterHostile, ElementValueIsPrintedSound) {
    const HostileCase& c = GetParam();
    std::string out;
    hxxml::AppendXmlText(out, c.value.data(), c.value.size(), hxxml::Escape::Text);
    // The attribute form without its quotes, with both quote characters escaped.
    std::string inner = c.printed.substr(1, c.printed.size() - 2);
    if (c.printed[0] == '\'') inner = "&lt;&amp;&gt;&quot;&apos;";
    EXPECT_EQ(out, inner);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrinterHostile, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrinterHostile, LongCleanTextIsCopiedWhole) {
    const std::string name(1955, 'n');
    std::string out = "x";
    hxxml::AppendXmlText(out, name.data(), name.size(), hxxml::Escape::InDoubleQuotes);
    EXPECT_EQ(out, "x" + name);
}

}  // namespace

namespace {

// What one byte becomes inside plain text under each escape, as a lone byte.
std::string OneByte(unsigned char b, hxxml::Escape escape) {
    if (b >= 0x80 || (b < 0x20 && b != '\t' && b != '\n' && b != '\r')) return "\xEF\xBF\xBD";
    if (escape != hxxml::Escape::None) {
        if (b == '<') return "&lt;";
        if (b == '>') return "&gt;";
        if (b == '&') return "&amp;";
        if (b == '"' && escape != hxxml::Escape::InApostrophes) return "&quot;";
        if (b == '\'' && escape != hxxml::Escape::InDoubleQuotes) return "&apos;";
    }
    return std::string(1, static_cast<char>(b));
}

}  // namespace

// The printer skips plain text a word at a time: every byte value, at every
// place of a word and across word ends, under every escape, must still stop it.
TEST(PrinterHostile, EveryByteAtEveryPlaceOfARun) {
    const hxxml::Escape escapes[] = {hxxml::Escape::None, hxxml::Escape::Text, hxxml::Escape::InDoubleQuotes,
                                     hxxml::Escape::InApostrophes};
    for (hxxml::Escape escape : escapes) {
        for (int b = 0; b < 256; ++b) {
            for (std::size_t at = 0; at < 19; ++at) {
                std::string text(27, 'a');
                text[at] = static_cast<char>(b);
                std::string out;
                hxxml::AppendXmlText(out, text.data(), text.size(), escape);
                const std::string expected =
                    std::string(at, 'a') + OneByte(static_cast<unsigned char>(b), escape) + std::string(26 - at, 'a');
                ASSERT_EQ(out, expected) << "byte " << b << " at " << at << ", escape " << static_cast<int>(escape);
            }
        }
    }
}
