// The words of the notices the presentation plug-in sends: element and attribute
// names, the ids of its controls, list groups and rows, the fixed values, and the
// ids of the host's texts that it asks for. The module builds its notices from
// these constants and a host reads them through the same ones, so a host names
// what it parses instead of copying strings. Each is a plain array of char (or
// an int), usable wherever a const char* is, from C++11 on and in MSVC mode.
#pragma once

namespace hxnotice {

// ---- the frame every notice has ----

constexpr char kRootElement[] = "hxguiNotice";
constexpr char kModuleAttribute[] = "module";
constexpr char kTypeAttribute[] = "type";
constexpr char kTagAttribute[] = "tag";
constexpr char kTimestampAttribute[] = "timestamp";
// The module's name, the value of "module".
constexpr char kModuleName[] = "com.corvath.halvex.presentation.velmor";

// Values of "type". A popup notice keeps its content in one child element named
// as its type; every other notice keeps it in the root.
constexpr char kTypeSetup[] = "setup";
constexpr char kTypePopup[] = "popup";
constexpr char kTypeUpdate[] = "update";
constexpr char kTypeQuit[] = "quit";
constexpr char kTypeApilog[] = "apilog";
constexpr char kTypeRefreshUi[] = "refresh_ui";
// The "tag" of the "apilog" notices.
constexpr char kApilogTag[] = "apilog";

// The tile's state, an attribute of the content node, and its values.
constexpr char kStateAttribute[] = "state";
constexpr char kStateError[] = "Error";
constexpr char kStateAttention[] = "Attention";
constexpr char kStateNonCompliant[] = "NonCompliant";
constexpr char kStateTransition[] = "Transition";
constexpr char kStateNeutral[] = "Neutral";
constexpr char kStateTrusted[] = "Trusted";
constexpr char kStateGood[] = "Good";

// ---- controls: an element named after its type, with an "id" ----

constexpr char kLabelElement[] = "label";
constexpr char kTrayStateElement[] = "traystate";
constexpr char kOutlineListBoxElement[] = "outlinelistbox";
constexpr char kIdAttribute[] = "id";
constexpr char kValueAttribute[] = "value";
constexpr char kTooltipAttribute[] = "tooltip";
constexpr char kColorAttribute[] = "color";
constexpr char kHiddenAttribute[] = "hidden";
constexpr char kDisabledAttribute[] = "disabled";
constexpr char kTrue[] = "true";
constexpr char kFalse[] = "false";
// The colour of every label.
constexpr char kLabelColor[] = "black";

// The home tile's labels and the tray.
constexpr char kTileLabelId[] = "simple_tile_label";  // the title, followed by ":"
constexpr char kStatusLabelId[] = "simple_status";
constexpr char kSecondStatusLabelId[] = "simple_second_status";
constexpr char kTrayStateId[] = "tray_state_string";
// What follows the title in the tile's label.
constexpr char kTitleSuffix[] = ":";

// One entry of the message history per status line shown, empty ones too.
constexpr char kHistoryElement[] = "log";
constexpr char kHistoryAttribute[] = "messagehistory";

// ---- the lists ----

// An empty element before the connection-information and IPv4 lists.
constexpr char kPreferencesElement[] = "preferences";
constexpr char kUpdateRowsAttribute[] = "updaterows";
constexpr char kNumColumnsAttribute[] = "num_columns";
constexpr char kNumColumns[] = "2";
// Under the list: one group; its first column is the title, then one row per
// value with two columns, caption and value.
constexpr char kListGroupElement[] = "listgroup";
constexpr char kListRowElement[] = "listrow";
constexpr char kListRowColumnElement[] = "listrowcolumn";
constexpr char kColumnLabelAttribute[] = "label";

constexpr char kOverviewListId[] = "overview_stat_outlinelistbox";
// The connection-information and the IPv4 lists share this id; their groups differ.
constexpr char kStatisticsListId[] = "stat_outlinelistbox";

constexpr char kOverviewGroupId[] = "stat_group_kestrix";
constexpr char kConnectionInfoGroupId[] = "stat_group_connection_info";
constexpr char kIpv4GroupId[] = "stat_group_ipv4_info";

constexpr char kLastConnectedRowId[] = "stat_id_last_connected";  // overview and connection information
constexpr char kProtectionStatusRowId[] = "stat_id_protection_status";
constexpr char kClientNameRowId[] = "stat_id_client_name";
constexpr char kUserNameRowId[] = "stat_id_user_name";
constexpr char kIpv4BlockingRowId[] = "stat_id_ipV4_blocking";
constexpr char kDnsEncryptionRowId[] = "stat_id_dns_encryption";
constexpr char kLoggingRowId[] = "stat_id_logging";
constexpr char kTcpRequestsRowId[] = "stat_id_IPV4_tcp_request_count";
constexpr char kTcpResponsesRowId[] = "stat_id_IPV4_tcp_response_count";
constexpr char kUdpRequestsRowId[] = "stat_id_IPV4_udp_request_count";
constexpr char kUdpResponsesRowId[] = "stat_id_IPV4_udp_response_count";

// ---- the quit notice ----

constexpr char kExitCodeAttribute[] = "exitcode";
constexpr char kExitCode[] = "0";

// ---- "apilog": what arrived from the agent, one element per notice ----

constexpr char kStatusNotificationElement[] = "statusnotification";
constexpr char kStatisticsNotificationElement[] = "statisticsnotification";
constexpr char kCommandNotificationElement[] = "commandnotification";
constexpr char kCommandAttribute[] = "command";
// The status's fields, in the order they are written; the flags read "Enabled"
// or "Disabled".
constexpr char kAgentStatusAttribute[] = "AgentStatus";
constexpr char kV4ProtectionStatusAttribute[] = "strV4ProtectionStatus";
constexpr char kV6ProtectionStatusAttribute[] = "strV6ProtectionStatus";
constexpr char kV4IpBlockingStatusAttribute[] = "strV4IpBlockingStatus";
constexpr char kV4IpBlockingConnectionErrorAttribute[] = "bV4IpBlockingConnectionError";
constexpr char kV6IpBlockingStatusAttribute[] = "strV6IpBlockingStatus";
constexpr char kV6IpBlockingConnectionErrorAttribute[] = "bV6IpBlockingConnectionError";
constexpr char kClientNameAttribute[] = "strClientName";
constexpr char kUserNameAttribute[] = "strUserName";
constexpr char kTimeLastConnectedAttribute[] = "timeLastConnected";
constexpr char kLoggingEnabledAttribute[] = "bLoggingEnabled";
constexpr char kEnabled[] = "Enabled";
constexpr char kDisabled[] = "Disabled";
// The eight counters of a statistics update, in the order they are written.
constexpr char kTcpRequestCountV4Attribute[] = "uiTcpRequestCountV4";
constexpr char kTcpResponseCountV4Attribute[] = "uiTcpResponseCountV4";
constexpr char kUdpRequestCountV4Attribute[] = "uiUdpRequestCountV4";
constexpr char kUdpResponseCountV4Attribute[] = "uiUdpResponseCountV4";
constexpr char kTcpRequestCountV6Attribute[] = "uiTcpRequestCountV6";
constexpr char kTcpResponseCountV6Attribute[] = "uiTcpResponseCountV6";
constexpr char kUdpRequestCountV6Attribute[] = "uiUdpRequestCountV6";
constexpr char kUdpResponseCountV6Attribute[] = "uiUdpResponseCountV6";

// ---- the host's texts the module asks for, by id ----

constexpr int kMissingTextId = 33;   // a value that is missing or not yet reported
constexpr int kDisplayNameId = 495;  // the module's name: tile and overview titles
// Tile lines before the agent has reported, and when the API plug-in fails to start.
constexpr int kStartingStatusTextId = 496;
constexpr int kWaitingForAgentTextId = 497;
constexpr int kAgentNotAvailableTextId = 498;
constexpr int kNotProtectedTextId = 501;
// The other status lines of the tile.
constexpr int kProtectedStatusTextId = 499;
constexpr int kProtectedByApplianceTextId = 500;
constexpr int kProtectedByNetworkStatusTextId = 502;
constexpr int kEncryptedDnsTextId = 503;
constexpr int kFilteredDnsTextId = 504;
constexpr int kTrustedNetworkStatusTextId = 514;
constexpr int kPausedForVpnTextId = 515;
constexpr int kNoOrgInfoTextId = 517;
constexpr int kNoDotNet4TextId = 518;
constexpr int kApproveExtensionTextId = 519;
// Tray and protection texts; a protected tray text joins three with blanks.
constexpr int kProtectedTextId = 505;
constexpr int kUnprotectedTextId = 506;
constexpr int kStandardDnsTextId = 508;
constexpr int kProtectedByNetworkTextId = 511;
constexpr int kProtectedByApplianceTrayTextId = 512;
constexpr int kTraySeparatorTextId = 513;
constexpr int kTrustedNetworkTextId = 516;
// Group titles of the lists.
constexpr int kConnectionInfoTitleId = 442;
constexpr int kIpv4StatisticsTitleId = 535;
// Row captions of the overview and connection-information lists.
constexpr int kClientNameCaptionId = 521;
constexpr int kUserNameCaptionId = 522;
constexpr int kLastConnectedCaptionId = 523;
constexpr int kIpv4BlockingCaptionId = 525;
constexpr int kDnsEncryptionCaptionId = 532;
constexpr int kLoggingCaptionId = 533;
constexpr int kProtectionStatusCaptionId = 534;
// The DNS-encryption row: the encryption key that means encrypted, and the two values.
constexpr int kEncryptedKeyTextId = 507;
constexpr int kEncryptedTextId = 509;
constexpr int kNotEncryptedTextId = 510;
// Before the time of day of a last connection on the current day.
constexpr int kTodayAtTextId = 524;
// The logging row once the agent's state is known: logging on, logging off.
constexpr int kLoggingOnId = 360;
constexpr int kLoggingOffId = 80;
// The IP-blocking row: not protected, in progress, partial, protected, and what a
// connection error appends.
constexpr int kBlockingNotProtectedTextId = 528;
constexpr int kBlockingInProgressTextId = 529;
constexpr int kBlockingPartialTextId = 530;
constexpr int kBlockingProtectedTextId = 531;
constexpr int kBlockingErrorSuffixId = 527;
// Row captions of the IPv4 counters list.
constexpr int kTcpRequestsCaptionId = 537;
constexpr int kTcpResponsesCaptionId = 538;
constexpr int kUdpRequestsCaptionId = 539;
constexpr int kUdpResponsesCaptionId = 540;

}  // namespace hxnotice
