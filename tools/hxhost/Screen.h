// The live view laid out for a terminal of a given size: it never writes more
// lines than the terminal has nor a line that would wrap, summarising the
// lists and the history when space is short.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "NoticeView.h"

namespace hxhost {

struct ScreenHeader {
    std::string displayName;
    std::string module;  // the module's file name
    std::size_t notices = 0;
    std::size_t noticesOffHost = 0;
    std::string caption;  // what the demo is showing now, or empty
    std::string last;     // the last event, described
};

// At most `rows` lines, each narrower than `columns` cells (the last column
// stays free, so that no terminal wraps or scrolls). With `colour` the state
// badge carries colour codes; the lines hold no other terminal codes.
std::vector<std::string> LayoutScreen(const NoticeView& view, const ScreenHeader& header, int columns, int rows,
                                      bool colour);

// Cells a UTF-8 text takes (one per code point), and the text cut to `width`
// cells with a final "…" when it was longer.
std::size_t Cells(const std::string& text);
std::string Clip(const std::string& text, std::size_t width);

}  // namespace hxhost
