// Stack used by a parse. The JSON reader recurses once per nesting level, and
// the thread that parses gets 1 MiB of stack on Windows, so the deepest
// payloads are parsed on a thread whose stack we own: it is painted before the
// thread starts and the untouched paint afterwards gives the high-water mark.
#include "DataTestSupport.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <string>

using ipcdata_test::DataTest;

namespace {

const std::size_t kStackSize = 8u << 20;
const unsigned char kPaint = 0xA5;
// Well below the 1 MiB a Windows thread gets by default.
const std::size_t kStackBudget = 128u << 10;

struct ParseJob {
    char type;
    std::string json;
    bool result;
};

void* RunParse(void* arg) {
    ParseJob* job = static_cast<ParseJob*>(arg);
    CIpcApiData data;
    job->result = data.FromJson(job->type, job->json);
    return nullptr;
}

// The sanitizer would treat the stack's old redzones as poisoned; this only
// reads bytes of a mapping we own.
#if defined(__GNUC__)
__attribute__((no_sanitize_address))
#endif
std::size_t UntouchedBytes(const unsigned char* base, std::size_t size) {
    std::size_t i = 0;
    while (i < size && base[i] == kPaint) ++i;
    return i;
}

// Bytes of stack the parse touched, or 0 when the thread could not be run.
std::size_t StackUsed(ParseJob& job) {
    void* stack = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) return 0;
    std::memset(stack, kPaint, kStackSize);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, kStackSize);
    pthread_t thread;
    std::size_t used = 0;
    if (pthread_create(&thread, &attr, &RunParse, &job) == 0) {
        pthread_join(thread, nullptr);
        used = kStackSize - UntouchedBytes(static_cast<const unsigned char*>(stack), kStackSize);
    }
    pthread_attr_destroy(&attr);
    munmap(stack, kStackSize);
    return used;
}

std::string Repeat(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

}  // namespace

using ParseStack = DataTest;

TEST_F(ParseStack, DeepestPayloadsStayWellBelowAWindowsThreadStack) {
    struct {
        const char* name;
        char type;
        std::string json;
        bool result;
    } const cases[] = {
        {"empty object", 'A', "{}", true},
        {"64 levels, the most taken", 'A', Repeat("{\"x\":", 63) + "{}" + std::string(63, '}'), true},
        {"2043 open brackets", 'A', std::string(2043, '['), false},
        {"510 open objects", 'B', Repeat("{\"\":", 510), false},
        {"1021 balanced arrays", 'C', std::string(1021, '[') + std::string(1021, ']'), false},
        {"1018 arrays in an unknown member", 'A',
         "{\"x\":" + std::string(1018, '[') + std::string(1018, ']') + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParseJob job{c.type, c.json, !c.result};
        const std::size_t used = StackUsed(job);
        ASSERT_NE(used, 0u);
        EXPECT_EQ(job.result, c.result);
        EXPECT_LT(used, kStackBudget);
        std::printf("[ stack    ] %-34s %5zu bytes: %7zu bytes of stack\n", c.name, c.json.size(), used);
    }
}
