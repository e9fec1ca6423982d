// The host's --jsonl stream taken apart, and what the e2e tests share beside
// it: a scenario or feed in a file of its own, counting a fragment.
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "hxvelmor/NoticeVocabulary.h"

namespace hxe2e {

namespace pt = boost::property_tree;

// One --jsonl line taken apart; for a notice, what it shows (its "view").
struct Event {
    pt::ptree json;
    std::string event;
    pt::ptree view;
    std::string kind;  // what a notice carries: "status-log", "tile", "list:<group>", "quit", ...
};

inline std::string NoticeKind(const pt::ptree& json, const pt::ptree& view) {
    const std::string apilog = view.get<std::string>("apilog.kind", "");
    if (apilog == hxnotice::kStatusNotificationElement) return "status-log";
    if (apilog == hxnotice::kStatisticsNotificationElement) return "stats-log";
    if (apilog == hxnotice::kCommandNotificationElement) return "command-log";
    if (json.get<std::string>("type") == "quit") return "quit";
    if (view.count("status") != 0) return "tile";
    if (view.count("lists") != 0) return "list:" + view.get_child("lists").front().second.get<std::string>("id");
    return "other";
}

inline std::vector<Event> ParseStream(const std::vector<std::string>& lines) {
    std::vector<Event> events;
    for (const std::string& line : lines) {
        Event e;
        std::istringstream in(line);
        pt::read_json(in, e.json);
        e.event = e.json.get<std::string>("event");
        if (e.event == "notice") {
            e.view = e.json.get_child("view");
            e.kind = NoticeKind(e.json, e.view);
        }
        events.push_back(e);
    }
    return events;
}

// The value of one row of a list notice.
inline std::string RowValue(const pt::ptree& view, const std::string& rowId) {
    for (const auto& row : view.get_child("lists").front().second.get_child("rows")) {
        if (row.second.get<std::string>("id") == rowId) return row.second.get<std::string>("value");
    }
    return "(no row " + rowId + ")";
}

// How often the fragment stands in the text.
inline std::size_t Count(const std::string& text, const std::string& fragment) {
    std::size_t n = 0;
    for (std::size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
    return n;
}

// A scenario or feed in a file of its own, removed with it.
class TempFile {
public:
    explicit TempFile(const std::string& text)
        : m_path(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("hx-e2e-%%%%-%%%%.txt")) {
        std::ofstream(m_path.string()) << text;
    }
    ~TempFile() {
        boost::system::error_code ec;
        boost::filesystem::remove(m_path, ec);
    }
    std::string path() const { return m_path.string(); }

private:
    boost::filesystem::path m_path;
};

}  // namespace hxe2e
