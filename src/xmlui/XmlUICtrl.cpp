/*
 * Derives the control type from the node's element name whenever a handle is constructed or
 * assigned from a node.
 */
#include "xmlui/XmlUICtrl.h"

XmlUICtrl::XmlUICtrl() : m_type(UIControlTypeNone) {}

XmlUICtrl::XmlUICtrl(const XmlNode& node) : XmlNode(node), m_type(UIControlTypeFromName(node.GetName())) {}

XmlUICtrl& XmlUICtrl::operator=(const XmlNode& node) {
    XmlNode::operator=(node);
    m_type = UIControlTypeFromName(node.GetName());
    return *this;
}

XmlUICtrl::~XmlUICtrl() = default;
