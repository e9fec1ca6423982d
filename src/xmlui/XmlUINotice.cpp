#include "xmlui/XmlUINotice.h"

#include <cstdint>
#include <ctime>
#include <cwchar>
#include <mutex>
#include <string>

#include "platform/Platform.h"
#include "xmlui/WideUtf8.h"

namespace {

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
    m_contentNode = AddTopElement(kRootName);
    m_contentNode.SetAttribute("module", kModuleName);
    m_contentNode.SetAttribute("type", UINoticeTypeName(type));
    if (tag != nullptr) {
        m_contentNode.SetAttribute("tag", tag);
    }
    if (type == UINoticeTypePopup) {
        m_contentNode = m_contentNode.AddChild(UINoticeTypeName(UINoticeTypePopup));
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
    m_contentNode.SetAttribute("timestamp", cache.text.c_str());
}

XmlNode XmlUINotice::AddElement(const char* name) { return AddChild(m_contentNode, name); }

XmlUICtrl XmlUINotice::GetControl(UIControlType type, const char* id) {
    if (id == nullptr) {
        return XmlUICtrl();
    }
    const auto at = m_controls.lower_bound(id);
    if (at != m_controls.end() && at->first == id) {
        return at->second;
    }
    XmlUICtrl control = AddChild(m_contentNode, UIControlTypeName(type));
    control.SetId(id);
    m_controls.emplace_hint(at, id, control);
    return control;
}

// Like every setter on a handle, a notice without content node (after a refused
// Parse) takes the state silently.
bool XmlUINotice::SetState(UIState state) {
    m_contentNode.SetAttribute("state", UIStateName(state));
    return true;
}

bool XmlUINotice::Parse(const char* text) {
    if (text == nullptr) {
        return false;  // the document stays as it was, and so do its handles
    }
    const bool parsed = XmlDoc::Parse(text);
    // Parsing invalidated every handle into the old tree, whatever its result.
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
    const std::string typeName = root.GetAttribute("type");
    UINoticeType type = UINoticeTypeNone;
    // The whole value counts: a "&#0;" inside it must not cut the name short.
    if (typeName.empty() || !UINoticeTypeFromName(typeName, type)) {
        return false;
    }
    m_type = type;
    VisitElements(root, [this](const XmlNode& element) {
        const std::string id = element.GetAttribute("id");
        if (!id.empty() && IsUIControlTypeName(element.GetName())) {
            m_controls[id] = XmlUICtrl(element);
        }
    });
    return true;
}
