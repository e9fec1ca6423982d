// What the window shows, and how one notice changes it. Plain C++ with fixed
// buffers and no run-time library, so that every compiler for Windows builds it
// the same way (MinGW, Microsoft's, clang in MSVC mode).
#pragma once

namespace gui {

const int kLine = 256;

// The tile: its title, its state (the root's "state"), two status lines, and
// the tray text.
struct Tile {
    char title[kLine];
    char state[32];
    char status[kLine];
    char secondStatus[kLine];
    char tray[kLine];
};

// One list group, as shown: its title, then "caption: value" per row.
struct Group {
    char text[2048];
};

// The three groups the module sends, in the order the window shows them.
enum GroupSlot { kOverview, kConnection, kStatistics, kGroupCount };

struct View {
    Tile tile;
    Group groups[kGroupCount];
    // The message history: every "log" line of the tile notices, oldest first,
    // older lines dropped when it is full.
    char history[8192];
    bool quit;     // the quit notice came
    int exitCode;  // its "exitcode"
};

// What a notice changed, for the window to redraw only that.
enum Changed { kNothing = 0, kTile = 1, kLists = 2, kHistory = 4, kQuit = 8 };

// Empties every field: the window before the first notice.
void Clear(View& view);

// Applies one notice (the text SendNotice got) to the view; answers Changed bits.
// Only the root's "type", "state" and "exitcode", the tile's labels, "log" and
// "traystate", and the lists' groups are read: the rest is for other hosts.
int Apply(const char* noticeXml, View& view);

// The three groups one after the other, as "\r\n" lines: the lists' panel.
void JoinGroups(const View& view, char* out, int size);

}  // namespace gui
