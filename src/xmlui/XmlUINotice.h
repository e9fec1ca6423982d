// A notice for the GUI host: an XmlDoc that writes the fixed head of
// every notice by itself (root "hxguiNotice" with module, type, optional tag and
// timestamp) and hands out its control elements by id, creating them on first use.
// Built, printed with ToString, handed to the host and destroyed within one call.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "xmlui/UIVocabulary.h"
#include "xmlui/XmlDoc.h"
#include "xmlui/XmlUICtrl.h"

class XmlUINotice : public XmlDoc {
public:
    static constexpr const char* kRootName = "hxguiNotice";
    static constexpr const char* kModuleName = "com.corvath.halvex.presentation.velmor";

    // Builds the head; a null tag writes no "tag" attribute. For type 1 ("popup") the
    // content node is the root's child "popup", otherwise the root.
    explicit XmlUINotice(UINoticeType type, const char* tag = nullptr);
    ~XmlUINotice() override;

    // Appends an element (null name: empty name) as the content node's last child.
    XmlNode AddElement(const char* name) override;
    // Reads a notice: false for unparsable text, no "hxguiNotice" root, a missing or
    // empty "type", or a type name without entry. Registers every control element
    // with a non-empty id (nested ones too); the content node becomes the root.
    bool Parse(const char* text) override;

    XmlNode GetContentNode() const { return m_contentNode; }
    // Get-or-create by id: the registered control when id is known (type ignored),
    // else a new element named after type under the content node, "id" first.
    // A null id answers a null control.
    XmlUICtrl GetControl(UIControlType type, const char* id);
    // "state" on the content node = the state's name ("" for a value without entry).
    // Always true.
    bool SetState(UIState state);

    // Beyond the basic operations, for readers of parsed notices and for tests.
    UINoticeType GetType() const { return m_type; }
    // Looked up by const char* without making a string of it.
    using Controls = std::map<std::string, XmlUICtrl, std::less<>>;
    const Controls& GetControls() const { return m_controls; }

private:
    void AddTimestamp();

    XmlNode m_contentNode;
    Controls m_controls;
    UINoticeType m_type;
};
