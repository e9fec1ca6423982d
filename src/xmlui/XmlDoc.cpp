#include "xmlui/XmlDoc.h"

#include <atomic>
#include <cstring>

#include <rapidxml/rapidxml.hpp>

#include "xmlui/XmlNames.h"
#include "xmlui/XmlParseGuard.h"
#include "xmlui/XmlPrinter.h"

namespace {

// Exactly these two and no others: declarations become nodes, text never
// does (the first run of text becomes the element's value).
constexpr int kParseFlags = rapidxml::parse_declaration_node | rapidxml::parse_no_data_nodes;
// Notices run to about 1.5 KB.
constexpr std::size_t kPrintReserve = 2048;

using RapidXmlDocument = rapidxml::xml_document<char>;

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

    RapidXmlDocument* Take() {
        for (auto& slot : m_slots) {
            if (RapidXmlDocument* doc = slot.exchange(nullptr)) return doc;
        }
        return new RapidXmlDocument();
    }
    // doc is empty: no nodes, its pool back to the embedded part.
    void Give(RapidXmlDocument* doc) {
        for (auto& slot : m_slots) {
            RapidXmlDocument* none = nullptr;
            if (slot.compare_exchange_strong(none, doc)) return;
        }
        delete doc;
    }

private:
    std::atomic<RapidXmlDocument*> m_slots[2] = {};
};

SpareDocuments& Spares() {
    static SpareDocuments spares;
    return spares;
}

}  // namespace

void XmlDoc::ReturnToSpares::operator()(rapidxml::xml_document<char>* doc) const {
    if (doc == nullptr) return;
    doc->clear();
    Spares().Give(doc);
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
    if (name == nullptr || value == nullptr || node.IsNull() || node.GetOwner() != this) {
        return false;
    }
    RapidXmlNode* element = node.GetRapidXmlNode();
    // Each length is taken once; the copies keep their terminating zero.
    const std::size_t nameSize = std::strlen(name);
    const std::size_t valueSize = std::strlen(value);
    char* const valueCopy = m_pDoc->allocate_string(value, valueSize + 1);
    for (rapidxml::xml_attribute<char>* attr = element->first_attribute(); attr != nullptr;
         attr = attr->next_attribute()) {
        if (attr->name_size() == nameSize && std::memcmp(attr->name(), name, nameSize) == 0) {
            attr->value(valueCopy, valueSize);
            return true;
        }
    }
    element->append_attribute(
        m_pDoc->allocate_attribute(m_pDoc->allocate_string(name, nameSize + 1), valueCopy, nameSize, valueSize));
    return true;
}

XmlNode XmlDoc::AddChild(XmlNode& parent, const char* name) {
    if (parent.IsNull() || parent.GetOwner() != this) {
        return XmlNode();
    }
    RapidXmlNode* child = m_pDoc->allocate_node(rapidxml::node_element);
    if (name != nullptr) {
        child->name(m_pDoc->allocate_string(name));
    }
    parent.GetRapidXmlNode()->append_node(child);
    return XmlNode(this, child);
}

XmlNode XmlDoc::AddTopElement(const char* name) {
    RapidXmlNode* element = m_pDoc->allocate_node(rapidxml::node_element);
    if (name != nullptr) {
        element->name(m_pDoc->allocate_string(name));
    }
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
    std::string out;
    // Room for a typical notice at once, so the text grows at most rarely.
    out.reserve(kPrintReserve);
    hxxml::PrintXmlNode(out, *first);
    return out;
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
