// The connection manager's timing seam, for tests that cannot wait the real
// 10-second connect time-out or 5-second reconnect delay every time.
#include "ipc/ApiIpcMgr.h"

void CApiIpcMgr::SetTimingForTesting(long connectTimeoutMs, long reconnectDelayMs) {
    s_connectTimeoutMs = connectTimeoutMs;
    s_reconnectDelayMs = reconnectDelayMs;
}

void CApiIpcMgr::RestoreTiming() { SetTimingForTesting(kConnectTimeoutMs, kReconnectDelayMs); }
