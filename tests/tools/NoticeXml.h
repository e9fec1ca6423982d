// Notices written by hand for the host's view, as a host receives them, every
// name spelled through the vocabulary so that the view's tests follow a rename.
#pragma once

#include <string>

#include "hxvelmor/NoticeVocabulary.h"

namespace hxtest {
namespace xml {

// ` name="value"`.
inline std::string XmlAttr(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + value + "\"";
}

// `<name attributes/>`, or with children `<name attributes>children</name>`.
inline std::string XmlElement(const char* name, const std::string& attributes, const std::string& children = "") {
    const std::string open = std::string("<") + name + attributes;
    return children.empty() ? open + "/>" : open + ">" + children + "</" + name + ">";
}

// A notice of module "m" stamped "T", with more root attributes and its children.
inline std::string XmlNotice(const char* type, const std::string& attributes, const std::string& children) {
    using namespace hxnotice;
    return XmlElement(kRootElement,
                      XmlAttr(kModuleAttribute, "m") + XmlAttr(kTypeAttribute, type) +
                          XmlAttr(kTimestampAttribute, "T") + attributes,
                      children);
}

inline std::string XmlLabel(const char* id, const std::string& value, bool hidden) {
    using namespace hxnotice;
    return XmlElement(kLabelElement, XmlAttr(kIdAttribute, id) + XmlAttr(kValueAttribute, value) +
                                         XmlAttr(kHiddenAttribute, hidden ? kTrue : kFalse));
}

inline std::string XmlHistory(const std::string& entry) {
    return XmlElement(hxnotice::kHistoryElement, XmlAttr(hxnotice::kHistoryAttribute, entry));
}

inline std::string XmlTray(const std::string& value) {
    using namespace hxnotice;
    return XmlElement(kTrayStateElement, XmlAttr(kIdAttribute, kTrayStateId) + XmlAttr(kValueAttribute, value));
}

inline std::string XmlColumn(const std::string& label) {
    return XmlElement(hxnotice::kListRowColumnElement, XmlAttr(hxnotice::kColumnLabelAttribute, label));
}

// One list row: its id, then caption and value.
inline std::string XmlRow(const std::string& id, const std::string& caption, const std::string& value,
                          const std::string& separator = "") {
    return XmlElement(hxnotice::kListRowElement, XmlAttr(hxnotice::kIdAttribute, id),
                      separator + XmlColumn(caption) + separator + XmlColumn(value) + separator);
}

}  // namespace xml
}  // namespace hxtest
