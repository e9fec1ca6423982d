// hxhost: a stand-alone GUI host for the module. It loads the module, drives its
// presentation plug-in as the product's GUI host does, serves texts from a
// string table and shows what the notices would put on the screen.
//
//   main thread:     load -> GetAvailableInterfaces -> CreatePlugin -> Init -> Start
//                    -> show queued events until quit / signal / time
//                    -> Stop -> Uninit -> DisposePlugin -> show the rest -> unload
//   module threads:  SendNotice, PluginStopped, GetString: queue or read, return
//   signal watcher:  Ctrl-C, SIGTERM: queue

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "HostEvents.h"
#include "HostLink.h"
#include "HostPlatform.h"
#include "JsonText.h"
#include "NoticeView.h"
#include "StringTable.h"
#include "log/AppLog.h"
#include "log/KestrixUtils.h"
#include "plugin/Plugin.h"
#include "plugin/PresentationPlugin.h"

namespace {

using hxhost::EventKind;
using hxhost::HostEvent;
using hxtools::JsonString;
using Clock = std::chrono::steady_clock;

constexpr int kModuleHandle = 1;

const char* const kUsage = R"(Usage: hxhost [options] [MODULE]

Loads MODULE (default: the module built with this host), creates its
presentation plug-in, starts it and shows what its notices put on the screen:
the home tile with its state, the tray text, the message history and the lists.

  MODULE, --module FILE  the module to load
  --strings FILE         the string table: lines of id, TAB, text ('#' lines and
                         blank lines are skipped); default: data/strings-en.tsv
  --raw                  print every notice's XML as it arrives
  --jsonl                one JSON object per line for every event: "interfaces",
                         "slot" (a slot's result), "notice" (its type, tag,
                         handle, thread "host" or "other", tid and XML),
                         "PluginStopped", "signal", "missingStrings", "end"
  --seconds N            end after N seconds
  --verbose              switch the module's verbose logging on, through a marker
                         file in a private profile folder (HX_COMMON_APPDATA);
                         its debug output then appears on standard error. Not
                         on Windows, where the module asks the system for that
                         folder: put the marker into its profile folder there
  --help                 this text

On a terminal the view is redrawn on every notice; otherwise each event is one
plain line and the view is printed at the end. The host ends on the module's
"quit" notice, on Ctrl-C or SIGTERM (Ctrl-Break on Windows), or after --seconds; it then stops,
uninitialises and disposes of the plug-in in that order.

Exit status: 0 after an orderly end; 1 when the module cannot be loaded, is no
plug-in module, or its plug-in cannot be made, initialised or started; 2 for a
bad command line or string table.
)";

enum class Mode { View, Raw, Jsonl };

struct Options {
    std::string module = HX_DEFAULT_MODULE;
    std::string strings = HX_DEFAULT_STRINGS;
    Mode mode = Mode::View;
    double seconds = 0;
    bool verbose = false;
};

// Returns 0 to go on, or the exit status.
int ParseOptions(int argc, char** argv, Options& options) {
    bool moduleGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return -1;
        }
        if (arg == "--raw" || arg == "--jsonl") {
            const Mode mode = arg == "--raw" ? Mode::Raw : Mode::Jsonl;
            if (options.mode != Mode::View && options.mode != mode) {
                std::cerr << "hxhost: --raw and --jsonl exclude each other\n";
                return 2;
            }
            options.mode = mode;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--strings") {
            if (!value(options.strings)) {
                std::cerr << "hxhost: --strings needs a file\n";
                return 2;
            }
        } else if (arg == "--seconds") {
            std::string text;
            char* end = nullptr;
            options.seconds = value(text) ? std::strtod(text.c_str(), &end) : 0;
            if (end == nullptr || *end != '\0' || !(options.seconds > 0) || options.seconds > 86400 * 365.0) {
                std::cerr << "hxhost: --seconds takes a positive number\n";
                return 2;
            }
        } else if (arg == "--module" || (arg.empty() || arg[0] != '-')) {
            if (moduleGiven) {
                std::cerr << "hxhost: only one module may be given (see --help)\n";
                return 2;
            }
            if (arg != "--module") {
                options.module = arg;
            } else if (!value(options.module)) {
                std::cerr << "hxhost: --module needs a file\n";
                return 2;
            }
            moduleGiven = true;
        } else {
            std::cerr << "hxhost: unknown option '" << arg << "' (see --help)\n";
            return 2;
        }
    }
    // A bare file name would send the loader searching the library path.
    if (options.module.find_first_of(hxhost::kPathSeparators) == std::string::npos) {
        options.module = "./" + options.module;
    }
    return 0;
}

// Shows the event stream in the chosen form and keeps the view up to date.
class Presenter {
public:
    Presenter(Mode mode, std::string module)
        : m_mode(mode), m_terminal(mode == Mode::View && hxhost::StdoutIsTerminal()), m_module(std::move(module)) {}

    void SetDisplayName(const std::string& name) { m_displayName = name; }

    // True when the event is the module's quit notice.
    bool Show(const HostEvent& event) {
        hxhost::NoticeInfo info;
        if (event.kind == EventKind::Notice) {
            info = m_view.Apply(event.text);
            ++m_notices;
            if (!event.onHostThread) ++m_noticesOffHost;
            if (!info.parsed) std::cerr << "hxhost: a notice that is no \"hxguiNotice\" document arrived\n";
        }
        switch (m_mode) {
            case Mode::Jsonl: Line(hxhost::JsonLine(event, info.type, info.tag)); break;
            case Mode::Raw: ShowRaw(event, info); break;
            case Mode::View: ShowView(event, info); break;
        }
        return event.kind == EventKind::Notice && info.type == "quit";
    }

    // A line the host itself has to say, in the form of the stream.
    void Note(const std::string& jsonl, const std::string& text) {
        if (m_mode == Mode::Jsonl) {
            Line(jsonl);
        } else if (m_mode == Mode::Raw) {
            Line("<!-- " + text + " -->");
        } else if (!m_terminal) {
            Line(text);
        } else {
            m_footer.push_back(text);
        }
    }

    // The view once more at the end, below the event lines or as the last screen.
    void Finish() {
        if (m_mode != Mode::View) return;
        if (m_terminal) {
            Redraw();
        } else {
            Line(std::string(78, '='));
            std::fputs(m_view.Render().c_str(), stdout);
        }
        for (const std::string& line : m_footer) Line(line);
        std::fflush(stdout);
    }

private:
    static void Line(const std::string& text) {
        std::fputs(text.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    static std::string Describe(const HostEvent& event, const hxhost::NoticeInfo& info) {
        char time[32];
        std::snprintf(time, sizeof time, "[%8.3fs] ", event.seconds);
        const std::string thread = event.onHostThread ? "the host thread" : "thread " + std::to_string(event.tid);
        switch (event.kind) {
            case EventKind::Notice:
                return time + std::string("notice \"") + info.type + "\"" +
                       (info.tag.empty() ? "" : " tag \"" + info.tag + "\"") + " on " + thread +
                       (info.summary.empty() ? "" : ": " + info.summary);
            case EventKind::PluginStopped: return time + std::string("PluginStopped on ") + thread;
            case EventKind::Slot: {
                std::string line = time + event.text + " -> " + std::to_string(event.value);
                const std::string name = hxhost::ResultName(event.value);
                if (!name.empty()) line += " (" + name + ")";
                if (!event.detail.empty()) line += ": " + event.detail;
                return line;
            }
            case EventKind::Signal: return time + std::string("signal ") + std::to_string(event.value) + ": ending";
        }
        return time;
    }

    void ShowRaw(const HostEvent& event, const hxhost::NoticeInfo& info) {
        Line("<!-- " + Describe(event, info) + " -->");
        if (event.kind != EventKind::Notice) return;
        std::fputs(event.text.c_str(), stdout);
        if (event.text.empty() || event.text.back() != '\n') std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    void ShowView(const HostEvent& event, const hxhost::NoticeInfo& info) {
        if (!m_terminal) {
            Line(Describe(event, info));
            return;
        }
        m_last = Describe(event, info);
        if (event.kind == EventKind::Slot || event.kind == EventKind::Signal) m_footer.push_back(m_last);
        if (event.kind == EventKind::Notice || event.kind == EventKind::PluginStopped) Redraw();
    }

    void Redraw() {
        std::string screen = "\x1b[H\x1b[2J";
        screen += " hxhost: " + (m_displayName.empty() ? std::string("(no display name)") : m_displayName) + "  " +
                  m_module + "\n";
        screen += " notices: " + std::to_string(m_notices) + " (" + std::to_string(m_noticesOffHost) +
                  " from the module's own threads)   last: " + m_last + "\n";
        screen += std::string(78, '=') + "\n" + m_view.Render();
        std::fputs(screen.c_str(), stdout);
        std::fflush(stdout);
    }

    const Mode m_mode;
    const bool m_terminal;
    const std::string m_module;
    std::string m_displayName;
    hxhost::NoticeView m_view;
    std::size_t m_notices = 0;
    std::size_t m_noticesOffHost = 0;
    std::string m_last;
    std::vector<std::string> m_footer;  // slot results and host notes, on the terminal below the view
};

// GetName / GetDisplayName through the two-call buffer protocol.
template <typename Slot>
int ReadNameSlot(Slot slot, std::string& text) {
    std::uint32_t length = 0;
    int result = slot(nullptr, &length);
    if (result != BufferTooSmall) return result;
    std::vector<char> buffer(length + 1, '\0');
    result = slot(buffer.data(), &length);
    if (result == Ok) text = buffer.data();
    return result;
}

// The marker file that switches the module's verbose logging on, in a profile
// folder of our own so that no other process's logging changes.
bool PrepareVerboseProfile(std::string& root, std::string& error) {
    if (!hxhost::MakePrivateProfileRoot(root, error)) return false;
    namespace fs = std::filesystem;
    const fs::path profile =
        fs::path(root) / CKestrixUtils::kVendorFolder / CKestrixUtils::kProductFolder / CKestrixUtils::kModuleFolder;
    std::error_code ec;
    fs::create_directories(profile, ec);
    std::ofstream marker(profile / CAppLog::kMarkerFileName);
    if (ec || !marker) {
        error = "cannot create the verbose-logging marker in '" + profile.string() + "'";
        return false;
    }
    return true;
}

class ScopedFolder {
public:
    ~ScopedFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

int Fail(const std::string& message) {
    std::cerr << "hxhost: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = ParseOptions(argc, argv, options); status != 0) return status < 0 ? 0 : status;

    hxhost::StringTable strings;
    std::vector<std::string> errors;
    if (!strings.Load(options.strings, errors)) {
        for (const std::string& e : errors) std::cerr << "hxhost: " << e << "\n";
        return 2;
    }

    hxhost::EventQueue events;
    hxhost::HostLink link(strings, events);
    // Before the module exists, so that its threads inherit the blocked signals.
    hxhost::StopSignals stopSignals([&link](int signal) { link.SignalArrived(signal); });

    ScopedFolder profileRoot;
    if (options.verbose) {
        std::string error;
        if (!PrepareVerboseProfile(profileRoot.path, error)) return Fail(error);
    }

    std::string error;
    std::unique_ptr<hxhost::LoadedModule> module = hxhost::LoadedModule::Load(options.module, error);
    if (!module) return Fail("cannot load module '" + options.module + "': " + error);
    auto getInterfaces = reinterpret_cast<GetAvailableInterfacesFn>(module->Entry("GetAvailableInterfaces"));
    auto create = reinterpret_cast<CreatePluginFn>(module->Entry("CreatePlugin"));
    auto dispose = reinterpret_cast<DisposePluginFn>(module->Entry("DisposePlugin"));
    for (const auto& entry : {std::make_pair("GetAvailableInterfaces", reinterpret_cast<void*>(getInterfaces)),
                              std::make_pair("CreatePlugin", reinterpret_cast<void*>(create)),
                              std::make_pair("DisposePlugin", reinterpret_cast<void*>(dispose))}) {
        if (entry.second == nullptr) {
            return Fail("'" + options.module + "' is not a plug-in module: it has no entry point " + entry.first);
        }
    }

    Presenter presenter(options.mode, options.module);
    const PluginInterfaceList list = getInterfaces();
    bool offered = false;
    std::string names, json;
    for (std::uint32_t i = 0; list.entries != nullptr && i < list.count; ++i) {
        const std::string name = list.entries[i].name != nullptr ? list.entries[i].name : "";
        offered = offered || name == hxplugin::kPresentationInterface;
        names += (i ? ", " : "") + name + " v" + std::to_string(list.entries[i].version);
        json += std::string(i ? "," : "") + "{\"name\":" + JsonString(name) +
                ",\"version\":" + std::to_string(list.entries[i].version) + "}";
    }
    presenter.Note("{\"event\":\"interfaces\",\"interfaces\":[" + json + "]}", "interfaces: " + names);
    if (!offered) return Fail("'" + options.module + "' offers no " + hxplugin::kPresentationInterface + " interface");

    Plugin* object = create(hxplugin::kPresentationInterface);
    if (object == nullptr) return Fail(std::string("CreatePlugin(\"") + hxplugin::kPresentationInterface +
                                       "\") made no plug-in object");
    auto* plugin = static_cast<IPresentationPlugin*>(object);

    const int init = plugin->Init(&link, kModuleHandle, &link, &link);
    link.SlotResult("Init", init);
    if (init != Ok) {
        dispose(object);
        return Fail("Init of the presentation plug-in failed: " + std::to_string(init) + " " +
                    hxhost::ResultName(init));
    }
    std::string name, displayName;
    link.SlotResult("GetName", ReadNameSlot([&](char* b, std::uint32_t* l) { return plugin->GetName(b, l); }, name),
                    name);
    link.SlotResult(
        "GetDisplayName",
        ReadNameSlot([&](char* b, std::uint32_t* l) { return plugin->GetDisplayName(b, l); }, displayName),
        displayName);
    presenter.SetDisplayName(displayName);

    const int start = plugin->Start();
    link.SlotResult("Start", start);
    if (start != Ok) {
        plugin->Uninit();
        dispose(object);
        return Fail("Start of the presentation plug-in failed: " + std::to_string(start) + " " +
                    hxhost::ResultName(start));
    }

    const Clock::time_point deadline =
        options.seconds > 0
            ? Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds))
            : Clock::now() + std::chrono::hours(24 * 365);
    std::string reason = "seconds";
    for (HostEvent event; events.WaitNext(deadline, event);) {
        if (presenter.Show(event)) {
            reason = "quit";
            break;
        }
        if (event.kind == EventKind::Signal) {
            reason = "signal";
            break;
        }
    }

    // Orderly shutdown; whatever the plug-in sends meanwhile is still shown.
    const int stop = plugin->Stop();
    link.SlotResult("Stop", stop);
    const int uninit = plugin->Uninit();
    link.SlotResult("Uninit", uninit);
    const bool disposed = dispose(object);
    link.SlotResult("DisposePlugin", disposed ? 0 : -1, disposed ? "true" : "false");
    bool stopped = false;
    for (HostEvent event; events.TryNext(event);) {
        stopped = stopped || event.kind == EventKind::PluginStopped;
        if (event.kind != EventKind::Signal) presenter.Show(event);
    }
    if (!stopped) std::cerr << "hxhost: warning: the plug-in stopped without calling PluginStopped\n";

    const std::set<int> missing = link.MissingIds();
    if (!missing.empty()) {
        std::string list, json;
        for (int id : missing) {
            list += (list.empty() ? "" : " ") + std::to_string(id);
            json += (json.empty() ? "" : ",") + std::to_string(id);
        }
        presenter.Note("{\"event\":\"missingStrings\",\"ids\":[" + json + "]}",
                       "the string table has no text for: " + list);
    }
    presenter.Note("{\"event\":\"end\",\"reason\":" + JsonString(reason) + "}", "ended: " + reason);
    presenter.Finish();
    return 0;
}
