// Handle onto a control element: an XmlNode that also knows the control
// type its element name stands for. The type is derived when the handle is made
// from a node and never updated; copying another XmlUICtrl copies its type as is.
#pragma once

#include "xmlui/UIVocabulary.h"
#include "xmlui/XmlNode.h"

class XmlUICtrl : public XmlNode {
public:
    XmlUICtrl();
    // Implicit on purpose: a node becomes a control wherever one is expected.
    XmlUICtrl(const XmlNode& node);  // NOLINT(google-explicit-constructor)
    XmlUICtrl& operator=(const XmlNode& node);
    XmlUICtrl(const XmlUICtrl&) = default;
    XmlUICtrl& operator=(const XmlUICtrl&) = default;
    ~XmlUICtrl() override;

    // UIControlTypeNone for a null handle or a name that is no control type.
    UIControlType GetType() const { return m_type; }

private:
    friend class XmlUINotice;
    // A notice's registry keeps the type it derived when the control was made.
    XmlUICtrl(const XmlNode& node, UIControlType type) : XmlNode(node), m_type(type) {}

    UIControlType m_type;
};
