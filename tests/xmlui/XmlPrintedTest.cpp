// A printed text lent where the printer left it (XmlDoc::Print): documents and
// their print buffers go from one notice to the next, so each text must end
// where its own print ended, whatever a longer earlier text left in the
// buffer, and a text that is held must stay as it is while others are printed.

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "xmlui/XmlDoc.h"

namespace {

using namespace hxxml::literals;

std::string Expected(std::size_t valueSize) { return "<n v=\"" + std::string(valueSize, 'x') + "\"/>\n"; }

XmlDoc::Printed PrintOf(std::size_t valueSize) {
    XmlDoc doc;
    doc.AddTopElement("n"_xml).SetAttribute("v"_xml, std::string(valueSize, 'x'));
    return std::move(doc).Print();
}

// The text the host reads is the zero-terminated one: both readings must agree.
void ExpectText(const XmlDoc::Printed& printed, const std::string& expected, std::size_t valueSize) {
    EXPECT_EQ(printed.view(), expected) << "value of " << valueSize;
    EXPECT_EQ(std::strlen(printed.c_str()), expected.size()) << "value of " << valueSize;
}

TEST(PrintedText, EachTextEndsWhereItsOwnPrintEnds) {
    // Long and short in turn, one past the kept buffer's limit among them,
    // then every size up and down: each print reuses the one before's buffer.
    std::vector<std::size_t> sizes = {1500, 3, 900, 0, 2047, 1, 70000, 10, 4000, 2};
    for (std::size_t n = 0; n <= 300; ++n) sizes.push_back(n);
    for (std::size_t n = 300; n-- > 0;) sizes.push_back(n);
    for (std::size_t valueSize : sizes) {
        ExpectText(PrintOf(valueSize), Expected(valueSize), valueSize);
        if (HasFailure()) return;
    }
}

TEST(PrintedText, AHeldTextStaysWhileOthersArePrinted) {
    XmlDoc::Printed first = PrintOf(700);
    {
        // More documents at once than are kept for reuse.
        XmlDoc::Printed second = PrintOf(5);
        XmlDoc::Printed third = PrintOf(1200);
        ExpectText(second, Expected(5), 5);
        ExpectText(third, Expected(1200), 1200);
    }
    const XmlDoc::Printed fourth = PrintOf(40);
    ExpectText(first, Expected(700), 700);
    ExpectText(fourth, Expected(40), 40);
}

TEST(PrintedText, MovesCarryTheDocumentAndTheCopyIsTheText) {
    XmlDoc::Printed a = PrintOf(30);
    XmlDoc::Printed b(std::move(a));
    EXPECT_STREQ(a.c_str(), "");  // NOLINT(bugprone-use-after-move): what a moved-from text reads
    EXPECT_EQ(a.size(), 0u);
    ExpectText(b, Expected(30), 30);

    XmlDoc::Printed c = PrintOf(2);
    c = std::move(b);  // c's own document goes back to the spares
    ExpectText(c, Expected(30), 30);
    const std::string copy = c;
    EXPECT_EQ(copy, Expected(30));
    c = XmlDoc::Printed();
    EXPECT_EQ(copy, Expected(30)) << "the copy outlives the document";
    ExpectText(PrintOf(9), Expected(9), 9);
}

TEST(PrintedText, AnEmptyDocumentPrintsNothing) {
    XmlDoc doc;
    const XmlDoc::Printed printed = std::move(doc).Print();
    EXPECT_STREQ(printed.c_str(), "");
    EXPECT_EQ(printed.size(), 0u);
}

TEST(PrintedText, AParsedDocumentPrintsAsToStringDoes) {
    const char* const text = "<a b='c &amp; d'>\n<e/></a>";
    XmlDoc reference;
    ASSERT_TRUE(reference.Parse(text));
    XmlDoc doc;
    ASSERT_TRUE(doc.Parse(text));
    const XmlDoc::Printed printed = std::move(doc).Print();
    EXPECT_EQ(printed.view(), reference.ToString());
}

}  // namespace
