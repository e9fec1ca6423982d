/*
 * Turns scenario text into a list of checked steps, and a step into the bytes it puts on the wire.
 * ParseScenario goes line by line, cuts off trailing comments and gives the rest to ParseLine,
 * which handles the link steps itself and passes sending forms to ParseSend. One LinkState travels
 * from line to line, so a step that does not fit the connection state left by the lines above it
 * is refused at parse time. The functions at the end take the time as an argument, so a step that
 * carries a time gets its text anew at each call.
 */
#include "Scenario.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "JsonText.h"
#include "ScenarioPayloads.h"
#include "ipc/WireFormat.h"

namespace hxagent {

namespace {

using hxtools::JsonString;

// The casts matter here and below: std::isspace is undefined for a negative char, which a byte
// above 127 can be. Text of blanks only gives an empty string.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Words separated by blanks; double quotes group blanks into a word, with
// backslash-escaped quotes and backslashes inside; an unquoted '#' at the start
// of a word begins a comment. `end` receives where the words end: the comment's
// '#', or the line's length.
bool Tokenize(const std::string& line, std::vector<std::string>& words, std::string& error, std::size_t& end) {
    std::size_t i = 0;
    end = line.size();
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        // Trailing blanks end here without adding an empty word.
        if (i >= line.size()) break;
        // Looked at only where a word starts, so a#b stays one word.
        if (line[i] == '#') {
            end = i;
            break;
        }
        std::string word;
        bool quoted = false;
        while (i < line.size() && (quoted || !std::isspace(static_cast<unsigned char>(line[i])))) {
            const char c = line[i++];
            // Quotes may open in the middle of a word: name="a b" gives the single word name=a b.
            // A backslash outside quotes, or before another character, is kept as written.
            if (c == '"') {
                quoted = !quoted;
            } else if (quoted && c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                word += line[i++];
            } else {
                word += c;
            }
        }
        if (quoted) {
            error = "unterminated quote";
            return false;
        }
        // Words are added to what the caller passed, so the vector must start empty. A bare pair
        // of quotes adds an empty word.
        words.push_back(word);
    }
    return true;
}

bool Tokenize(const std::string& line, std::vector<std::string>& words, std::string& error) {
    std::size_t end = 0;
    return Tokenize(line, words, error, end);
}

// Takes 500ms, 1.5s or a plain number of seconds: 1.5s becomes 1.5 * 1000 = 1500 ms. `out` is
// written only on success, which lets optionalWait set its default beforehand.
bool ParseDuration(const std::string& text, Millis& out) {
    std::string number = text;
    double scale = 1000.0;
    // Tested before the single s, because 500ms ends in s as well.
    if (number.size() > 2 && number.compare(number.size() - 2, 2, "ms") == 0) {
        number.resize(number.size() - 2);
        scale = 1.0;
    } else if (number.size() > 1 && number.back() == 's') {
        number.pop_back();
    }
    if (number.empty() || !(std::isdigit(static_cast<unsigned char>(number[0])))) return false;
    // Keeps out the other forms strtod would accept, such as signs, exponents and inf.
    for (char c : number) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
    }
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // Catches a second point: in 1.2.3 strtod stops before .3.
    if (end == nullptr || *end != '\0') return false;
    const double ms = value * scale;
    // The limit comes before the cast, since converting a double too large for the integer type is
    // undefined.
    if (ms > static_cast<double>(kLongestWait.count())) return false;
    out = Millis(static_cast<Millis::rep>(ms + 0.5));
    return true;
}

// Blanks go first, so they may stand anywhere: 48 58 and 4 858 both give the bytes 0x48 0x58.
// Nothing is added to `bytes` unless the whole text is good.
bool ParseHex(const std::string& text, std::string& bytes, std::string& error) {
    std::string digits;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            error = std::string("'raw' takes hexadecimal bytes; '") + c + "' is not a hex digit";
            return false;
        }
        digits += c;
    }
    if (digits.empty() || digits.size() % 2 != 0) {
        error = "'raw' takes whole bytes: an even, non-zero number of hex digits";
        return false;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes += static_cast<char>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16));
    }
    return true;
}

// The text after the first word, for forms that take the rest of the line as is.
std::string RestAfterWord(const std::string& line, std::size_t words) {
    // Counts words by blanks alone and knows nothing of quotes. With too few words `i` stops at
    // the line's length, and the result is empty.
    std::size_t i = 0;
    for (std::size_t w = 0; w < words; ++w) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    }
    return Trim(line.substr(i));
}

// One sending step; `line` is the text from its keyword on.
bool ParseSend(const std::string& line, Step& step, std::string& error) {
    // The line must hold at least one word, because words[0] is read unchecked; ParseLine sees to
    // that.
    std::vector<std::string> words;
    if (!Tokenize(line, words, error)) return false;
    const std::string& keyword = words[0];
    const std::string rest = RestAfterWord(line, 1);
    step.kind = StepKind::Send;

    if (keyword == "status" || keyword == "stats" || keyword == "command") {
        step.frameType = keyword == "status"  ? hxwire::kStatusType
                         : keyword == "stats" ? hxwire::kStatisticsType
                                              : hxwire::kCommandType;
        const std::vector<std::string> args(words.begin() + 1, words.end());
        // Tested on the untouched text, as Tokenize has removed the quotes from `words`. The JSON
        // must still get through Tokenize, so an unclosed quote fails the line.
        if (!rest.empty() && rest[0] == '{') {
            step.payload = rest;  // JSON as written, unchecked: bad payloads are a use of the tool
        } else if (keyword == "status") {
            if (!BuildStatus(args, step, error)) return false;
        } else if (keyword == "stats") {
            if (!BuildStats(args, step, error)) return false;
        } else {
            // With no arguments the Commands array stays empty, and the step is still accepted.
            std::string json = "{\"Commands\":[";
            for (std::size_t i = 0; i < args.size(); ++i) {
                json += std::string(i ? "," : "") + "{\"Command\":" + JsonString(args[i]) + "}";
            }
            step.payload = json + "]}";
        }
        // The module drops a longer frame whole; sending one is a choice made with
        // 'frame' or 'raw'. A time taken at run time counts with its widest text.
        const std::size_t longest =
            hxwire::kFrameHeaderSize + step.payload.size() + step.payloadTail.size() + (step.insertNow ? 20 : 0);
        // 20 characters hold the longest signed 64-bit number, -9223372036854775808, so a frame
        // accepted here cannot outgrow the limit once the time is filled in.
        if (longest > hxwire::kMaxFrameSize) {
            error = "the " + keyword + " frame would be " + std::to_string(longest) + " bytes; a frame holds at most " +
                    std::to_string(hxwire::kMaxFrameSize) + " (send longer ones with 'frame' or 'raw')";
            return false;
        }
        return true;
    }
    if (keyword == "frame") {
        if (words.size() < 2 || words[1].size() != 1) {
            error = "'frame' needs a one-character type, e.g. frame D {}";
            return false;
        }
        step.frameType = words[1][0];
        step.payload = RestAfterWord(line, 2);
        return true;
    }
    if (keyword == "raw") {
        step.raw = true;
        return ParseHex(rest, step.payload, error);
    }
    error = "unknown step '" + keyword + "'";
    return false;
}

// The link as the lines parsed so far would leave it. The two flags are independent: 'unlisten'
// keeps an open connection, but the next 'accept' then needs a 'listen' first.
struct LinkState {
    bool listening = true;  // the agent listens from the start
    bool connected = false;
};

// `link` changes only after a line has passed its checks. A refused 'accept' therefore leaves the
// link unconnected, and the sending steps after it are reported too.
bool ParseLine(const std::string& line, Step& step, LinkState& link, std::string& error) {
    std::vector<std::string> words;
    if (!Tokenize(line, words, error)) return false;
    const std::string& keyword = words[0];
    const std::size_t argc = words.size() - 1;

    auto noArgs = [&]() {
        if (argc != 0) error = "'" + keyword + "' takes no arguments";
        return argc == 0;
    };
    auto optionalWait = [&]() {
        step.duration = kDefaultWait;
        if (argc > 1 || (argc == 1 && !ParseDuration(words[1], step.duration))) {
            error = "'" + keyword + "' takes at most one duration (like 500ms, 2s, 1.5s; at most 600s)";
            return false;
        }
        return true;
    };

    if (keyword == "accept") {
        step.kind = StepKind::Accept;
        if (!optionalWait()) return false;
        if (link.connected) {
            error = "already connected: 'close' or 'wait-close' first";
            return false;
        }
        if (!link.listening) {
            error = "not listening: 'listen' first";
            return false;
        }
        link.connected = true;
        return true;
    }
    if (keyword == "close" || keyword == "wait-close") {
        step.kind = keyword == "close" ? StepKind::Close : StepKind::WaitClose;
        if (step.kind == StepKind::Close ? !noArgs() : !optionalWait()) return false;
        if (!link.connected) {
            error = "no connection to close: 'accept' first";
            return false;
        }
        link.connected = false;
        return true;
    }
    if (keyword == "listen" || keyword == "unlisten") {
        step.kind = keyword == "listen" ? StepKind::Listen : StepKind::Unlisten;
        if (!noArgs()) return false;
        const bool want = step.kind == StepKind::Listen;
        if (link.listening == want) {
            error = want ? "already listening" : "not listening";
            return false;
        }
        link.listening = want;
        return true;
    }
    if (keyword == "pause") {
        step.kind = StepKind::Pause;
        if (argc != 1 || !ParseDuration(words[1], step.duration)) {
            error = "'pause' takes one duration (like 500ms, 2s, 1.5s; at most 600s)";
            return false;
        }
        return true;
    }

    // Whatever keyword was not handled above is taken for a sending step; ParseSend refuses the
    // unknown ones.
    std::string sendLine = Trim(line);
    if (keyword == "split") {
        if (argc < 2) {
            error = "'split' needs piece sizes and a sending step, e.g. split 3,10 status agent=ok";
            return false;
        }
        std::stringstream sizes(words[1]);
        std::string size;
        while (std::getline(sizes, size, ',')) {
            // A zero or an empty piece, as in 3,,10, is refused, and six digits cap a size at
            // 999999. A comma at the very end passes, since getline yields no piece after it.
            if (!IsDigits(size) || std::atol(size.c_str()) == 0 || size.size() > 6) {
                error = "'split' sizes are positive byte counts separated by commas, e.g. 3,10";
                return false;
            }
            step.split.push_back(static_cast<std::size_t>(std::atol(size.c_str())));
        }
        // Reached when the sizes are an empty quoted word.
        if (step.split.empty()) {
            error = "'split' needs at least one piece size";
            return false;
        }
        sendLine = RestAfterWord(line, 2);
        std::vector<std::string> inner;
        if (!Tokenize(sendLine, inner, error)) return false;
        // A link step such as 'accept' gets past this test, but ParseSend then refuses it as
        // unknown.
        if (inner.empty() || inner[0] == "split") {
            error = "'split' needs a sending step after its sizes";
            return false;
        }
    }
    if (!ParseSend(sendLine, step, error)) return false;
    if (!link.connected) {
        error = "'" + keyword + "' needs a connection: 'accept' first";
        return false;
    }
    if (!step.split.empty()) {
        std::size_t total = 0;
        for (std::size_t s : step.split) total += s;
        // Sizes 3,10 add up to 13, so the message needs at least 14 bytes. The length is measured
        // with the clock at 0; a time without an offset is then one character, the shortest it can
        // be.
        if (total >= WireBytes(step, 0).size()) {
            error = "'split' sizes cover the whole " + std::to_string(WireBytes(step, 0).size()) +
                    "-byte message; leave a last piece";
            return false;
        }
    }
    return true;
}

}  // namespace

// A bad line does not end the parse, so one call reports them all. On false, `steps` may still
// hold the good lines.
bool ParseScenario(const std::string& text, Scenario& scenario, std::vector<ParseError>& errors) {
    scenario.steps.clear();
    errors.clear();
    LinkState link;
    std::istringstream in(text);
    std::string line;
    std::string caption;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trim(line);
        if (trimmed.empty()) {
            caption.clear();  // a comment belongs to the step right below it
            continue;
        }
        if (trimmed[0] == '#') {
            const std::string text = Trim(trimmed.substr(1));
            // Comment lines in a row join with a space; a bare # adds nothing and keeps what was
            // gathered.
            if (!text.empty()) caption += (caption.empty() ? "" : " ") + text;
            continue;
        }
        Step step;
        step.line = number;
        step.source = trimmed;
        step.caption = caption;
        // Cleared before parsing, so a refused line's caption does not pass to the next step.
        caption.clear();
        // The forms that take the rest of the line as is must not take a comment with it.
        std::vector<std::string> words;
        std::size_t end = 0;
        std::string error;
        // The first pass only finds where the comment starts; ParseLine splits the shortened line
        // again. `source` keeps the comment.
        if (Tokenize(trimmed, words, error, end) && ParseLine(Trim(trimmed.substr(0, end)), step, link, error)) {
            scenario.steps.push_back(step);
        } else {
            errors.push_back(ParseError{number, error});
        }
    }
    // `number` is the last line read, or 0 for empty text.
    if (errors.empty() && scenario.steps.empty()) errors.push_back(ParseError{number, "the scenario has no steps"});
    return errors.empty();
}

// With an offset of 60 and `now` at 1000, 940 goes between the two halves.
std::string PayloadText(const Step& step, std::int64_t now) {
    if (!step.insertNow) return step.payload;
    return step.payload + std::to_string(now - step.nowOffset) + step.payloadTail;
}

std::string WireBytes(const Step& step, std::int64_t now) {
    const std::string payload = PayloadText(step, now);
    return step.raw ? payload : hxwire::EncodeFrame(step.frameType, payload);
}

// A 40-byte message split 3,10 reads "40 bytes in pieces 3+10+27".
std::string DescribeStep(const Step& step, std::int64_t now, bool payload) {
    if (step.kind != StepKind::Send) return std::string();
    std::string text = std::to_string(WireBytes(step, now).size()) + " bytes";
    if (!step.split.empty()) {
        std::size_t sent = 0;
        text += " in pieces ";
        for (std::size_t size : step.split) {
            text += std::to_string(size) + "+";
            sent += size;
        }
        // Unsigned, so it relies on the sizes staying below the message length, as ParseLine
        // demands.
        text += std::to_string(WireBytes(step, now).size() - sent);
    }
    // A payload with a time is shown even when `payload` is false, because its text depends on
    // `now`. Raw bytes have no frame type to name.
    if (!step.raw && (payload || step.insertNow)) {
        text += std::string(", type '") + step.frameType + "' (" + hxwire::TypeName(step.frameType) +
                "): " + PayloadText(step, now);
    }
    return text;
}

}  // namespace hxagent
