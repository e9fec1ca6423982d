// One XML document on RapidXml: builds elements and attributes, parses
// text into the document and prints it back. Every name and value handed in is
// copied into the document's pool, but an XmlConstant, which outlives the
// document anyway. Parse is the one place that reads outside text; it never
// crashes on bad input: it answers false and leaves an empty document.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xmlui/XmlConstant.h"
#include "xmlui/XmlNode.h"

namespace rapidxml {
template <class Ch>
class xml_document;
}

class XmlDoc {
public:
    class Printed;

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
    // The same with a constant name (not copied); the value is copied, but a
    // constant one. A null value answers false as above. A string's value,
    // like a joined one, ends at its first zero byte, as its C string does.
    bool SetAttribute(XmlConstant name, const char* value, XmlNode& node);
    bool SetAttribute(XmlConstant name, const std::string& value, XmlNode& node);
    bool SetAttribute(XmlConstant name, XmlConstant value, XmlNode& node);
    // The value is the parts one after the other, joined in the pool: no
    // string of the whole is made outside it.
    bool SetAttributeJoined(XmlConstant name, std::initializer_list<std::string_view> parts, XmlNode& node);
    // Appends a new element (null name: empty name) as parent's last child.
    XmlNode AddChild(XmlNode& parent, const char* name);
    XmlNode AddChild(XmlNode& parent, XmlConstant name);
    // Appends a new element (null name: empty name) as the last top-level node.
    XmlNode AddTopElement(const char* name);
    XmlNode AddTopElement(XmlConstant name);
    // Null name: the first top-level node of any kind; otherwise the first top-level
    // element with exactly that name; null handle when there is none.
    XmlNode FindTopElement(const char* name);
    // The first top-level node and all below it: TAB indentation, LF after every
    // element, in the form of RapidXml's printer with flags 0. "" for an empty
    // document. Always well-formed XML 1.0 in UTF-8: bytes that are not valid
    // UTF-8 and characters XML forbids are printed as U+FFFD (XmlPrinter.h).
    std::string ToString() const;
    // The same text without a copy: it stays in the print buffer the document
    // keeps, and the document goes with it (see Printed). Consumes the
    // document: nothing but its destruction may follow.
    Printed Print() &&;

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

private:
    std::size_t PrintInto(std::string& buffer, const RapidXmlNode& first) const;
    RapidXmlNode* NewElement(XmlConstant name, bool copy);
    bool PutAttribute(XmlNode& node, XmlConstant name, bool copyName, const char* value, std::size_t valueSize,
                      bool copyValue);
    void NoteName(XmlConstant name);

    // Built through the calls above only, never parsed, every name plain
    // (XmlConstant::Plain): the printer then copies names without looking.
    bool m_bParsed = false;
    bool m_bPlainNames = true;
};

// A document's printed text where the printer left it, in the print buffer of
// the document: a notice reaches the host from there. Holding it holds the
// document, which goes back to the spares when this is destroyed.
class XmlDoc::Printed {
public:
    Printed() = default;
    Printed(Printed&& other) noexcept { *this = std::move(other); }
    Printed& operator=(Printed&& other) noexcept;
    Printed(const Printed&) = delete;
    Printed& operator=(const Printed&) = delete;

    // Zero-terminated, valid while this is held; "" for an empty document.
    const char* c_str() const { return m_text; }
    std::size_t size() const { return m_size; }
    std::string_view view() const { return std::string_view(m_text, m_size); }
    // A copy, for whoever keeps the text longer than the document.
    operator std::string() const { return std::string(m_text, m_size); }

private:
    friend class XmlDoc;
    std::unique_ptr<rapidxml::xml_document<char>, ReturnToSpares> m_pDoc;
    const char* m_text = "";
    std::size_t m_size = 0;
};
