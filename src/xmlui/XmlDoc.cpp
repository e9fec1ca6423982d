#include "xmlui/XmlDoc.h"

#include <atomic>
#include <cstring>

#include <rapidxml/rapidxml.hpp>

#include "xmlui/XmlNames.h"
#include "xmlui/XmlParseGuard.h"
#include "xmlui/XmlPrinter.h"

using namespace hxxml::literals;

namespace {

// Exactly these two and no others: declarations become nodes, text never
// does (the first run of text becomes the element's value).
constexpr int kParseFlags = rapidxml::parse_declaration_node | rapidxml::parse_no_data_nodes;
// A print buffer larger than this (a notice of unusual size) is given back
// after the print, or once a text that Print lent is let go, rather than kept
// with its document.
constexpr std::size_t kKeptPrintBuffer = 64 * 1024;

using RapidXmlDocument = rapidxml::xml_document<char>;

// A document with the buffer its text is printed into. The buffer goes to the
// spares with its document, so it serves the thread that builds notices next;
// ToString copies the text out at its exact size, Print lends it where it
// is. It lives with the
// document rather than in thread-local storage: a module that may be unloaded
// leaves no per-thread destructors behind in the host's threads.
struct PooledDocument : RapidXmlDocument {
    std::string printBuffer;
};

// A notice is a fresh XmlDoc per update, each with 10 KB of embedded pool.
// Emptied documents wait here for the next one instead, one per thread that
// builds notices at a time (the host's and the service thread); any further
// ones are freed. Made at first use, and freed with the module.
class SpareDocuments {
public:
    SpareDocuments() = default;
    SpareDocuments(const SpareDocuments&) = delete;
    SpareDocuments& operator=(const SpareDocuments&) = delete;
    ~SpareDocuments() {
        for (auto& slot : m_slots) delete slot.exchange(nullptr);
    }

    PooledDocument* Take() {
        for (auto& slot : m_slots) {
            if (PooledDocument* doc = slot.exchange(nullptr)) return doc;
        }
        return new PooledDocument();
    }
    // doc is empty: no nodes, its pool back to the embedded part.
    void Give(PooledDocument* doc) {
        for (auto& slot : m_slots) {
            PooledDocument* none = nullptr;
            if (slot.compare_exchange_strong(none, doc)) return;
        }
        delete doc;
    }

private:
    std::atomic<PooledDocument*> m_slots[2] = {};
};

SpareDocuments& Spares() {
    static SpareDocuments spares;
    return spares;
}

}  // namespace

void XmlDoc::ReturnToSpares::operator()(rapidxml::xml_document<char>* doc) const {
    if (doc == nullptr) return;
    doc->clear();
    // Every document comes from Take.
    PooledDocument* pooled = static_cast<PooledDocument*>(doc);
    if (pooled->printBuffer.size() > kKeptPrintBuffer) std::string().swap(pooled->printBuffer);
    Spares().Give(pooled);
}

XmlDoc::XmlDoc() : m_pDoc(Spares().Take()) {}

XmlDoc::~XmlDoc() = default;

XmlNode XmlDoc::AddElement(const char* name) {
    if (name == nullptr) {
        return XmlNode();
    }
    return AddTopElement(name);
}

bool XmlDoc::Parse(const char* text) {
    if (text == nullptr) {
        return false;
    }
    m_bParsed = true;
    // Copy first, then swap: text may point into the old buffer, and the swap
    // releases the old buffer.
    std::vector<char> buffer(text, text + std::strlen(text) + 1);
    m_buffer.swap(buffer);

    // RapidXml recurses per element and would overflow the thread's stack on deep
    // text, which no exception can catch; such text never reaches it.
    if (ScanXmlForParse(m_buffer.data(), kMaxParseDepth).verdict != XmlScanVerdict::Proceed) {
        m_pDoc->clear();
        return false;
    }
    try {
        m_pDoc->parse<kParseFlags>(m_buffer.data());
    } catch (const rapidxml::parse_error&) {
        // The message is dropped on purpose: callers only learn that the text was bad.
        m_pDoc->clear();
        return false;
    }
    return true;
}

bool XmlDoc::SetAttribute(const char* name, const char* value, XmlNode& node) {
    if (name == nullptr || value == nullptr) {
        return false;
    }
    return PutAttribute(node, XmlConstant(name, std::strlen(name)), true, value, std::strlen(value), true);
}

bool XmlDoc::SetAttribute(XmlConstant name, const char* value, XmlNode& node) {
    if (value == nullptr) {
        return false;
    }
    return PutAttribute(node, name, false, value, std::strlen(value), true);
}

bool XmlDoc::SetAttribute(XmlConstant name, const std::string& value, XmlNode& node) {
    // Up to the first zero, as its C string would give it.
    return PutAttribute(node, name, false, value.c_str(), std::strlen(value.c_str()), true);
}

bool XmlDoc::SetAttribute(XmlConstant name, XmlConstant value, XmlNode& node) {
    return PutAttribute(node, name, false, value.Text(), value.Size(), false);
}

bool XmlDoc::SetAttributeJoined(XmlConstant name, std::initializer_list<std::string_view> parts, XmlNode& node) {
    if (node.IsNull() || node.GetOwner() != this) {
        return false;
    }
    std::size_t size = 0;
    for (const std::string_view& part : parts) size += part.size();
    // Joined where the value stays anyway, with the terminating zero a copy has.
    char* const value = m_pDoc->allocate_string(nullptr, size + 1);
    char* at = value;
    for (const std::string_view& part : parts) {
        if (!part.empty()) std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    *at = '\0';
    // Up to the first zero, as the C string of the joined text would give it.
    return PutAttribute(node, name, false, value, std::strlen(value), false);
}

bool XmlDoc::PutAttribute(XmlNode& node, XmlConstant name, bool copyName, const char* value, std::size_t valueSize,
                          bool copyValue) {
    if (node.IsNull() || node.GetOwner() != this) {
        return false;
    }
    RapidXmlNode* element = node.GetRapidXmlNode();
    // The copies keep their terminating zero.
    const char* const valueText = copyValue ? m_pDoc->allocate_string(value, valueSize + 1) : value;
    const std::size_t nameSize = name.Size();
    for (rapidxml::xml_attribute<char>* attr = element->first_attribute(); attr != nullptr;
         attr = attr->next_attribute()) {
        if (attr->name_size() == nameSize && std::memcmp(attr->name(), name.Text(), nameSize) == 0) {
            attr->value(valueText, valueSize);
            return true;
        }
    }
    NoteName(name);
    const char* const nameText = copyName ? m_pDoc->allocate_string(name.Text(), nameSize + 1) : name.Text();
    element->append_attribute(m_pDoc->allocate_attribute(nameText, valueText, nameSize, valueSize));
    return true;
}

void XmlDoc::NoteName(XmlConstant name) {
    if (!name.Plain()) m_bPlainNames = false;
}

RapidXmlNode* XmlDoc::NewElement(XmlConstant name, bool copy) {
    RapidXmlNode* element = m_pDoc->allocate_node(rapidxml::node_element);
    NoteName(name);
    element->name(copy ? m_pDoc->allocate_string(name.Text(), name.Size() + 1) : name.Text(), name.Size());
    return element;
}

XmlNode XmlDoc::AddChild(XmlNode& parent, const char* name) {
    if (parent.IsNull() || parent.GetOwner() != this) {
        return XmlNode();
    }
    RapidXmlNode* child =
        name != nullptr ? NewElement(XmlConstant(name, std::strlen(name)), true) : NewElement(""_xml, false);
    parent.GetRapidXmlNode()->append_node(child);
    return XmlNode(this, child);
}

XmlNode XmlDoc::AddChild(XmlNode& parent, XmlConstant name) {
    if (parent.IsNull() || parent.GetOwner() != this) {
        return XmlNode();
    }
    RapidXmlNode* child = NewElement(name, false);
    parent.GetRapidXmlNode()->append_node(child);
    return XmlNode(this, child);
}

XmlNode XmlDoc::AddTopElement(const char* name) {
    RapidXmlNode* element =
        name != nullptr ? NewElement(XmlConstant(name, std::strlen(name)), true) : NewElement(""_xml, false);
    m_pDoc->append_node(element);
    return XmlNode(this, element);
}

XmlNode XmlDoc::AddTopElement(XmlConstant name) {
    RapidXmlNode* element = NewElement(name, false);
    m_pDoc->append_node(element);
    return XmlNode(this, element);
}

XmlNode XmlDoc::FindTopElement(const char* name) {
    for (RapidXmlNode* node = m_pDoc->first_node(); node != nullptr; node = node->next_sibling()) {
        if (name == nullptr ||
            (node->type() == rapidxml::node_element && XmlNameEquals(node->name(), node->name_size(), name))) {
            return XmlNode(this, node);
        }
    }
    return XmlNode();
}

std::string XmlDoc::ToString() const {
    const RapidXmlNode* first = m_pDoc->first_node();
    if (first == nullptr) {
        return std::string();
    }
    std::string& buffer = static_cast<PooledDocument*>(m_pDoc.get())->printBuffer;
    const std::size_t size = PrintInto(buffer, *first);
    std::string text(buffer.data(), size);
    if (buffer.size() > kKeptPrintBuffer) std::string().swap(buffer);
    return text;
}

XmlDoc::Printed XmlDoc::Print() && {
    Printed printed;
    const RapidXmlNode* first = m_pDoc->first_node();
    if (first == nullptr) return printed;
    std::string& buffer = static_cast<PooledDocument*>(m_pDoc.get())->printBuffer;
    const std::size_t size = PrintInto(buffer, *first);
    // Past the text lies the printer's room, an earlier and longer text's
    // bytes perhaps: a zero there ends this one. A text that fills the room
    // ends at the string's own terminator.
    if (size < buffer.size()) buffer[size] = '\0';
    printed.m_text = buffer.c_str();
    printed.m_size = size;
    printed.m_pDoc = std::move(m_pDoc);
    return printed;
}

std::size_t XmlDoc::PrintInto(std::string& buffer, const RapidXmlNode& first) const {
    // Every name of a built document went through NoteName; one that is not
    // plain, or any parse, sends the document to the general printer.
    return !m_bParsed && m_bPlainNames ? hxxml::PrintBuiltNodeInto(buffer, first)
                                       : hxxml::PrintXmlNodeInto(buffer, first);
}

XmlDoc::Printed& XmlDoc::Printed::operator=(Printed&& other) noexcept {
    if (this == &other) return *this;
    m_pDoc = std::move(other.m_pDoc);
    m_text = other.m_text;
    m_size = other.m_size;
    other.m_text = "";
    other.m_size = 0;
    return *this;
}

void XmlDoc::VisitElements(const XmlNode& from, const std::function<void(const XmlNode&)>& visit) {
    if (from.IsNull() || from.GetOwner() != this) {
        return;
    }
    RapidXmlNode* const top = from.GetRapidXmlNode();
    RapidXmlNode* node = top;
    while (node != nullptr) {
        if (node->type() == rapidxml::node_element) {
            visit(XmlNode(this, node));
        }
        if (node->first_node() != nullptr) {
            node = node->first_node();
            continue;
        }
        // Climb until a node with a next sibling, never above the starting node.
        while (node != top && node->next_sibling() == nullptr) {
            node = node->parent();
        }
        node = (node == top) ? nullptr : node->next_sibling();
    }
}
