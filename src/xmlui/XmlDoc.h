// One XML document on RapidXml: builds elements and attributes, parses
// text into the document and prints it back. Every name and value handed in is
// copied into the document's pool. Parse is the one place that reads outside text;
// it never crashes on bad input: it answers false and leaves an empty document.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xmlui/XmlNode.h"

namespace rapidxml {
template <class Ch>
class xml_document;
}

class XmlDoc {
public:
    // RapidXml's parser recurses once per element level. Text nested deeper than this
    // is refused before it reaches the parser: a 1 MiB thread stack (Windows' default)
    // overflows at about 4 300 levels in the heaviest build measured (ASan), 8 150 in
    // an optimised one; tests/xmlui/XmlParseStackTest_posix.cpp keeps the figures honest.
    static constexpr std::size_t kMaxParseDepth = 512;

    XmlDoc();
    virtual ~XmlDoc();
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;

    // Null name: null handle; otherwise AddTopElement(name).
    virtual XmlNode AddElement(const char* name);
    // Replaces the document by the parsed text. False for null text (document left
    // as it was) and for text that does not parse (document emptied).
    virtual bool Parse(const char* text);

    // Replaces the value of node's first attribute named name in place, or appends a
    // new attribute. False when name or value is null or node is null (or belongs to
    // another document).
    bool SetAttribute(const char* name, const char* value, XmlNode& node);
    // Appends a new element (null name: empty name) as parent's last child.
    XmlNode AddChild(XmlNode& parent, const char* name);
    // Appends a new element (null name: empty name) as the last top-level node.
    XmlNode AddTopElement(const char* name);
    // Null name: the first top-level node of any kind; otherwise the first top-level
    // element with exactly that name; null handle when there is none.
    XmlNode FindTopElement(const char* name);
    // The first top-level node and all below it: TAB indentation, LF after every
    // element, in the form of RapidXml's printer with flags 0. "" for an empty
    // document. Always well-formed XML 1.0 in UTF-8: bytes that are not valid
    // UTF-8 and characters XML forbids are printed as U+FFFD (XmlPrinter.h).
    std::string ToString() const;

protected:
    // Visits from and every element below it, depth first, each element before its
    // children, children in document order. Iterative: no recursion per level.
    void VisitElements(const XmlNode& from, const std::function<void(const XmlNode&)>& visit);

    // Gives a document back to the spares instead of freeing it (XmlDoc.cpp).
    struct ReturnToSpares {
        void operator()(rapidxml::xml_document<char>* doc) const;
    };

    std::unique_ptr<rapidxml::xml_document<char>, ReturnToSpares> m_pDoc;
    std::vector<char> m_buffer;
};
