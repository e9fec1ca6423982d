// A light, copyable handle onto one node of an XmlDoc. The handle owns
// nothing: it stays valid while its document lives and is not parsed again. Every
// operation on a null handle does nothing and answers a null handle, "" or false.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "xmlui/XmlConstant.h"

namespace rapidxml {
template <class Ch>
class xml_node;
}

class XmlDoc;

using RapidXmlNode = rapidxml::xml_node<char>;

class XmlNode {
public:
    XmlNode();
    XmlNode(XmlDoc* doc, RapidXmlNode* node);
    virtual ~XmlNode();
    XmlNode(const XmlNode&) = default;
    XmlNode& operator=(const XmlNode&) = default;

    bool IsNull() const;
    std::string GetName() const;

    // The first attribute whose name equals name exactly; "" when there is none.
    std::string GetAttribute(const char* name) const;
    // As above; found tells an absent attribute from an empty value.
    std::string GetAttribute(const char* name, bool& found) const;

    // The owning document's SetAttribute(name, value, *this); returns this handle.
    XmlNode& SetAttribute(const char* name, const char* value);
    // With a constant name, which the document does not copy (XmlDoc.h).
    XmlNode& SetAttribute(XmlConstant name, const char* value);
    XmlNode& SetAttribute(XmlConstant name, const std::string& value);
    XmlNode& SetAttribute(XmlConstant name, XmlConstant value);
    // The value is the parts joined, made in the document's pool.
    XmlNode& SetAttributeJoined(XmlConstant name, std::initializer_list<std::string_view> parts);
    // SetAttribute("id", id).
    bool SetId(const char* id);
    bool SetId(XmlConstant id);
    // The owning document's AddChild(*this, name).
    XmlNode AddChild(const char* name);
    XmlNode AddChild(XmlConstant name);

    // First child node / next node with the same parent; null at the end.
    XmlNode FirstChild() const;
    XmlNode NextSibling() const;

    // Beyond the basic operations, for readers of parsed documents: the element's value (the
    // first run of text inside it, references replaced, untrimmed), and whether the
    // node is an element (a parsed declaration is a node but not an element).
    std::string GetValue() const;
    bool IsElement() const;

    // Same node of the same document (two null handles are equal).
    bool operator==(const XmlNode& other) const;
    bool operator!=(const XmlNode& other) const { return !(*this == other); }

    RapidXmlNode* GetRapidXmlNode() const { return m_pNode; }
    XmlDoc* GetOwner() const { return m_pOwner; }

protected:
    RapidXmlNode* m_pNode;
    XmlDoc* m_pOwner;
};
