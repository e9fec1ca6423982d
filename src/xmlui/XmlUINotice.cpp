#include "xmlui/XmlUINotice.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <mutex>
#include <string>

#include <rapidxml/rapidxml.hpp>

#include "platform/Platform.h"
#include "xmlui/WideUtf8.h"

using namespace hxxml::literals;

namespace {

// Measured and checked once, by the compiler.
constexpr XmlConstant kRoot = XmlConstant::Static(XmlUINotice::kRootName);
constexpr XmlConstant kModule = XmlConstant::Static(XmlUINotice::kModuleName);

constexpr std::size_t kTimestampChars = 64;

// The local date and time in the C library's "%c" form for the host process's
// locale, formatted wide (as the host's C run-time does it) and written as UTF-8.
std::string MakeTimestamp(std::int64_t now) {
    wchar_t text[kTimestampChars] = {};
    std::tm local{};
    // No local time: the notice still carries the attribute, empty.
    if (hxplat::LocalTime(now, local) && std::wcsftime(text, kTimestampChars, L"%c", &local) == 0) {
        text[0] = L'\0';  // did not fit: the buffer's contents are unspecified
    }
    return WideToUtf8(text);
}

// The text changes once a second, and making it costs as much as the rest of a
// small notice, so each second's text is made once and kept. Notices are built
// on two threads; the lock is held only here and calls nothing outside.
struct TimestampCache {
    std::mutex mutex;
    bool bValid = false;
    std::int64_t second = 0;
    std::string text;
};

TimestampCache& Timestamps() {
    static TimestampCache cache;
    return cache;
}

}  // namespace

XmlUINotice::XmlUINotice(UINoticeType type, const char* tag) : m_type(type) {
    // Names and the vocabulary's texts are constants: the document keeps pointers to them.
    m_contentNode = AddTopElement(kRoot);
    m_contentNode.SetAttribute(hxxml::Of(hxnotice::kModuleAttribute), kModule);
    m_contentNode.SetAttribute(hxxml::Of(hxnotice::kTypeAttribute), XmlConstant::Static(UINoticeTypeName(type)));
    if (tag != nullptr) {
        m_contentNode.SetAttribute(hxxml::Of(hxnotice::kTagAttribute), tag);
    }
    if (type == UINoticeTypePopup) {
        m_contentNode = m_contentNode.AddChild(XmlConstant::Static(UINoticeTypeName(UINoticeTypePopup)));
    }
    AddTimestamp();
}

XmlUINotice::~XmlUINotice() = default;

void XmlUINotice::AddTimestamp() {
    const std::int64_t now = hxplat::CurrentTime();
    TimestampCache& cache = Timestamps();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!cache.bValid || cache.second != now) {
        cache.text = MakeTimestamp(now);
        cache.second = now;
        cache.bValid = true;
    }
    m_contentNode.SetAttribute(hxxml::Of(hxnotice::kTimestampAttribute), cache.text);
}

XmlNode XmlUINotice::AddElement(const char* name) { return AddChild(m_contentNode, name); }

XmlNode XmlUINotice::AddElement(XmlConstant name) { return AddChild(m_contentNode, name); }

XmlUICtrl XmlUINotice::GetControl(UIControlType type, const char* id) {
    if (id == nullptr) {
        return XmlUICtrl();
    }
    if (m_bParsedRegistry) {
        return GetParsedControl(type, id);
    }
    const std::size_t size = std::strlen(id);
    if (const BuiltControl* found = FindBuilt(id, size)) {
        return ControlOf(*found);
    }
    return AddBuilt(type, id, size, true);
}

XmlUICtrl XmlUINotice::GetControl(UIControlType type, XmlConstant id) {
    if (m_bParsedRegistry) {
        return GetParsedControl(type, std::string(id.Text(), id.Size()).c_str());
    }
    if (const BuiltControl* found = FindBuilt(id.Text(), id.Size())) {
        return ControlOf(*found);
    }
    return AddBuilt(type, id.Text(), id.Size(), false);
}

const XmlUINotice::BuiltControl* XmlUINotice::FindBuilt(const char* id, std::size_t size) const {
    for (std::size_t i = 0; i < m_builtCount; ++i) {
        const BuiltControl& c = m_built[i];
        if (c.size == size && std::memcmp(c.id, id, size) == 0) return &c;
    }
    for (const BuiltControl& c : m_moreBuilt) {
        if (c.size == size && std::memcmp(c.id, id, size) == 0) return &c;
    }
    return nullptr;
}

XmlUICtrl XmlUINotice::ControlOf(const BuiltControl& c) const {
    return XmlUICtrl(XmlNode(const_cast<XmlUINotice*>(this), c.node), c.type);
}

XmlUICtrl XmlUINotice::AddBuilt(UIControlType type, const char* id, std::size_t size, bool copy) {
    XmlUICtrl control = AddChild(m_contentNode, XmlConstant::Static(UIControlTypeName(type)));
    BuiltControl entry{nullptr, size, control.GetRapidXmlNode(), control.GetType()};
    if (copy) {
        control.SetId(id);
        // The id's copy lives as long as the notice's pool: the registry's key.
        const auto* attribute = control.GetRapidXmlNode()->first_attribute();
        entry.id = attribute->value();
    } else {
        control.SetId(XmlConstant(id, size));
        entry.id = id;
    }
    if (m_builtCount < kInlineControls) {
        m_built[m_builtCount++] = entry;
    } else {
        m_moreBuilt.push_back(entry);
    }
    return control;
}

XmlUICtrl XmlUINotice::GetParsedControl(UIControlType type, const char* id) {
    const auto at = m_controls.lower_bound(id);
    if (at != m_controls.end() && at->first == id) {
        return at->second;
    }
    XmlUICtrl control = AddChild(m_contentNode, UIControlTypeName(type));
    control.SetId(id);
    m_controls.emplace_hint(at, id, control);
    return control;
}

const XmlUINotice::Controls& XmlUINotice::GetControls() const {
    if (m_bParsedRegistry) {
        return m_controls;
    }
    m_builtView.clear();
    for (std::size_t i = 0; i < m_builtCount; ++i)
        m_builtView.emplace(std::string(m_built[i].id, m_built[i].size), ControlOf(m_built[i]));
    for (const BuiltControl& c : m_moreBuilt) m_builtView.emplace(std::string(c.id, c.size), ControlOf(c));
    return m_builtView;
}

// Like every setter on a handle, a notice without content node (after a refused
// Parse) takes the state silently.
bool XmlUINotice::SetState(UIState state) {
    m_contentNode.SetAttribute(hxxml::Of(hxnotice::kStateAttribute), XmlConstant::Static(UIStateName(state)));
    return true;
}

bool XmlUINotice::Parse(const char* text) {
    if (text == nullptr) {
        return false;  // the document stays as it was, and so do its handles
    }
    const bool parsed = XmlDoc::Parse(text);
    // Parsing invalidated every handle into the old tree, whatever its result.
    m_bParsedRegistry = true;
    m_builtCount = 0;
    m_moreBuilt.clear();
    m_builtView.clear();
    m_controls.clear();
    m_contentNode = XmlNode();
    if (!parsed) {
        return false;
    }
    const XmlNode root = FindTopElement(kRootName);
    if (root.IsNull()) {
        return false;
    }
    m_contentNode = root;
    const std::string typeName = root.GetAttribute(hxnotice::kTypeAttribute);
    UINoticeType type = UINoticeTypeNone;
    // The whole value counts: a "&#0;" inside it must not cut the name short.
    if (typeName.empty() || !UINoticeTypeFromName(typeName, type)) {
        return false;
    }
    m_type = type;
    VisitElements(root, [this](const XmlNode& element) {
        const std::string id = element.GetAttribute(hxnotice::kIdAttribute);
        if (!id.empty() && IsUIControlTypeName(element.GetName())) {
            m_controls[id] = XmlUICtrl(element);
        }
    });
    return true;
}
