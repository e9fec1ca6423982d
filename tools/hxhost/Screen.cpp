#include "Screen.h"

#include <algorithm>

#include "hxvelmor/NoticeVocabulary.h"

namespace hxhost {
namespace {

const char* const kEllipsis = "\xE2\x80\xA6";

std::string Pad(const std::string& text, std::size_t width) {
    std::string out = Clip(text, width);
    out.append(width - std::min(width, Cells(out)), ' ');
    return out;
}

// The badge's colours: background by how the state reads to the user.
const char* BadgeColour(const std::string& state) {
    if (state == hxnotice::kStateGood) return "\x1b[1;30;42m";
    if (state == hxnotice::kStateTrusted) return "\x1b[1;30;46m";
    if (state == hxnotice::kStateError) return "\x1b[1;37;41m";
    if (state == hxnotice::kStateAttention || state == hxnotice::kStateNonCompliant) return "\x1b[1;30;43m";
    return "\x1b[1;30;47m";  // Transition, Neutral and anything new
}

// Words of `text` in lines of at most `width` cells; a word longer than a line is clipped.
std::vector<std::string> Wrap(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        if (!line.empty() && Cells(line) + 1 + Cells(word) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + Clip(word, width);
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// One group as lines of exactly `width` cells: its title, then "caption .. value".
std::vector<std::string> GroupLines(const ListGroup& group, std::size_t width) {
    std::vector<std::string> lines{Pad(" " + group.title, width)};
    std::size_t captionWidth = 0, valueWidth = 0;
    for (const ListRow& row : group.rows) {
        captionWidth = std::max(captionWidth, Cells(row.caption));
        valueWidth = std::max(valueWidth, Cells(row.value));
    }
    // The captions as wide as they need, as long as the values keep the room they
    // need: a caption is clipped before a value, down to a third of the room.
    const std::size_t room = width > 6 ? width - 5 : 1;
    captionWidth = std::min(captionWidth + 1, std::max(room / 3, room - std::min(valueWidth, room)));
    for (const ListRow& row : group.rows) {
        std::string caption = Clip(row.caption, captionWidth) + " ";
        while (Cells(caption) < captionWidth + 1) caption += '.';
        lines.push_back(Pad("  " + caption + " " + row.value, width));
    }
    return lines;
}

// A column of groups cut to `rows` lines; what did not fit is counted in its last line.
std::vector<std::string> Column(const std::vector<const ListGroup*>& groups, std::size_t width, std::size_t rows) {
    std::vector<std::string> lines;
    for (const ListGroup* group : groups) {
        for (std::string& line : GroupLines(*group, width)) lines.push_back(std::move(line));
    }
    if (lines.size() > rows && rows > 0) {
        const std::size_t hidden = lines.size() - rows + 1;
        lines.resize(rows - 1);
        lines.push_back(Pad("   " + std::string(kEllipsis) + " " + std::to_string(hidden) + " more lines", width));
    } else if (rows == 0) {
        lines.clear();
    }
    return lines;
}

// How wide a column's content would like to be.
std::size_t NaturalWidth(const std::vector<const ListGroup*>& groups) {
    std::size_t width = 0;
    for (const ListGroup* group : groups) {
        std::size_t captionWidth = 0, valueWidth = 0;
        for (const ListRow& row : group->rows) {
            captionWidth = std::max(captionWidth, Cells(row.caption));
            valueWidth = std::max(valueWidth, Cells(row.value));
        }
        // As GroupLines writes a row: indent, caption with its dots, blank, value.
        width = std::max(width, 2 + (captionWidth + 1) + 2 + valueWidth);
    }
    return width;
}

// The lists: two columns side by side where the width allows (groups go to the
// shorter column), else one below the other.
std::vector<std::string> ListLines(const std::vector<ListGroup>& groups, std::size_t width, std::size_t rows) {
    if (groups.empty()) return {Pad(" (no lists yet)", width)};
    if (width < 60 || groups.size() < 2) {
        std::vector<const ListGroup*> all;
        for (const ListGroup& group : groups) all.push_back(&group);
        return Column(all, width, rows);
    }
    std::vector<const ListGroup*> left, right;
    std::size_t leftRows = 0, rightRows = 0;
    for (const ListGroup& group : groups) {
        const std::size_t size = 1 + group.rows.size();
        if (leftRows <= rightRows) {
            left.push_back(&group);
            leftRows += size;
        } else {
            right.push_back(&group);
            rightRows += size;
        }
    }
    const std::size_t gap = 1;  // rows and titles begin with blanks of their own
    std::size_t leftWidth = NaturalWidth(left), rightWidth = NaturalWidth(right);
    const std::size_t room = width - gap;
    if (leftWidth + rightWidth > room) {
        // Each column up to half the room; what one leaves goes to the other.
        const std::size_t half = room / 2;
        leftWidth = rightWidth > room - half ? std::min(leftWidth, half) : room - rightWidth;
    } else {
        leftWidth += (room - leftWidth - rightWidth) / 2;
    }
    rightWidth = room - leftWidth;
    const std::vector<std::string> a = Column(left, leftWidth, rows), b = Column(right, rightWidth, rows);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        lines.push_back((i < a.size() ? a[i] : std::string(leftWidth, ' ')) + std::string(gap, ' ') +
                        (i < b.size() ? b[i] : std::string(rightWidth, ' ')));
    }
    return lines;
}

}  // namespace

std::size_t Cells(const std::string& text) {
    std::size_t cells = 0;
    for (unsigned char c : text) cells += (c & 0xC0) != 0x80 ? 1 : 0;
    return cells;
}

std::string Clip(const std::string& text, std::size_t width) {
    if (Cells(text) <= width) return text;
    if (width == 0) return std::string();
    std::string out;
    std::size_t cells = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80 && ++cells == width) break;
        out += text[i];
    }
    return out + kEllipsis;
}

std::vector<std::string> LayoutScreen(const NoticeView& view, const ScreenHeader& header, int columns, int rows,
                                      bool colour) {
    const std::size_t width = static_cast<std::size_t>(std::max(columns, 20) - 1);
    const std::size_t height = static_cast<std::size_t>(std::max(rows, 1));
    const std::string rule(width, '-');

    std::vector<std::string> top;
    const std::string name = header.displayName.empty() ? "(no display name)" : header.displayName;
    top.push_back(Clip(" hxhost: " + name + " | " + header.module + " | notices " + std::to_string(header.notices) +
                           " (" + std::to_string(header.noticesOffHost) + " off the host thread)",
                       width));
    if (!header.caption.empty()) {
        std::vector<std::string> caption = Wrap(header.caption, width - 4);
        const std::size_t shown = height >= 24 ? 2 : 1;
        if (caption.size() > shown) {
            caption.resize(shown);
            caption.back() += " " + std::string(kEllipsis);
        }
        for (std::size_t i = 0; i < caption.size(); ++i) top.push_back((i == 0 ? " > " : "   ") + caption[i]);
    }
    top.push_back(std::string(width, '='));

    // The tile: its title with the state badge at the right end.
    const std::string title = view.Title().value.empty() ? std::string("(no tile yet)") : view.Title().value;
    const std::string badge = view.State().empty() ? std::string() : " " + view.State() + " ";
    const std::size_t badgeCells = Cells(badge) + 2;
    std::string tileLine = Pad(" " + title, width - std::min(width, badgeCells));
    if (!badge.empty()) {
        tileLine += colour ? "[" + std::string(BadgeColour(view.State())) + badge + "\x1b[0m]" : "[" + badge + "]";
    }
    top.push_back(tileLine);
    if (!view.Status().hidden) top.push_back(Clip("     " + view.Status().value, width));
    if (!view.SecondStatus().hidden) top.push_back(Clip("     " + view.SecondStatus().value, width));
    top.push_back(Clip(" Tray: " + view.Tray(), width));
    top.push_back(rule);

    std::vector<std::string> bottom;
    bottom.push_back(rule);
    bottom.push_back(
        Clip(" Agent feed: " + (view.LastApiLog().empty() ? std::string("(nothing yet)") : view.LastApiLog()), width));
    if (view.QuitRequested()) {
        bottom.push_back(Clip(" The module asked the host to quit (exit code " + view.ExitCode() + ").", width));
    }
    if (!header.last.empty()) bottom.push_back(Clip(" Last: " + header.last, width));

    // The middle: the lists first, then as much of the history as is left. When
    // the lists would take every row, one is kept to count the history.
    const std::size_t fixed = top.size() + bottom.size();
    const std::size_t middle = height > fixed ? height - fixed : 0;
    const auto& history = view.History();
    const std::size_t total = view.HistoryCount();
    std::vector<std::string> lists = ListLines(view.Groups(), width, middle);
    if (total > 0 && middle >= 2 && lists.size() >= middle) lists = ListLines(view.Groups(), width, middle - 1);
    std::vector<std::string> lines = top;
    for (const std::string& line : lists) lines.push_back(line);
    const std::size_t left = middle - std::min(middle, lists.size());
    auto count = [&](std::size_t hidden, bool earlier) {
        return Clip(" History: " + std::to_string(hidden) + (earlier ? " earlier" : "") +
                        (hidden == 1 ? " entry" : " entries") + " not shown",
                    width);
    };
    if (left == 1 && total > 0) {
        lines.push_back(count(total, false));
    } else if (left >= 2) {
        lines.push_back(rule);
        // Room for every entry, or for the latest and a line that counts the rest.
        std::size_t shown = std::min(history.size(), left - 1);
        if (shown < total) shown = std::min(history.size(), left - 2);
        if (history.empty()) lines.push_back(" History: (empty)");
        if (shown < total) lines.push_back(count(total - shown, shown > 0));
        for (std::size_t i = history.size() - shown; i < history.size(); ++i) {
            lines.push_back(
                Clip((i == history.size() - shown && shown == total ? " History: " : "          ") + history[i],
                     width));
        }
    }
    for (const std::string& line : bottom) lines.push_back(line);
    if (lines.size() > height) lines.resize(height);  // a tiny terminal: the top matters most
    return lines;
}

}  // namespace hxhost
