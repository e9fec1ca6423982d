// The live view's layout: whatever the terminal's size, no line wraps and no
// line falls off the bottom; what matters most stays.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "NoticeView.h"
#include "Screen.h"
#include "NoticeXml.h"
#include "hxvelmor/NoticeVocabulary.h"

namespace {

using namespace hxnotice;
using hxhost::Cells;
using hxhost::NoticeView;
using namespace hxtest::xml;

// Builds an update notice that carries the state on its root and always has the same title,
// status, second status, two history elements and tray text. Since only the state varies, a test
// can look for "[ Good ]" or "Tray: Protected" and know where the text came from.
std::string Tile(const std::string& state) {
    return XmlNotice(kTypeUpdate, XmlAttr(kStateAttribute, state),
                     XmlLabel(kTileLabelId, "DNS Protection:", false) +
                         XmlLabel(kStatusLabelId, "Your DNS traffic is protected", false) +
                         XmlHistory("Your DNS traffic is protected") +
                         XmlLabel(kSecondStatusLabelId, "Encrypted DNS", false) + XmlHistory("Encrypted DNS") +
                         XmlTray("Protected - Encrypted DNS"));
}

// A list group of given rows, as the module sends them: one outlinelistbox,
// its title, rows of captions and values.
std::string ListOf(const std::string& group, const std::string& title,
                   const std::vector<std::pair<std::string, std::string>>& rows) {
    // The title column goes in ahead of the rows, whose ids are numbered from zero in the order
    // given: r0, r1 and so on.
    std::string children = XmlColumn(title);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        children += XmlRow("r" + std::to_string(i), rows[i].first, rows[i].second);
    }
    // The outer list box has the id "x" in every list, so the group id on the inner element is
    // what tells one list from another.
    return XmlNotice(kTypeUpdate, "",
                     XmlElement(kOutlineListBoxElement, XmlAttr(kIdAttribute, "x"),
                                XmlElement(kListGroupElement, XmlAttr(kIdAttribute, group), children)));
}

// Makes a list whose rows can be recognised by number: row i has the caption "tag i" and the value
// 1000 + i. With the tag "Protection status" and 7 rows, the last row reads "Protection status 6"
// with the value 1006, which is the text FitsEveryTerminalSize searches for.
std::string List(const std::string& group, const std::string& tag, const std::string& title, int rows) {
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 0; i < rows; ++i) values.emplace_back(tag + " " + std::to_string(i), std::to_string(1000 + i));
    return ListOf(group, title, values);
}

// A view as the demo has it: the tile, the three lists, a full history, a feed entry.
NoticeView FullView() {
    NoticeView view;
    // The same tile is applied three times for its history: each notice brings two history
    // elements, so six are sent in all.
    view.Apply(Tile("Good"));
    view.Apply(Tile("Good"));
    view.Apply(Tile("Good"));
    view.Apply(List(kOverviewGroupId, "Last connected", "DNS Protection (Protected - Encrypted DNS)", 1));
    // The row counts here are tied to FitsEveryTerminalSize, which looks for the last rows by
    // number: 6 for this list of 7, and 3 for the next one of 4. Change a count and those searches
    // must change too.
    view.Apply(List(kConnectionInfoGroupId, "Protection status", "Connection information", 7));
    view.Apply(List(kIpv4GroupId, "UDP requests", "IPv4 DNS statistics", 4));
    view.Apply(XmlNotice(kTypeApilog, "",
                         XmlElement(kCommandNotificationElement, XmlAttr(kCommandAttribute, "NotifyExitForUpdate"))));
    return view;
}

// Drops each escape sequence from its ESC byte through the closing 'm', so that only visible text
// is measured and searched. "\x1b[32mGood\x1b[0m" becomes "Good". The inner loop stops on the 'm'
// and the outer loop's increment steps over it; a sequence without an 'm' swallows the rest of the
// line.
std::string WithoutColour(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\x1b') {
            out += line[i];
            continue;
        }
        while (i < line.size() && line[i] != 'm') ++i;
    }
    return out;
}

// Every line gets a closing newline, the last one too, so a search can tie its text to the end of
// a line.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += WithoutColour(line) + "\n";
    return text;
}

TEST(Screen, FitsEveryTerminalSize) {
    const NoticeView view = FullView();
    hxhost::ScreenHeader header;
    header.displayName = "DNS Protection";
    header.module = "libhxvelmor.so";
    header.notices = 42;
    header.caption =
        "An update is coming: the host is asked to quit, and this caption is long enough to wrap "
        "onto a second line at eighty columns.";
    header.last = "[  30.125s] notice \"quit\" on thread 4242: quit, exit code 0";
    const struct {
        int columns, rows;
        bool allLists;  // every row of every list shown
    } sizes[] = {{80, 24, true}, {120, 40, true}, {80, 18, false}, {60, 20, false}, {40, 12, false}, {20, 3, false}};
    for (const auto& size : sizes) {
        // Colour is on here, so the lines hold escape bytes that take no room on the terminal;
        // they are stripped before the width is measured.
        const std::vector<std::string> lines = hxhost::LayoutScreen(view, header, size.columns, size.rows, true);
        const std::string text = Joined(lines);
        EXPECT_LE(lines.size(), static_cast<std::size_t>(size.rows)) << size.columns << "x" << size.rows << "\n"
                                                                     << text;
        for (const std::string& line : lines) {
            // Strictly less, so the last column stays free: at 80 columns the widest line accepted
            // has 79 cells.
            EXPECT_LT(Cells(WithoutColour(line)), static_cast<std::size_t>(size.columns))
                << size.columns << "x" << size.rows << ": " << line;
        }
        // The top always shows; the tile's state badge on its line.
        EXPECT_EQ(lines.front().rfind(" hxhost: ", 0), 0u) << text;
        // The 20x3 size is left out: with three rows, only the limits and the top line are
        // required.
        if (size.rows >= 12) {
            EXPECT_NE(text.find("[ Good ]"), std::string::npos) << size.columns << "x" << size.rows << "\n" << text;
            EXPECT_NE(text.find("Tray: Protected"), std::string::npos) << text;
            // At 40 columns the feed entry may be clipped, so only its label is required there;
            // from 60 columns up the whole entry must be readable.
            EXPECT_NE(text.find(size.columns >= 60 ? "Agent feed: command: NotifyExitForUpdate" : "Agent feed: "),
                      std::string::npos)
                << text;
        }
        // The last rows of the two longer lists stand for all the rows. Rows count from zero, so 7
        // rows end at 6 with 1006, and 4 rows end at 3 with 1003.
        const bool everyRow = text.find("Protection status 6 . 1006") != std::string::npos &&
                              text.find("UDP requests 3 . 1003") != std::string::npos;
        if (size.allLists) {
            EXPECT_TRUE(everyRow) << size.columns << "x" << size.rows << "\n" << text;
            EXPECT_EQ(text.find("more lines"), std::string::npos) << text;
        } else if (size.rows >= 12) {
            EXPECT_FALSE(everyRow) << text;
            EXPECT_NE(text.find("more lines"), std::string::npos) << "what is cut is counted\n" << text;
        }
    }
}

// However many rows the terminal has, the history uses the rows the lists
// leave, and what it cannot show is counted, never silently dropped.
TEST(Screen, HistoryFillsFreeRowsAndCountsTheRest) {
    const int kEntries = 20;
    NoticeView view;
    view.Apply(List(kOverviewGroupId, "Last connected", "DNS Protection (Protected - Encrypted DNS)", 1));
    view.Apply(List(kConnectionInfoGroupId, "Protection status", "Connection information", 7));
    view.Apply(List(kIpv4GroupId, "UDP requests", "IPv4 DNS statistics", 4));
    for (int i = 0; i < kEntries; ++i) {
        view.Apply(XmlNotice(kTypeUpdate, "", XmlHistory("entry " + std::to_string(i))));
    }
    const std::size_t total = view.HistoryCount();
    // Makes sure the view itself kept all 20 entries; the sums below take whatever is absent from
    // the screen as cut by the layout.
    ASSERT_EQ(total, static_cast<std::size_t>(kEntries));
    hxhost::ScreenHeader header;
    header.last = "a notice";
    const struct {
        int columns, rows;
    } sizes[] = {{80, 24}, {100, 30}, {120, 40}, {60, 20}, {80, 18}, {40, 12}, {100, 60}};
    for (const auto& size : sizes) {
        const std::vector<std::string> lines = hxhost::LayoutScreen(view, header, size.columns, size.rows, false);
        const std::string text = Joined(lines);
        const std::string where = std::to_string(size.columns) + "x" + std::to_string(size.rows) + "\n" + text;
        // The entries shown are the latest ones, without a gap.
        int shown = 0;
        // Counts back from the newest entry and stops at the first one absent. If 15 to 19 are on
        // the screen and 14 is not, shown is 5. The newline in the search keeps "entry 1" from
        // matching "entry 19".
        for (int i = kEntries - 1; i >= 0 && text.find("entry " + std::to_string(i) + "\n") != std::string::npos; --i) {
            ++shown;
        }
        // Everything older than the unbroken run must be absent, so an entry shown beyond a gap
        // fails here.
        for (int i = 0; i < kEntries - shown; ++i) {
            EXPECT_EQ(text.find("entry " + std::to_string(i) + "\n"), std::string::npos) << i << " " << where;
        }
        const std::size_t rest = total - static_cast<std::size_t>(shown);
        if (shown == 0) {
            EXPECT_NE(text.find(" History: " + std::to_string(total) + " entries not shown"), std::string::npos)
                << where;
        } else if (rest > 0) {
            // With 5 of 20 shown, the line must say 15. The search stops at "entr" so that it
            // matches both "entry" and "entries".
            EXPECT_NE(text.find(" History: " + std::to_string(rest) + " earlier entr"), std::string::npos) << where;
        } else {
            EXPECT_EQ(text.find(" not shown"), std::string::npos) << where;
        }
        if (text.find(" not shown") != std::string::npos || shown == 0) {
            // History may be cut only when the screen is full, so the line count must equal the
            // terminal's rows, not merely stay within them.
            EXPECT_EQ(lines.size(), static_cast<std::size_t>(size.rows)) << "no row stays empty while history is cut\n"
                                                                         << where;
        }
    }
}

// At 80x24 the lists stand in two columns; a caption is clipped before a value.
TEST(Screen, ValuesKeepTheirRoomBeforeCaptions) {
    NoticeView view;
    view.Apply(Tile("Attention"));
    view.Apply(ListOf(kConnectionInfoGroupId, "Connection information",
                      {{"Protection status", "Partially protected"},
                       {"IPv4 blocking", "Partially protected"},
                       {"DNS encryption", "Not encrypted"},
                       {"Client name", "WS-0042"}}));
    view.Apply(
        ListOf(kIpv4GroupId, "IPv4 DNS statistics",
               {{"TCP requests", "6"}, {"TCP responses", "6"}, {"UDP requests", "131"}, {"UDP responses", "128"}}));
    hxhost::ScreenHeader header;
    for (const int columns : {80, 100}) {
        const std::string text = Joined(hxhost::LayoutScreen(view, header, columns, 24, false));
        // The search takes in the dot before the value and the whole value, but no caption, so a
        // caption may lose letters while the value may not. The dot also keeps other text on the
        // screen from matching.
        EXPECT_NE(text.find(". Partially protected"), std::string::npos) << columns << "\n" << text;
        EXPECT_NE(text.find(". Not encrypted"), std::string::npos) << columns << "\n" << text;
    }
}

TEST(Screen, TheStateBadgeIsTheOnlyColour) {
    hxhost::ScreenHeader header;
    for (const char* state : {"Good", "Trusted", "Error", "Attention", "Transition"}) {
        NoticeView view;
        view.Apply(Tile(state));
        const std::vector<std::string> coloured = hxhost::LayoutScreen(view, header, 80, 24, true);
        const std::vector<std::string> plain = hxhost::LayoutScreen(view, header, 80, 24, false);
        std::size_t colouredLines = 0;
        // Counts lines with an escape byte, not the sequences themselves, since one badge may need
        // one sequence to start its colour and another to end it.
        for (const std::string& line : coloured) colouredLines += line.find('\x1b') != std::string::npos ? 1 : 0;
        EXPECT_EQ(colouredLines, 1u) << state;
        EXPECT_EQ(Joined(plain).find('\x1b'), std::string::npos) << state;
        // Joined strips the colour, so this compares the visible text in full, spacing and line
        // breaks included.
        EXPECT_EQ(Joined(coloured), Joined(plain)) << state << ": the same text either way";
        EXPECT_NE(Joined(plain).find(std::string("[ ") + state + " ]"), std::string::npos) << state;
    }
}

TEST(Screen, ClipCountsCodePoints) {
    // Text that fits exactly is returned whole, without an ellipsis.
    EXPECT_EQ(hxhost::Clip("short", 5), "short");
    // The ellipsis is three bytes but counts as one cell, so a limit of 4 leaves room for three
    // letters.
    EXPECT_EQ(hxhost::Clip("longer", 4), "lon\xE2\x80\xA6");
    // Seven bytes but five characters, as two of them take two bytes each. The literal is split
    // because 'e' is a hex digit and would otherwise be read as part of the \x9F escape.
    EXPECT_EQ(Cells("Gr\xC3\xBC\xC3\x9F"
                    "e"),
              5u);
    EXPECT_EQ(hxhost::Clip("Gr\xC3\xBC\xC3\x9F"
                           "e!",
                           5),
              "Gr\xC3\xBC\xC3\x9F\xE2\x80\xA6")
        << "never cut inside a character";
}

}  // namespace
