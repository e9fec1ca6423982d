/*
 * Reads a notice as plain text, without an XML parser or heap memory, and copies what the window
 * shows into the fixed buffers of a View. Apply picks the path by the root's type, then hands the
 * whole notice to the tile, history and list steps, which locate elements with Find and Tag and
 * decode values with Attribute. The View carries over from one notice to the next, so it must
 * start zeroed: appending looks for the terminating zero already in a buffer. Text that does not
 * fit is cut.
 */
#include "Notice.h"

#include <hxvelmor/NoticeVocabulary.h>

namespace gui {
namespace {

namespace nv = hxnotice;

int Length(const char* text) {
    int n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

bool StartsWith(const char* text, const char* prefix) {
    // A text shorter than the prefix fails at its own terminating zero, so nothing beyond it is
    // read.
    while (*prefix != '\0') {
        if (*text++ != *prefix++) return false;
    }
    return true;
}

// The first `needle` in [from, end), or null.
const char* Find(const char* from, const char* end, const char* needle) {
    // The limit applies to where a match starts; its tail may reach past `end`.
    for (const char* p = from; p < end && *p != '\0'; ++p) {
        if (StartsWith(p, needle)) return p;
    }
    return nullptr;
}

const char* End(const char* text) { return text + Length(text); }

// Appends `text` (n bytes) to the string in out[size]; cuts what does not fit.
void Append(char* out, int size, const char* text, int n) {
    // `out` must already hold a terminated string. One byte stays reserved for the zero: with size
    // 8 and 5 characters used, two more are taken.
    int used = Length(out);
    for (int i = 0; i < n && used + 1 < size; ++i) out[used++] = text[i];
    out[used] = '\0';
}
void Append(char* out, int size, const char* text) { Append(out, size, text, Length(text)); }

// "<element " and "</element>": what Find looks for, built from the module's names.
struct Tag {
    // The trailing space makes the name match whole: "<row " is not found in "<rows ". It also
    // means that an opening tag without attributes is not found.
    explicit Tag(const char* element, bool closing = false) {
        Append(text, sizeof text, closing ? "</" : "<");
        Append(text, sizeof text, element);
        Append(text, sizeof text, closing ? ">" : " ");
    }
    char text[48] = "";
};

// The value of attribute `name` of the element that starts at `element`
// (its '<'), with the five XML entities the module writes turned back into
// characters. False when the element has no such attribute.
bool Attribute(const char* element, const char* name, char* out, int size) {
    // Emptied before any test, because some callers ignore the answer and read `out` anyway.
    out[0] = '\0';
    // Keeps the search inside this element's own start tag, so an attribute of a child is not
    // taken for its own. This relies on values carrying '>' as an entity.
    const char* close = Find(element, End(element), ">");
    if (close == nullptr) return false;
    // The leading space stops a name from matching the end of a longer one, as "id" would in
    // "grid".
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
    // Each entity is decoded once and stepped over whole: "&amp;lt;" yields '&', then the plain
    // characters "lt;", and so ends as "&lt;", not '<'.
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
    // The id is part of the searched text, so a label is found only when its id is the first
    // attribute.
    char pattern[96] = "";
    Append(pattern, sizeof pattern, Tag(nv::kLabelElement).text);
    Append(pattern, sizeof pattern, nv::kIdAttribute);
    Append(pattern, sizeof pattern, "=\"");
    Append(pattern, sizeof pattern, id);
    Append(pattern, sizeof pattern, "\"");
    // A label that is missing or hidden therefore clears the text an earlier notice left.
    out[0] = '\0';
    const char* label = Find(notice, End(notice), pattern);
    if (label == nullptr) return;
    char hidden[8];
    if (Attribute(label, nv::kHiddenAttribute, hidden, sizeof hidden) && Equal(hidden, nv::kTrue)) return;
    Attribute(label, nv::kValueAttribute, out, size);
}

// The module marks a title with a suffix (":"); the window has its own layout.
void DropSuffix(char* text) {
    const int length = Length(text), suffix = Length(nv::kTitleSuffix);
    if (length >= suffix && Equal(text + length - suffix, nv::kTitleSuffix)) text[length - suffix] = '\0';
}

// Labels missing from the notice become empty, while the tray text stays as it was when the notice
// has no tray element.
void ApplyTile(const char* notice, View& view) {
    Tile& tile = view.tile;
    LabelValue(notice, nv::kTileLabelId, tile.title, sizeof tile.title);
    DropSuffix(tile.title);
    LabelValue(notice, nv::kStatusLabelId, tile.status, sizeof tile.status);
    LabelValue(notice, nv::kSecondStatusLabelId, tile.secondStatus, sizeof tile.secondStatus);
    const char* tray = Find(notice, End(notice), Tag(nv::kTrayStateElement).text);
    if (tray != nullptr) Attribute(tray, nv::kValueAttribute, tile.tray, sizeof tile.tray);
}

// Appends the notice's history lines; the oldest lines go when the history is full.
bool ApplyHistory(const char* notice, View& view) {
    bool any = false;
    char line[kLine];
    const Tag tag(nv::kHistoryElement);
    for (const char* log = Find(notice, End(notice), tag.text); log != nullptr;
         log = Find(log + 1, End(log), tag.text)) {
        // A log element without text adds no line and does not count as a change.
        if (!Attribute(log, nv::kHistoryAttribute, line, sizeof line) || line[0] == '\0') continue;
        char* history = view.history;
        // The 3 covers "\r\n" and the terminating zero: with 8100 characters held and a line of
        // 100, 8203 exceeds 8192 and the oldest line goes. A line always fits once the history is
        // empty.
        while (Length(history) + Length(line) + 3 > static_cast<int>(sizeof view.history)) {
            const char* next = Find(history, End(history), "\r\n");
            if (next == nullptr) {
                history[0] = '\0';
                break;
            }
            next += 2;
            // Moves the rest, zero included, to the front; copying forwards works because the
            // target lies before the source.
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
    // Only the first group in a notice is read, and one with an unknown id changes nothing.
    const char* group = Find(notice, End(notice), Tag(nv::kListGroupElement).text);
    if (group == nullptr) return false;
    char id[64];
    Attribute(group, nv::kIdAttribute, id, sizeof id);
    static const char* const kIds[kGroupCount] = {nv::kOverviewGroupId, nv::kConnectionInfoGroupId, nv::kIpv4GroupId};
    int slot = -1;
    for (int i = 0; i < kGroupCount; ++i) {
        if (Equal(id, kIds[i])) slot = i;
    }
    if (slot < 0) return false;
    const char* groupEnd = Find(group, End(group), Tag(nv::kListGroupElement, true).text);
    if (groupEnd == nullptr) groupEnd = End(group);
    char* text = view.groups[slot].text;
    const int size = sizeof view.groups[slot].text;
    text[0] = '\0';
    char label[kLine];
    const Tag columnTag(nv::kListRowColumnElement), rowTag(nv::kListRowElement), rowEndTag(nv::kListRowElement, true);
    // Whichever column comes first in the group supplies the title.
    const char* column = Find(group, groupEnd, columnTag.text);
    if (column != nullptr && Attribute(column, nv::kColumnLabelAttribute, label, sizeof label)) {
        Append(text, size, label);
        Append(text, size, "\r\n");
    }
    for (const char* row = Find(group, groupEnd, rowTag.text); row != nullptr;
         row = Find(row + 1, groupEnd, rowTag.text)) {
        const char* rowEnd = Find(row, groupEnd, rowEndTag.text);
        if (rowEnd == nullptr) break;
        Append(text, size, "    ");
        int n = 0;
        // Bounded by the row's end, so the next row's columns stay out. Labels "A" and "B" become
        // "    A: B".
        for (const char* c = Find(row, rowEnd, columnTag.text); c != nullptr; c = Find(c + 1, rowEnd, columnTag.text)) {
            Attribute(c, nv::kColumnLabelAttribute, label, sizeof label);
            if (n++ > 0) Append(text, size, ": ");
            Append(text, size, label);
        }
        Append(text, size, "\r\n");
    }
    return true;
}

}  // namespace

void Clear(View& view) {
    // All-zero bytes mean empty strings, false and 0 for the members of View.
    char* bytes = reinterpret_cast<char*>(&view);
    for (unsigned i = 0; i < sizeof view; ++i) bytes[i] = 0;
}

int Apply(const char* noticeXml, View& view) {
    const char* root = Find(noticeXml, End(noticeXml), Tag(nv::kRootElement).text);
    if (root == nullptr) return kNothing;
    char type[16];
    Attribute(root, nv::kTypeAttribute, type, sizeof type);
    if (Equal(type, nv::kTypeQuit)) {
        // A missing exit code leaves an empty string and so gives 0; reading stops at the first
        // non-digit.
        char code[16];
        Attribute(root, nv::kExitCodeAttribute, code, sizeof code);
        int value = 0;
        for (const char* p = code; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
        view.quit = true;
        view.exitCode = value;
        return kQuit;
    }
    // The rest ("apilog", "popup", "refresh_ui") is for a log viewer or a real host's windows.
    if (!Equal(type, nv::kTypeSetup) && !Equal(type, nv::kTypeUpdate)) return kNothing;
    int changed = kNothing;
    // Only a tile notice carries a state.
    if (Attribute(root, nv::kStateAttribute, view.tile.state, sizeof view.tile.state)) {
        // The test above has already stored the state; the tile counts as changed even when its
        // texts are the same.
        ApplyTile(noticeXml, view);
        changed |= kTile;
        if (ApplyHistory(noticeXml, view)) changed |= kHistory;
    }
    if (ApplyList(noticeXml, view)) changed |= kLists;
    return changed;
}

// Group texts end in a line break, so the extra one leaves a blank line between them:
// "A\r\n\r\nB\r\n". Empty groups leave no gap.
void JoinGroups(const View& view, char* out, int size) {
    out[0] = '\0';
    for (const Group& group : view.groups) {
        if (group.text[0] == '\0') continue;
        if (out[0] != '\0') Append(out, size, "\r\n");
        Append(out, size, group.text);
    }
}

}  // namespace gui
