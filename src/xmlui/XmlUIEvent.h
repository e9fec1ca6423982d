// An event from the GUI host: an XmlDoc that reads an "hxguiEvent"
// document and indexes every element that carries an id. No plug-in of this module
// takes events; the class is here for plug-ins that do.
#pragma once

#include <map>
#include <string>

#include "xmlui/XmlDoc.h"
#include "xmlui/XmlUICtrl.h"

class XmlUIEvent : public XmlDoc {
public:
    static constexpr const char* kRootName = "hxguiEvent";

    XmlUIEvent();
    ~XmlUIEvent() override;

    // False for unparsable text, no "hxguiEvent" root, or a missing or empty root id.
    bool Parse(const char* text) override;

    // Readers of a parsed event.
    const std::string& GetId() const { return m_id; }
    XmlNode GetRoot() const { return m_root; }
    const std::map<std::string, XmlUICtrl>& GetControls() const { return m_controls; }
    // The element registered under id; a null control when there is none.
    XmlUICtrl GetControl(const char* id) const;

private:
    XmlNode m_root;
    std::map<std::string, XmlUICtrl> m_controls;
    std::string m_id;
};
