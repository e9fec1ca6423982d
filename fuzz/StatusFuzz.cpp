// Status payloads ('A') through CIpcApiData::FromJson; see PayloadFuzz.h.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "PayloadFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    hxfuzz::StartLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return hxfuzz::FuzzPayload('A', data, size);
}
