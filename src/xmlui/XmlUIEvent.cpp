/*
 * Parses an event document and indexes its elements by id, so that later lookups search the map
 * instead of the tree.
 */
#include "xmlui/XmlUIEvent.h"

XmlUIEvent::XmlUIEvent() = default;

XmlUIEvent::~XmlUIEvent() = default;

bool XmlUIEvent::Parse(const char* text) {
    if (text == nullptr) {
        return false;  // nothing was replaced: the last event stays readable
    }
    const bool parsed = XmlDoc::Parse(text);
    // Parsing invalidated every handle into the old tree, whatever its result.
    m_controls.clear();
    m_root = XmlNode();
    m_id.clear();
    if (!parsed) {
        return false;
    }
    m_root = FindTopElement(kRootName);
    if (m_root.IsNull()) {
        return false;
    }
    // When this id is missing or empty, Parse fails with m_root already set but the index still
    // empty.
    m_id = m_root.GetAttribute("id");
    if (m_id.empty()) {
        return false;
    }
    VisitElements(m_root, [this](const XmlNode& element) {
        const std::string id = element.GetAttribute("id");
        if (!id.empty()) {
            // If two elements share an id, the one visited later replaces the earlier one in the
            // index.
            m_controls[id] = XmlUICtrl(element);
        }
    });
    return true;
}

XmlUICtrl XmlUIEvent::GetControl(const char* id) const {
    if (id == nullptr) {
        return XmlUICtrl();
    }
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? XmlUICtrl() : found->second;
}
