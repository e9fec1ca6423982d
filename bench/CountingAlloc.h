// Every operator new of the bench process counted (the module's too: it
// resolves operator new through the executable). Bench binary only.
#pragma once

#include <cstdint>

namespace hxbench {

struct AllocCount {
    std::uint64_t calls = 0;
    std::uint64_t bytes = 0;
};

AllocCount Allocations();

}  // namespace hxbench
