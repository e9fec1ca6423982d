// One run of the module's presentation plug-in, as the product's GUI host
// drives it:
//
//   load -> resolve the entry points -> GetAvailableInterfaces -> CreatePlugin
//   -> Init -> GetName, GetDisplayName -> Start
//   -> show the events until quit / --once's status / signal / time / output closed
//   -> Stop -> Uninit -> DisposePlugin -> show the rest -> unload
//
// The end reason decides the exit status (ExitStatus.h).
#pragma once

#include <string>

#include "HostEvents.h"
#include "HostLink.h"
#include "Options.h"
#include "Presenter.h"

namespace hxhost {

class PluginSession {
public:
    PluginSession(const Options& options, HostLink& link, EventQueue& events, Presenter& presenter)
        : m_options(options), m_link(link), m_events(events), m_presenter(presenter) {}

    // Runs the plug-in to its end; returns the host's exit status.
    int Run();

private:
    int Fail(const std::string& message);

    const Options& m_options;
    HostLink& m_link;
    EventQueue& m_events;
    Presenter& m_presenter;
};

}  // namespace hxhost
