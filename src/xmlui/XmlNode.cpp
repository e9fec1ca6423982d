#include "xmlui/XmlNode.h"

#include <rapidxml/rapidxml.hpp>

#include "xmlui/XmlDoc.h"
#include "xmlui/XmlNames.h"

using namespace hxxml::literals;

XmlNode::XmlNode() : m_pNode(nullptr), m_pOwner(nullptr) {}

XmlNode::XmlNode(XmlDoc* doc, RapidXmlNode* node) : m_pNode(node), m_pOwner(doc) {}

XmlNode::~XmlNode() = default;

// Either pointer missing makes the handle null, so code past this test may use both.
bool XmlNode::IsNull() const { return m_pNode == nullptr || m_pOwner == nullptr; }

std::string XmlNode::GetName() const {
    if (IsNull()) {
        return std::string();
    }
    return std::string(m_pNode->name(), m_pNode->name_size());
}

std::string XmlNode::GetAttribute(const char* name) const {
    bool found = false;
    return GetAttribute(name, found);
}

std::string XmlNode::GetAttribute(const char* name, bool& found) const {
    // Cleared before the early returns, so a null handle or null name also reports the attribute
    // as absent.
    found = false;
    if (IsNull() || name == nullptr) {
        return std::string();
    }
    for (const rapidxml::xml_attribute<char>* attr = m_pNode->first_attribute(); attr != nullptr;
         attr = attr->next_attribute()) {
        if (XmlNameEquals(attr->name(), attr->name_size(), name)) {
            found = true;
            return std::string(attr->value(), attr->value_size());
        }
    }
    return std::string();
}

XmlNode& XmlNode::SetAttribute(const char* name, const char* value) {
    if (!IsNull()) {
        // The document's answer is dropped to keep calls chainable: a null name or value leaves
        // the node as it was, unnoticed. SetId passes the answer on.
        m_pOwner->SetAttribute(name, value, *this);
    }
    return *this;
}

XmlNode& XmlNode::SetAttribute(XmlConstant name, const char* value) {
    if (!IsNull()) {
        m_pOwner->SetAttribute(name, value, *this);
    }
    return *this;
}

XmlNode& XmlNode::SetAttribute(XmlConstant name, const std::string& value) {
    if (!IsNull()) {
        m_pOwner->SetAttribute(name, value, *this);
    }
    return *this;
}

XmlNode& XmlNode::SetAttribute(XmlConstant name, XmlConstant value) {
    if (!IsNull()) {
        m_pOwner->SetAttribute(name, value, *this);
    }
    return *this;
}

XmlNode& XmlNode::SetAttributeJoined(XmlConstant name, std::initializer_list<std::string_view> parts) {
    if (!IsNull()) {
        m_pOwner->SetAttributeJoined(name, parts, *this);
    }
    return *this;
}

bool XmlNode::SetId(const char* id) {
    if (IsNull()) {
        return false;
    }
    // A second call replaces the first id, because the document looks for an attribute of that
    // name before it appends one.
    return m_pOwner->SetAttribute("id"_xml, id, *this);
}

bool XmlNode::SetId(XmlConstant id) {
    if (IsNull()) {
        return false;
    }
    return m_pOwner->SetAttribute("id"_xml, id, *this);
}

XmlNode XmlNode::AddChild(const char* name) {
    if (IsNull()) {
        return XmlNode();
    }
    return m_pOwner->AddChild(*this, name);
}

XmlNode XmlNode::AddChild(XmlConstant name) {
    if (IsNull()) {
        return XmlNode();
    }
    return m_pOwner->AddChild(*this, name);
}

XmlNode XmlNode::FirstChild() const {
    if (IsNull() || m_pNode->first_node() == nullptr) {
        return XmlNode();
    }
    return XmlNode(m_pOwner, m_pNode->first_node());
}

// RapidXml asserts that a node has a parent when asked for its sibling, so the parent test has to
// come before next_sibling.
XmlNode XmlNode::NextSibling() const {
    // A top-level node's parent is the document itself, so this walks the top level too.
    if (IsNull() || m_pNode->parent() == nullptr || m_pNode->next_sibling() == nullptr) {
        return XmlNode();
    }
    return XmlNode(m_pOwner, m_pNode->next_sibling());
}

std::string XmlNode::GetValue() const {
    if (IsNull()) {
        return std::string();
    }
    return std::string(m_pNode->value(), m_pNode->value_size());
}

bool XmlNode::IsElement() const { return !IsNull() && m_pNode->type() == rapidxml::node_element; }

bool XmlNode::operator==(const XmlNode& other) const {
    // Null is settled before the pointers are compared: a handle with a document but no node
    // equals a default one, although their owners differ.
    if (IsNull() || other.IsNull()) {
        return IsNull() && other.IsNull();
    }
    return m_pNode == other.m_pNode && m_pOwner == other.m_pOwner;
}
