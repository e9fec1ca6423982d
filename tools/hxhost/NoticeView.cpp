/*
 * Keeps a running picture of what the module has told the host to show. Apply parses one notice,
 * updates only the parts of the view that the notice carries, and returns the same parts
 * separately with a short summary. Render prints the accumulated view as plain text. The view
 * therefore depends on applying notices in the order they arrived.
 */
#include "NoticeView.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "hxvelmor/NoticeVocabulary.h"

namespace hxhost {

// The host names what it reads by the module's own vocabulary.
using namespace hxnotice;

namespace {

// A missing attribute and an empty one both give an empty string; where the difference matters, as
// for the state in Apply, the caller looks for the attribute itself.
std::string Attr(const rapidxml::xml_node<>* node, const char* name) {
    const rapidxml::xml_attribute<>* a = node->first_attribute(name);
    return a == nullptr ? std::string() : std::string(a->value(), a->value_size());
}

// strcmp relies on names ending in a zero, which rapidxml writes into the buffer when it parses
// with flags 0.
bool Named(const rapidxml::xml_node<>* node, const char* name) {
    return node->type() == rapidxml::node_element && std::strcmp(node->name(), name) == 0;
}

// The label of the n-th "listrowcolumn" child.
std::string Column(const rapidxml::xml_node<>* row, int n) {
    // Counts n down over the matching children, so 0 is the first column. A row with too few
    // columns gives an empty text instead of an error.
    for (rapidxml::xml_node<>* c = row->first_node(kListRowColumnElement); c != nullptr;
         c = c->next_sibling(kListRowColumnElement)) {
        if (n-- == 0) return Attr(c, kColumnLabelAttribute);
    }
    return std::string();
}

std::string ApiLogLine(const rapidxml::xml_node<>* e) {
    std::ostringstream out;
    if (Named(e, kStatusNotificationElement)) {
        out << "status: agent " << Attr(e, kAgentStatusAttribute) << ", dns4 " << Attr(e, kV4ProtectionStatusAttribute)
            << ", dns6 " << Attr(e, kV6ProtectionStatusAttribute) << ", ip4 " << Attr(e, kV4IpBlockingStatusAttribute)
            << ", client " << Attr(e, kClientNameAttribute) << ", user " << Attr(e, kUserNameAttribute);
    } else if (Named(e, kStatisticsNotificationElement)) {
        // Each pair is requests/responses: 12 requests and 11 responses read "12/11".
        out << "statistics: dns4 tcp " << Attr(e, kTcpRequestCountV4Attribute) << "/"
            << Attr(e, kTcpResponseCountV4Attribute) << " udp " << Attr(e, kUdpRequestCountV4Attribute) << "/"
            << Attr(e, kUdpResponseCountV4Attribute) << ", dns6 tcp " << Attr(e, kTcpRequestCountV6Attribute) << "/"
            << Attr(e, kTcpResponseCountV6Attribute) << " udp " << Attr(e, kUdpRequestCountV6Attribute) << "/"
            << Attr(e, kUdpResponseCountV6Attribute);
    } else if (Named(e, kCommandNotificationElement)) {
        out << "command: " << Attr(e, kCommandAttribute);
    } else {
        // An element of another kind is still shown, by its name alone.
        out << e->name();
    }
    return out.str();
}

std::string Dotted(const std::string& caption, std::size_t width) {
    // The width covers the caption, one space and the dots; a further space follows. With width
    // 28, a caption of 8 characters gets 19 dots. A caption of 27 or more gets none, but still has
    // two spaces before the value.
    std::string s = caption + " ";
    while (s.size() < width) s += '.';
    return s + " ";
}

}  // namespace

NoticeInfo NoticeView::Apply(const std::string& xml) {
    NoticeInfo info;
    // rapidxml parses in place: it writes into the text and its nodes point there. So it gets a
    // zero-terminated copy, which must live as long as doc, and what is kept beyond this call is
    // copied into strings.
    std::vector<char> buffer(xml.begin(), xml.end());
    buffer.push_back('\0');
    rapidxml::xml_document<> doc;
    try {
        doc.parse<0>(buffer.data());
    } catch (const rapidxml::parse_error&) {
        // A text that does not parse, or lacks the root element below, leaves the view exactly as
        // it was.
        return info;
    }
    rapidxml::xml_node<>* root = doc.first_node(kRootElement);
    if (root == nullptr) return info;
    info.parsed = true;
    info.type = Attr(root, kTypeAttribute);
    info.tag = Attr(root, kTagAttribute);
    info.timestamp = Attr(root, kTimestampAttribute);
    NoticeContent& content = info.content;

    // A popup notice keeps its content one level down.
    rapidxml::xml_node<>* node = root->first_node(kTypePopup);
    // Other notices have their content directly under the root, so both forms are read by the same
    // code from here on.
    if (node == nullptr) node = root;

    // Collects the parts of the summary in document order; the state is put in front at the end.
    std::vector<std::string> changed;
    if (info.type == kTypeQuit) {
        m_quit = true;
        m_exitCode = Attr(node, kExitCodeAttribute);
        content.exitCode = m_exitCode;
        changed.push_back("quit, exit code " + m_exitCode);
    }
    // Tests for the attribute itself, so a notice without a state keeps the last one, while an
    // empty state replaces it.
    if (node->first_attribute(kStateAttribute) != nullptr) {
        m_state = Attr(node, kStateAttribute);
        content.state = m_state;
    }

    for (rapidxml::xml_node<>* e = node->first_node(); e != nullptr; e = e->next_sibling()) {
        if (e->type() != rapidxml::node_element) continue;
        if (Named(e, kLabelElement)) {
            const std::string id = Attr(e, kIdAttribute);
            // Labels with any other id are ignored and leave no trace in the view or the summary.
            Label* target = id == kTileLabelId           ? &m_title
                            : id == kStatusLabelId       ? &m_status
                            : id == kSecondStatusLabelId ? &m_second
                                                         : nullptr;
            if (target != nullptr) {
                target->value = Attr(e, kValueAttribute);
                // Set anew by every label, so one that comes without the hidden attribute makes a
                // hidden line visible again.
                target->hidden = Attr(e, kHiddenAttribute) == kTrue;
                std::optional<std::string>& shown = target == &m_title    ? content.title
                                                    : target == &m_status ? content.status
                                                                          : content.secondStatus;
                // The notice's own content records the text even when the label is hidden; only
                // Render honours the flag.
                shown = target->value;
                if (target != &m_title) changed.push_back("\"" + target->value + "\"");
            }
        } else if (Named(e, kHistoryElement)) {
            const std::string entry = Attr(e, kHistoryAttribute);
            // The content lists the entry even when it is empty, whereas the view's history takes
            // only entries with text.
            content.history.push_back(entry);
            if (!entry.empty()) {
                m_history.push_back(entry);
                // Counts all entries ever added, including those dropped from the front of
                // m_history later, so that Render can tell how many are not shown.
                ++m_historyCount;
            }
            while (m_history.size() > kHistoryKept) m_history.pop_front();
        } else if (Named(e, kTrayStateElement)) {
            m_tray = Attr(e, kValueAttribute);
            content.tray = m_tray;
            changed.push_back("tray \"" + m_tray + "\"");
        } else if (Named(e, kOutlineListBoxElement)) {
            for (rapidxml::xml_node<>* g = e->first_node(kListGroupElement); g != nullptr;
                 g = g->next_sibling(kListGroupElement)) {
                ListGroup group;
                group.id = Attr(g, kIdAttribute);
                // The group's title is the first column directly under the group element; the
                // columns of its rows are one level further down.
                group.title = Column(g, 0);
                for (rapidxml::xml_node<>* r = g->first_node(kListRowElement); r != nullptr;
                     r = r->next_sibling(kListRowElement)) {
                    group.rows.push_back(ListRow{Attr(r, kIdAttribute), Column(r, 0), Column(r, 1)});
                }
                bool replaced = false;
                // A group with a known id is replaced as a whole, in its old place: rows missing
                // from the new notice disappear, and the order of the lists on screen stays the
                // same. A new id goes to the end.
                for (ListGroup& known : m_groups) {
                    if (known.id == group.id) {
                        known = group;
                        replaced = true;
                    }
                }
                if (!replaced) m_groups.push_back(group);
                content.lists.push_back(group);
                changed.push_back("list \"" + group.title + "\" (" + std::to_string(group.rows.size()) + " rows)");
            }
        } else if (info.type == kTypeApilog) {
            // Reached only by elements that none of the branches above took. If a notice has
            // several, the view keeps the line of the last one.
            m_apiLog = ApiLogLine(e);
            content.apilog = e->name();
            for (rapidxml::xml_attribute<>* a = e->first_attribute(); a != nullptr; a = a->next_attribute()) {
                content.apilogAttributes.emplace_back(std::string(a->name(), a->name_size()),
                                                      std::string(a->value(), a->value_size()));
            }
            // Only a status element changes this, so statistics and commands leave the last known
            // agent status standing.
            if (Named(e, kStatusNotificationElement)) m_agentStatus = Attr(e, kAgentStatusAttribute);
            changed.push_back(m_apiLog);
        }
    }
    // Tests the notice's content and not m_state, which may still hold the state of an earlier
    // notice.
    if (content.state) changed.insert(changed.begin(), "state " + m_state);
    for (const std::string& part : changed) info.summary += (info.summary.empty() ? "" : ", ") + part;
    return info;
}

std::string NoticeView::Render() const {
    std::ostringstream out;
    const std::string rule(78, '-');
    const std::string title = m_title.value.empty() ? std::string("(no tile yet)") : m_title.value;
    // The state is set flush right by padding the head until both fill 77 columns: a state of six
    // letters takes 10 with its brackets, so the head is padded to 67.
    std::string state = m_state.empty() ? std::string() : "[ " + m_state + " ]";
    std::string head = " " + title;
    while (head.size() + state.size() < 77) head += ' ';
    out << head << state << "\n";
    if (!m_status.hidden) out << "     " << m_status.value << "\n";
    if (!m_second.hidden) out << "     " << m_second.value << "\n";
    out << " Tray: " << m_tray << "\n" << rule << "\n";
    // Never more than the history holds, so the start index of the loop below cannot go under
    // zero. With 12 entries kept and 10 shown, it starts at index 2.
    const std::size_t shown = std::min(m_history.size(), kHistoryRendered);
    out << " Message history (latest last";
    // Works from the total count, not the kept entries: after 50 entries with 10 shown it reports
    // 40 earlier ones, even if some of those are no longer stored.
    if (m_historyCount > shown) out << "; " << m_historyCount - shown << " earlier not shown";
    out << ")\n";
    if (m_history.empty()) out << "     (empty)\n";
    for (std::size_t i = m_history.size() - shown; i < m_history.size(); ++i) out << "     " << m_history[i] << "\n";
    out << rule << "\n";
    for (const ListGroup& group : m_groups) {
        out << " " << group.title << "\n";
        for (const ListRow& row : group.rows) out << "     " << Dotted(row.caption, 28) << row.value << "\n";
    }
    if (m_groups.empty()) out << " (no lists yet)\n";
    out << rule << "\n";
    out << " Agent feed: " << (m_apiLog.empty() ? std::string("(nothing yet)") : m_apiLog) << "\n";
    if (m_quit) out << " The module asked the host to quit (exit code " << m_exitCode << ").\n";
    return out.str();
}

}  // namespace hxhost
