#include "Notice.h"

namespace gui {
namespace {

int Length(const char* text) {
    int n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

bool StartsWith(const char* text, const char* prefix) {
    while (*prefix != '\0') {
        if (*text++ != *prefix++) return false;
    }
    return true;
}

// The first `needle` in [from, end), or null.
const char* Find(const char* from, const char* end, const char* needle) {
    for (const char* p = from; p < end && *p != '\0'; ++p) {
        if (StartsWith(p, needle)) return p;
    }
    return nullptr;
}

const char* End(const char* text) { return text + Length(text); }

// Appends `text` (n bytes) to the string in out[size]; cuts what does not fit.
void Append(char* out, int size, const char* text, int n) {
    int used = Length(out);
    for (int i = 0; i < n && used + 1 < size; ++i) out[used++] = text[i];
    out[used] = '\0';
}
void Append(char* out, int size, const char* text) { Append(out, size, text, Length(text)); }

// The value of attribute `name` of the element that starts at `element`
// (its '<'), with the five XML entities the module writes turned back into
// characters. False when the element has no such attribute.
bool Attribute(const char* element, const char* name, char* out, int size) {
    out[0] = '\0';
    const char* close = Find(element, End(element), ">");
    if (close == nullptr) return false;
    char pattern[64] = " ";
    Append(pattern, sizeof pattern, name);
    Append(pattern, sizeof pattern, "=\"");
    const char* at = Find(element, close, pattern);
    if (at == nullptr) return false;
    static const struct {
        const char* entity;
        char character;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    int used = 0;
    for (const char* p = at + Length(pattern); *p != '"' && *p != '\0' && used + 1 < size;) {
        char c = *p;
        int step = 1;
        for (const auto& e : kEntities) {
            if (StartsWith(p, e.entity)) {
                c = e.character;
                step = Length(e.entity);
            }
        }
        out[used++] = c;
        p += step;
    }
    out[used] = '\0';
    return true;
}

bool Equal(const char* a, const char* b) { return Length(a) == Length(b) && StartsWith(a, b); }

// A label's shown text: its "value", or nothing when it is hidden.
void LabelValue(const char* notice, const char* id, char* out, int size) {
    char pattern[96] = "<label id=\"";
    Append(pattern, sizeof pattern, id);
    Append(pattern, sizeof pattern, "\"");
    out[0] = '\0';
    const char* label = Find(notice, End(notice), pattern);
    if (label == nullptr) return;
    char hidden[8];
    if (Attribute(label, "hidden", hidden, sizeof hidden) && Equal(hidden, "true")) return;
    Attribute(label, "value", out, size);
}

// The module marks a title with a trailing ':'; the window has its own layout.
void DropColon(char* text) {
    const int n = Length(text);
    if (n > 0 && text[n - 1] == ':') text[n - 1] = '\0';
}

void ApplyTile(const char* notice, View& view) {
    Tile& tile = view.tile;
    LabelValue(notice, "simple_tile_label", tile.title, sizeof tile.title);
    DropColon(tile.title);
    LabelValue(notice, "simple_status", tile.status, sizeof tile.status);
    LabelValue(notice, "simple_second_status", tile.secondStatus, sizeof tile.secondStatus);
    const char* tray = Find(notice, End(notice), "<traystate ");
    if (tray != nullptr) Attribute(tray, "value", tile.tray, sizeof tile.tray);
}

// Appends the notice's "log" lines; the oldest lines go when the history is full.
bool ApplyHistory(const char* notice, View& view) {
    bool any = false;
    char line[kLine];
    for (const char* log = Find(notice, End(notice), "<log "); log != nullptr;
         log = Find(log + 1, End(log), "<log ")) {
        if (!Attribute(log, "messagehistory", line, sizeof line) || line[0] == '\0') continue;
        char* history = view.history;
        while (Length(history) + Length(line) + 3 > static_cast<int>(sizeof view.history)) {
            const char* next = Find(history, End(history), "\r\n");
            if (next == nullptr) {
                history[0] = '\0';
                break;
            }
            next += 2;
            int i = 0;
            while ((history[i] = next[i]) != '\0') ++i;
        }
        Append(history, sizeof view.history, line);
        Append(history, sizeof view.history, "\r\n");
        any = true;
    }
    return any;
}

// A list notice replaces the group of the same id: its title first, then one
// "caption: value" line per row.
bool ApplyList(const char* notice, View& view) {
    const char* group = Find(notice, End(notice), "<listgroup ");
    if (group == nullptr) return false;
    char id[64];
    Attribute(group, "id", id, sizeof id);
    static const char* const kIds[kGroupCount] = {"stat_group_kestrix", "stat_group_connection_info",
                                                  "stat_group_ipv4_info"};
    int slot = -1;
    for (int i = 0; i < kGroupCount; ++i) {
        if (Equal(id, kIds[i])) slot = i;
    }
    if (slot < 0) return false;
    const char* groupEnd = Find(group, End(group), "</listgroup>");
    if (groupEnd == nullptr) groupEnd = End(group);
    char* text = view.groups[slot].text;
    const int size = sizeof view.groups[slot].text;
    text[0] = '\0';
    char label[kLine];
    const char* column = Find(group, groupEnd, "<listrowcolumn ");
    if (column != nullptr && Attribute(column, "label", label, sizeof label)) {
        Append(text, size, label);
        Append(text, size, "\r\n");
    }
    for (const char* row = Find(group, groupEnd, "<listrow "); row != nullptr;
         row = Find(row + 1, groupEnd, "<listrow ")) {
        const char* rowEnd = Find(row, groupEnd, "</listrow>");
        if (rowEnd == nullptr) break;
        Append(text, size, "    ");
        int n = 0;
        for (const char* c = Find(row, rowEnd, "<listrowcolumn "); c != nullptr;
             c = Find(c + 1, rowEnd, "<listrowcolumn ")) {
            Attribute(c, "label", label, sizeof label);
            if (n++ > 0) Append(text, size, ": ");
            Append(text, size, label);
        }
        Append(text, size, "\r\n");
    }
    return true;
}

}  // namespace

void Clear(View& view) {
    char* bytes = reinterpret_cast<char*>(&view);
    for (unsigned i = 0; i < sizeof view; ++i) bytes[i] = 0;
}

int Apply(const char* noticeXml, View& view) {
    const char* root = Find(noticeXml, End(noticeXml), "<hxguiNotice ");
    if (root == nullptr) return kNothing;
    char type[16];
    Attribute(root, "type", type, sizeof type);
    if (Equal(type, "quit")) {
        char code[16];
        Attribute(root, "exitcode", code, sizeof code);
        int value = 0;
        for (const char* p = code; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
        view.quit = true;
        view.exitCode = value;
        return kQuit;
    }
    if (!Equal(type, "setup") && !Equal(type, "update")) return kNothing;  // "apilog": for a log viewer
    int changed = kNothing;
    // Only a tile notice carries a "state".
    if (Attribute(root, "state", view.tile.state, sizeof view.tile.state)) {
        ApplyTile(noticeXml, view);
        changed |= kTile;
        if (ApplyHistory(noticeXml, view)) changed |= kHistory;
    }
    if (ApplyList(noticeXml, view)) changed |= kLists;
    return changed;
}

void JoinGroups(const View& view, char* out, int size) {
    out[0] = '\0';
    for (const Group& group : view.groups) {
        if (group.text[0] == '\0') continue;
        if (out[0] != '\0') Append(out, size, "\r\n");
        Append(out, size, group.text);
    }
}

}  // namespace gui
