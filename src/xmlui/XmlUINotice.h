// A notice for the GUI host: an XmlDoc that writes the fixed head of
// every notice by itself (root "hxguiNotice" with module, type, optional tag and
// timestamp) and hands out its control elements by id, creating them on first use.
// Built, printed (Print lends the text to the host, ToString copies it), handed
// to the host and destroyed within one call.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hxvelmor/NoticeVocabulary.h"
#include "xmlui/UIVocabulary.h"
#include "xmlui/XmlDoc.h"
#include "xmlui/XmlUICtrl.h"

class XmlUINotice : public XmlDoc {
public:
    static constexpr const char* kRootName = hxnotice::kRootElement;
    static constexpr const char* kModuleName = hxnotice::kModuleName;

    // Builds the head; a null tag writes no "tag" attribute. For type 1 ("popup") the
    // content node is the root's child "popup", otherwise the root.
    explicit XmlUINotice(UINoticeType type, const char* tag = nullptr);
    ~XmlUINotice() override;

    // Appends an element (null name: empty name) as the content node's last child.
    XmlNode AddElement(const char* name) override;
    XmlNode AddElement(XmlConstant name);
    // Reads a notice: false for unparsable text, no "hxguiNotice" root, a missing or
    // empty "type", or a type name without entry. Registers every control element
    // with a non-empty id (nested ones too); the content node becomes the root.
    bool Parse(const char* text) override;

    XmlNode GetContentNode() const { return m_contentNode; }
    // Get-or-create by id: the registered control when id is known (type ignored),
    // else a new element named after type under the content node, "id" first.
    // A null id answers a null control.
    XmlUICtrl GetControl(UIControlType type, const char* id);
    // The same with a constant id, which the notice neither copies nor measures.
    XmlUICtrl GetControl(UIControlType type, XmlConstant id);
    // "state" on the content node = the state's name ("" for a value without entry).
    // Always true.
    bool SetState(UIState state);

    // Beyond the basic operations, for readers of parsed notices and for tests.
    UINoticeType GetType() const { return m_type; }
    // Every registered control by id. For a notice that was built rather than
    // parsed the map is made at this call: it holds what was registered then.
    using Controls = std::map<std::string, XmlUICtrl, std::less<>>;
    const Controls& GetControls() const;

private:
    // A notice being built holds a handful of controls: they are kept in
    // place, found by comparing ids, and the id is the copy in the element's
    // "id" attribute (or the constant itself), so registering allocates nothing.
    struct BuiltControl {
        const char* id;
        std::size_t size;
        RapidXmlNode* node;
        UIControlType type;
    };
    static constexpr std::size_t kInlineControls = 6;

    void AddTimestamp();
    const BuiltControl* FindBuilt(const char* id, std::size_t size) const;
    XmlUICtrl ControlOf(const BuiltControl& c) const;
    XmlUICtrl AddBuilt(UIControlType type, const char* id, std::size_t size, bool copy);
    XmlUICtrl GetParsedControl(UIControlType type, const char* id);

    XmlNode m_contentNode;
    UINoticeType m_type;
    BuiltControl m_built[kInlineControls];
    std::size_t m_builtCount = 0;
    std::vector<BuiltControl> m_moreBuilt;
    // After a Parse (whatever its result) the registry is this map.
    bool m_bParsedRegistry = false;
    Controls m_controls;
    mutable Controls m_builtView;
};
