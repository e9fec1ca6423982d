#include "platform/TestHooks.h"

#include <atomic>

namespace hxplat {
namespace testhooks {

namespace {
std::atomic<const Hooks*> g_hooks{nullptr};
}  // namespace

void InstallHooks(const Hooks* hooks) { g_hooks.store(hooks, std::memory_order_release); }

const Hooks* InstalledHooks() { return g_hooks.load(std::memory_order_acquire); }

}  // namespace testhooks
}  // namespace hxplat
