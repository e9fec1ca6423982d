// The agent link's framing, fed as reads would feed it, against a reference
// framer written here from the wire format alone.
//
// The fuzzer's bytes are both the stream and where its reads end: from the end
// of the input come the read sizes (1 to 2048 bytes; 0 stands for the agent
// closing the connection), from the front the bytes those reads deliver. After
// each block the two framers must agree on:
//   - the frames handed on, byte for byte, in stream order;
//   - which of them were rejected, and so the block's result and its error
//     records ("failed to process IPC payload [size N]" per rejected frame,
//     "payload length is too large [N]" for a length no frame can have);
//   - whether the stream is out of step, which makes the manager start the
//     connection over;
//   - what is held between blocks and what the next read must bring.
// A frame is accepted here when FromJson would get past its own first checks
// (a payload of a known type) and the payload opens like a JSON object: cheap,
// and both answers come often. The payload parsers have fuzz targets of their own.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "ipc/ApiIpcFramer.h"

namespace {

constexpr std::uint32_t kMaxFrame = 2048;
constexpr std::uint32_t kMaxLength = kMaxFrame - 4;

bool Accepts(const std::string& frame) {
    if (frame.size() < 6) return false;  // no type byte, or an empty payload
    const char type = frame[4];
    return (type == 'A' || type == 'B' || type == 'C') && frame[5] == '{';
}

std::uint32_t LengthField(const std::string& bytes) {
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(bytes[i]);
    return n;
}

// The wire format and nothing else: bytes pile up; whenever four of them are
// there they give the frame's length, and whenever the whole frame is there it
// goes. A length beyond the buffer ends the stream.
class ReferenceFramer {
public:
    struct Result {
        std::vector<std::string> frames;
        std::vector<std::string> errors;
        bool accepted = true;
        bool outOfStep = false;
    };

    Result Feed(const std::string& block) {
        Result r;
        m_pending += block;
        while (m_pending.size() >= 4) {
            const std::uint32_t length = LengthField(m_pending);
            if (length > kMaxLength) {
                r.errors.push_back("payload length is too large [" + std::to_string(length + 4ul) + "]");
                r.accepted = false;
                r.outOfStep = true;
                m_pending.clear();
                break;
            }
            if (m_pending.size() < length + 4) break;
            const std::string frame = m_pending.substr(0, length + 4);
            m_pending.erase(0, length + 4);
            r.frames.push_back(frame);
            if (!Accepts(frame)) {
                r.errors.push_back("failed to process IPC payload [size " + std::to_string(frame.size()) + "]");
                r.accepted = false;
            }
        }
        return r;
    }

    void Reset() { m_pending.clear(); }

    CApiIpcFramer::Held Held() const {
        if (m_pending.empty()) return CApiIpcFramer::Held::Nothing;
        return m_pending.size() < 4 ? CApiIpcFramer::Held::LengthField : CApiIpcFramer::Held::Frame;
    }

    // The usual 5 bytes, or fewer when the held frame lacks fewer.
    std::uint32_t NextRead() const {
        std::uint32_t lacking = 5;
        if (!m_pending.empty()) {
            const std::uint32_t size = static_cast<std::uint32_t>(m_pending.size());
            lacking = size < 4 ? 5 - size : LengthField(m_pending) + 4 - size;
        }
        return lacking < 5 ? lacking : 5;
    }

private:
    std::string m_pending;
};

std::string Join(const std::vector<std::string>& items) {
    std::ostringstream out;
    for (const auto& item : items) out << "  [" << item.size() << "] " << item.substr(0, 80) << "\n";
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    hxfuzz::StartLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> delivered;
    CApiIpcFramer framer([&](const std::uint8_t* frame, std::uint32_t frameLen) {
        delivered.emplace_back(reinterpret_cast<const char*>(frame), frameLen);
        return Accepts(delivered.back());
    });
    ReferenceFramer reference;
    FuzzedDataProvider input(data, size);
    std::size_t blockNo = 0;
    while (input.remaining_bytes() > 0) {
        const std::size_t readSize = input.ConsumeIntegralInRange<std::size_t>(0, kMaxFrame);
        if (readSize == 0) {
            // The agent went away: the next connection starts with a fresh frame.
            framer.resetPayloadState();
            reference.Reset();
            continue;
        }
        const std::string block = input.ConsumeBytesAsString(readSize);
        if (block.empty()) break;
        ++blockNo;
        const std::string where = "block " + std::to_string(blockNo) + " of " + std::to_string(block.size()) + " bytes";

        hxfuzz::ClearLog();
        delivered.clear();
        const bool accepted =
            framer.feed(reinterpret_cast<const std::uint8_t*>(block.data()), static_cast<std::uint32_t>(block.size()));
        const ReferenceFramer::Result expected = reference.Feed(block);

        HX_FUZZ_CHECK(delivered == expected.frames,
                      where + "\nframer:\n" + Join(delivered) + "reference:\n" + Join(expected.frames));
        const std::vector<std::string> errors = hxfuzz::ErrorMessages();
        HX_FUZZ_CHECK(errors == expected.errors,
                      where + "\nframer:\n" + Join(errors) + "reference:\n" + Join(expected.errors));
        HX_FUZZ_CHECK(accepted == expected.accepted, where);
        HX_FUZZ_CHECK(framer.streamOutOfStep() == expected.outOfStep, where);
        if (framer.streamOutOfStep()) {
            // What the manager does: close, and frame the next connection afresh.
            framer.resetPayloadState();
            reference.Reset();
        }
        HX_FUZZ_CHECK(framer.held() == reference.Held(), where);
        HX_FUZZ_CHECK(framer.bytesToCompleteRead() == reference.NextRead(),
                      where + ": " + std::to_string(framer.bytesToCompleteRead()) + " against " +
                          std::to_string(reference.NextRead()));
    }
    hxfuzz::ClearLog();
    return 0;
}
