/*
 * Holds two texts: the scenario played under the name "demo" and the description of the scenario
 * language. The demo goes through ReadScenarioText and ParseScenario like a scenario from a file,
 * so it has to obey the same rules, including the order of accept, close, unlisten and listen. The
 * help text is plain prose that no parser reads, so a change to the keywords, keys or limits in
 * the parser has to be repeated in it by hand.
 */
#include "Scenario.h"

namespace hxagent {

const char* const kDemoScenario = R"(# The built-in demo: the agent walks through the states a user meets.
accept 30s
# Up and protected, names and last connection reported.
status agent=ok dns4=protected dns6=protected ip4=protected ip6=protected client=WS-0042 user=alex logging=true connected=now
pause 2s
stats dns4.udp.req=12 dns4.udp.resp=12 dns4.tcp.req=1 dns4.tcp.resp=1
pause 1500ms
# Encrypted DNS; only what changed is sent, the module keeps the rest.
status dns4=encrypted dns6=encrypted connected=now
pause 2s
stats dns4.udp.req=57 dns4.udp.resp=55 dns4.tcp.req=3 dns4.tcp.resp=3
pause 1500ms
# The same statistics frame, cut into three writes.
split 3,20 stats dns4.udp.req=131 dns4.udp.resp=128 dns4.tcp.req=6 dns4.tcp.resp=6
pause 1500ms
# A trusted network: protection is not needed here.
status dns4=vpnTrustedNetwork
pause 2500ms
# IP blocking only partly in place, with a connection error; then the agent goes
# away: the module loses the connection, its next attempt is refused and it
# shows the agent as unavailable.
status dns4=encrypted ip4=partial ip4err=true
pause 1500ms
close
unlisten
pause 7s
# The agent is back; the module's next attempt gets through.
listen
accept 20s
status agent=ok dns4=encrypted ip4=protected ip4err=false connected=now
pause 1500ms
stats dns4.udp.req=140 dns4.udp.resp=137 dns4.tcp.req=7 dns4.tcp.resp=7
pause 2s
# An update is coming: the host is asked to quit.
command NotifyExitForUpdate
wait-close 15s
)";

// In a raw string the backslashes and quotes appear as typed, but a closing parenthesis directly
// followed by a double quote would end it. The 30s, 600s and 200ms named here repeat constants
// used by the code.
const char* const kLanguageHelp = R"(Scenario language: one step per line. Blank lines and lines starting with '#'
are ignored; a word starting with '#' ends the line. Words may be quoted with
double quotes ("two words", \" and \\ inside). Durations: 500ms, 2s, 1.5s, or a
bare number of seconds; at most 600s. The agent listens from the start.

  accept [DURATION]      wait for the module's connection (default 30s)
  close                  close the connection; the listener stays open
  wait-close [DURATION]  wait until the module closes the connection (default 30s)
  unlisten               close the listener: the module's connects are refused
  listen                 open the listener again
  pause DURATION         wait

  status KEY=VALUE...    a status frame ('A'). Keys: agent, dns4, dns6, ip4, ip6
                         (texts, sent as given), ip4err, ip6err, logging (true or
                         false), client, user (texts), connected (now, now-SECONDS,
                         or seconds since 1970; "now" is taken when the step runs)
  stats KEY=N...         a statistics frame ('B'). Keys: dns4|dns6 . udp|tcp .
                         req|resp, e.g. dns4.udp.req=10
  command NAME...        a commands frame ('C') with these commands, oldest first
  status|stats|command {JSON}
                         the frame with the rest of the line as its payload, as is
  frame T [PAYLOAD]      a frame of type character T with the rest of the line as
                         its payload (may be empty)
  raw HEX                bytes exactly as given, e.g. raw 03000000 41 7b7d
  split N[,N...] STEP    the bytes of a sending STEP in pieces of N bytes, then the
                         rest, 200ms apart

A frame is a 4-byte little-endian length (type byte plus payload), the type
byte and the payload; status, stats and command frames may be at most 2048
bytes long, 'frame' and 'raw' send anything. Sending needs a connection; the
whole scenario is checked before the agent listens, and bad lines are reported
with their numbers.

Example:
  accept 30s
  status agent=ok dns4=encrypted ip4=protected client=WS-0042 user=alex connected=now
  pause 1s
  stats dns4.udp.req=10 dns4.udp.resp=9
  split 3 status agent=ok dns4=protected
  close
  unlisten
  pause 7s
  listen
  accept
  command NotifyExitForUpdate
  wait-close 10s
)";

}  // namespace hxagent
