#include "StackProbe.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstring>

namespace hxtest {
namespace {

const std::size_t kStackSize = 8u << 20;
const unsigned char kPaint = 0xA5;

void* RunJob(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

// The sanitizer would treat the stack's old redzones as poisoned; this only
// reads bytes of a mapping we own.
#if defined(__GNUC__)
__attribute__((no_sanitize_address))
#endif
std::size_t
UntouchedBytes(const unsigned char* base, std::size_t size) {
    std::size_t i = 0;
    while (i < size && base[i] == kPaint) ++i;
    return i;
}

}  // namespace

std::size_t StackUsedBy(const std::function<void()>& job) {
    void* stack = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) return 0;
    std::memset(stack, kPaint, kStackSize);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, kStackSize);
    pthread_t thread;
    std::size_t used = 0;
    if (pthread_create(&thread, &attr, &RunJob, const_cast<std::function<void()>*>(&job)) == 0) {
        pthread_join(thread, nullptr);
        used = kStackSize - UntouchedBytes(static_cast<const unsigned char*>(stack), kStackSize);
    }
    pthread_attr_destroy(&attr);
    munmap(stack, kStackSize);
    return used;
}

}  // namespace hxtest
