// Asio as the module uses it; module code includes Asio only through here.
// On Windows Asio brings in <windows.h>, whose A/W macros rename every name
// spelled like a Windows function, members included (CIpcApiData::GetUserName
// would become GetUserNameA in some translation units and not in others).
// Those the module's own names collide with are taken back here, the one place
// where <windows.h> enters module code outside the platform sources; on other
// systems the #undef lines do nothing.
#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>

#undef GetUserName
