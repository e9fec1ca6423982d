// A flood of rejected commands frames keeps memory flat, measured with glibc's
// heap statistics and the kernel's view of the process: POSIX only.

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "CommandQueueRig.h"
#include "support/Sanitizers.h"

namespace {

using namespace command_queue_test;

long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, std::strlen(field), field) == 0) return std::stol(line.substr(std::strlen(field) + 1));
    }
    return -1;
}

using hxtest::kThreadSanitizer;
constexpr bool kSanitized = hxtest::kAddressSanitizer || kThreadSanitizer;

// 20,000 frames of 59 known commands and one unknown: before, every frame left
// its 59 commands queued (1.18 million) for the next accepted frame to hand out.
TEST_F(CommandQueueTest, FloodOfRejectedFramesKeepsMemoryFlat) {
    // Parsing 20,000 frames takes minutes under TSan, which has nothing to look
    // at here beyond what the other command tests run; its allocator says
    // nothing of memory either.
    if (kThreadSanitizer) GTEST_SKIP() << "the flood is measured without ThreadSanitizer";
    constexpr int kFrames = 20000;
    constexpr int kFramesPerWrite = 100;
    const std::string frame = RejectedCommands(59);
    ASSERT_LE(frame.size(), CApiIpcMgr::kRecvBufferSize);
    std::string batch;
    for (int i = 0; i < kFramesPerWrite; ++i) batch += frame;

    // No log: 100,000 recorded messages would swamp what is measured.
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    ManagerRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(agent.WaitForConnections(1));
    EXPECT_EQ(EventsAfter(rig, agent, RejectedCommands(59)), kNothing);

    const std::size_t heapBefore = mallinfo2().uordblks;
    const long rssBefore = StatusKilobytes("VmRSS:");
    for (int sent = 1; sent < kFrames; sent += kFramesPerWrite) {
        ASSERT_TRUE(agent.Send(sent + kFramesPerWrite <= kFrames ? batch : frame));
    }
    EXPECT_EQ(EventsAfter(rig, agent, Commands(kExit), 120s), kOneExit);
    const std::size_t heapAfter = mallinfo2().uordblks;
    const long rssAfter = StatusKilobytes("VmRSS:");

    std::printf("flood of %d rejected frames: heap in use %zu -> %zu bytes, resident %ld -> %ld kB (peak %ld kB)\n",
                kFrames, heapBefore, heapAfter, rssBefore, rssAfter, StatusKilobytes("VmHWM:"));
    RecordProperty("heap_growth_bytes",
                   std::to_string(static_cast<long long>(heapAfter) - static_cast<long long>(heapBefore)));
    // 1.18 million queued strings took some 70 MB; what remains now is noise.
    // Under a sanitizer the allocator keeps freed blocks and reports no heap.
    if (!kSanitized) {
        EXPECT_LT(static_cast<long long>(heapAfter) - static_cast<long long>(heapBefore), 1 << 20);
    }
}

}  // namespace
