// The texts the notices' printer makes of a home tile and of a list, written
// out from the vocabulary's names, so that what the tests expect follows a
// renamed element or id. The printed form itself is pinned by golden/Notices.inc.
#pragma once

#include <string>
#include <vector>

#include "PresentationRig.h"
#include "hxvelmor/NoticeVocabulary.h"

namespace hxtest {
namespace expected {

using namespace hxnotice;

// ` name="value"`, as the printer writes an attribute.
inline std::string Attr(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + value + "\"";
}

// The root's head up to the value of "type"; the time stamp reads "T" (WithoutTimestamp).
inline const std::string kHead =
    std::string("<") + kRootElement + Attr(kModuleAttribute, kModuleName) + " " + kTypeAttribute + "=\"";
inline const std::string kStamp = Attr(kTimestampAttribute, "T");
inline const std::string kEnd = std::string("</") + kRootElement + ">\n";

inline std::string Empty(const char* indent, const char* name, const std::string& attributes) {
    return indent + ("<" + (name + attributes)) + "/>\n";
}
inline std::string Open(const char* indent, const char* name, const std::string& attributes) {
    return indent + ("<" + (name + attributes)) + ">\n";
}
inline std::string Close(const char* indent, const char* name) { return indent + ("</" + std::string(name)) + ">\n"; }

inline std::string Label(const std::string& id, const std::string& value, const std::string& tooltip) {
    return Empty("\t", kLabelElement,
                 Attr(kIdAttribute, id) + Attr(kValueAttribute, value) + Attr(kTooltipAttribute, tooltip) +
                     Attr(kColorAttribute, kLabelColor) + Attr(kHiddenAttribute, value.empty() ? kTrue : kFalse) +
                     Attr(kDisabledAttribute, kFalse));
}

inline std::string History(const std::string& entry) {
    return Empty("\t", kHistoryElement, Attr(kHistoryAttribute, entry));
}

inline std::string StatusNotice(const std::string& type, const std::string& state, const std::string& status,
                                const std::string& second, const std::string& tray) {
    return kHead + type + "\"" + kStamp + Attr(kStateAttribute, state) + ">\n" +
           Label(kTileLabelId, T(kDisplayNameId) + kTitleSuffix, T(kDisplayNameId)) +
           Label(kStatusLabelId, status, status) + History(status) + Label(kSecondStatusLabelId, second, second) +
           History(second) +
           Empty("\t", kTrayStateElement, Attr(kIdAttribute, kTrayStateId) + Attr(kValueAttribute, tray)) + kEnd;
}

inline std::string ListNotice(const std::string& type, bool preferences, const std::string& listId, bool updateRows,
                              const std::string& groupId, const std::string& title,
                              const std::vector<NoticeRow>& rows) {
    std::string text = kHead + type + "\"" + kStamp + ">\n";
    if (preferences) text += Empty("\t", kPreferencesElement, "");
    text += Open("\t", kOutlineListBoxElement,
                 Attr(kIdAttribute, listId) + Attr(kUpdateRowsAttribute, updateRows ? kTrue : kFalse) +
                     Attr(kNumColumnsAttribute, kNumColumns)) +
            Open("\t\t", kListGroupElement, Attr(kIdAttribute, groupId)) +
            Empty("\t\t\t", kListRowColumnElement, Attr(kColumnLabelAttribute, title));
    for (const NoticeRow& row : rows) {
        text += Open("\t\t\t", kListRowElement, Attr(kIdAttribute, row.id)) +
                Empty("\t\t\t\t", kListRowColumnElement, Attr(kColumnLabelAttribute, row.caption)) +
                Empty("\t\t\t\t", kListRowColumnElement, Attr(kColumnLabelAttribute, row.value)) +
                Close("\t\t\t", kListRowElement);
    }
    return text + Close("\t\t", kListGroupElement) + Close("\t", kOutlineListBoxElement) + kEnd;
}

inline std::string QuitNotice() {
    return kHead + kTypeQuit + "\"" + kStamp + Attr(kExitCodeAttribute, kExitCode) + "/>\n";
}

// The attributes of an "apilog" status and statistics record, in the order written.
inline const std::vector<const char*> kStatusAttributes = {
    kAgentStatusAttribute,
    kV4ProtectionStatusAttribute,
    kV6ProtectionStatusAttribute,
    kV4IpBlockingStatusAttribute,
    kV4IpBlockingConnectionErrorAttribute,
    kV6IpBlockingStatusAttribute,
    kV6IpBlockingConnectionErrorAttribute,
    kClientNameAttribute,
    kUserNameAttribute,
    kTimeLastConnectedAttribute,
    kLoggingEnabledAttribute,
};
inline const std::vector<const char*> kStatisticsAttributes = {
    kTcpRequestCountV4Attribute,  kTcpResponseCountV4Attribute, kUdpRequestCountV4Attribute,
    kUdpResponseCountV4Attribute, kTcpRequestCountV6Attribute,  kTcpResponseCountV6Attribute,
    kUdpRequestCountV6Attribute,  kUdpResponseCountV6Attribute,
};

// The names with their values, one to one.
inline std::string Attrs(const std::vector<const char*>& names, const std::vector<std::string>& values) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) text += Attr(names[i], i < values.size() ? values[i] : "(missing)");
    return text;
}

// An "apilog" notice of one element with these attributes, as printed.
inline std::string ApilogNotice(const char* element, const std::string& attributes) {
    return kHead + kTypeApilog + "\"" + Attr(kTagAttribute, kApilogTag) + kStamp + ">\n" +
           Empty("\t", element, attributes) + kEnd;
}

// The rows of the connection and IPv4 lists, in the order shown.
inline std::vector<NoticeRow> ConnectionRows(const std::string& protection, const std::string& client,
                                             const std::string& user, const std::string& last, const std::string& ipv4,
                                             const std::string& encryption, const std::string& logging) {
    return {{kProtectionStatusRowId, T(534), protection},
            {kClientNameRowId, T(521), client},
            {kUserNameRowId, T(522), user},
            {kLastConnectedRowId, T(523), last},
            {kIpv4BlockingRowId, T(525), ipv4},
            {kDnsEncryptionRowId, T(532), encryption},
            {kLoggingRowId, T(533), logging}};
}

inline std::vector<NoticeRow> Ipv4Rows(const std::vector<std::string>& values) {
    return {{kTcpRequestsRowId, T(537), values[0]},
            {kTcpResponsesRowId, T(538), values[1]},
            {kUdpRequestsRowId, T(539), values[2]},
            {kUdpResponsesRowId, T(540), values[3]}};
}

}  // namespace expected

using expected::ApilogNotice;
using expected::Attr;
using expected::Attrs;
using expected::ConnectionRows;
using expected::Ipv4Rows;
using expected::kStatisticsAttributes;
using expected::kStatusAttributes;
using expected::ListNotice;
using expected::QuitNotice;
using expected::StatusNotice;

}  // namespace hxtest
