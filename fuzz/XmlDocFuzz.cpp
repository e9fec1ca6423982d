// XmlDoc::Parse on any text, then reading and printing what it made:
// - a refused text leaves an empty document;
// - an accepted one nests no deeper than the parse limit (the pre-scan must see
//   the nesting the parser sees);
// - what ToString prints of a document of elements only (no declaration) parses
//   again and prints the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "XmlFuzz.h"
#include "xmlui/XmlDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    XmlDoc doc;
    for (const std::string& text : hxfuzz::SplitDocuments(data, size)) {
        if (!doc.Parse(text.c_str())) {
            HX_FUZZ_CHECK(doc.FindTopElement(nullptr).IsNull(), text);
            HX_FUZZ_CHECK(doc.ToString().empty(), text);
            continue;
        }
        const hxfuzz::ElementWalk walk = hxfuzz::WalkElements(doc.FindTopElement(nullptr));
        HX_FUZZ_CHECK(walk.maxDepth <= XmlDoc::kMaxParseDepth, text);

        // RapidXml prints a declaration without attributes as "<?xml?>", which reads
        // back as a processing instruction, and the parser takes a declaration
        // wherever a node may stand, inside elements too. Built documents, the ones
        // that get printed, never hold one. (ToString also prints only the first
        // top-level node, which may be such a declaration.)
        if (walk.otherNodes != 0 || !doc.FindTopElement(nullptr).IsElement()) continue;
        const std::string printed = doc.ToString();
        // A character reference to U+0000 puts a NUL into a value; the printed text
        // then stops there for any C-string reader, so it cannot come back whole.
        if (printed.find('\0') != std::string::npos) continue;
        // The same holds for a declaration nested in an element: printed without
        // attributes it reads back as a processing instruction, which the parser drops.
        if (printed.find("<?xml?>") != std::string::npos) continue;
        XmlDoc again;
        HX_FUZZ_CHECK(again.Parse(printed.c_str()), text + "\nprinted:\n" + printed);
        const std::string reprinted = again.ToString();
        HX_FUZZ_CHECK(reprinted == printed, text + "\nprinted:\n" + printed + "\nreprinted:\n" + reprinted);
    }
    return 0;
}
