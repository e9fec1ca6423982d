// hxhost: a stand-alone GUI host for the module. It loads the module, drives its
// presentation plug-in as the product's GUI host does (PluginSession), serves
// texts from a string table (StringTable) and shows what the notices would put
// on the screen (Presenter).
//
//   main thread:     options -> strings -> plug-in session -> exit status
//   module threads:  SendNotice, PluginStopped, GetString: queue or read, return
//   signal watcher:  Ctrl-C, SIGTERM, terminal size: queue
//   captions feed:   lines of --captions: queue

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "HostEvents.h"
#include "HostLink.h"
#include "HostPlatform.h"
#include "Options.h"
#include "PluginSession.h"
#include "Presenter.h"
#include "StringTable.h"

int main(int argc, char** argv) {
    hxhost::Options options;
    if (const auto status = hxhost::ParseOptions(argc, argv, options)) return *status;

    hxhost::StringTable strings;
    std::vector<std::string> errors;
    if (!strings.Load(options.strings, errors)) {
        for (const std::string& e : errors) std::cerr << "hxhost: " << e << "\n";
        return hxtools::kExitUsage;
    }

    hxhost::IgnoreBrokenPipe();
    hxhost::EventQueue events;
    hxhost::HostLink link(strings, events);
    // Before any other thread, so that all of them inherit the blocked signals.
    hxhost::StopSignals signals([&link](int signal) { link.SignalArrived(signal); }, [&link] { link.Resized(); });
    std::unique_ptr<hxhost::LineFeed> captions;
    if (!options.captions.empty()) {
        std::string error;
        captions = hxhost::LineFeed::Open(
            options.captions, [&link](const std::string& line) { link.CaptionArrived(line); }, error);
        if (!captions) {
            std::cerr << "hxhost: --captions: " << error << "\n";
            return hxtools::kExitUsage;
        }
    }

    hxhost::Presenter presenter(options);
    return hxhost::PluginSession(options, link, events, presenter).Run();
}
