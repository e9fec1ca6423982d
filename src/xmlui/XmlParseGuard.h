// The cheap pre-scan that XmlDoc::Parse runs before RapidXml sees the text. It walks
// the text along RapidXml's own grammar (for the flags XmlDoc uses, with RapidXml's
// own character tables) without recursion, so it sees the same element nesting the
// parser would, and refuses what the parser must not be given.
#pragma once

#include <cstddef>

enum class XmlScanVerdict {
    Proceed,                     // safe to hand to RapidXml (which may still reject it)
    TooDeep,                     // elements nested deeper than the limit
    CharacterReferenceTooLarge,  // "&#...;" above U+10FFFF in text or an attribute value
};

struct XmlScanResult {
    XmlScanVerdict verdict;
    std::size_t maxDepth;  // deepest element nesting seen before the scan stopped
};

// Scans NUL-terminated text. Where RapidXml would stop with an error the scan stops
// too and answers Proceed: the parser then reports that error itself.
XmlScanResult ScanXmlForParse(const char* text, std::size_t depthLimit);
