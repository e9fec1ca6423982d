// Framing: each frame is a 4-byte little-endian length field (type byte plus
// payload), the type byte and the JSON payload, back to back on the stream.
//
// The framer keeps its place in the stream across read boundaries and bad
// frames, since one byte lost or taken twice would shift every later frame:
//   - a header cut by a read boundary is kept and completed by the next read,
//     and a read completes with what a held frame lacks when that is fewer
//     than 5 bytes, so no frame's tail waits for the agent's next message;
//   - after a rejected frame the rest of the block is still framed: that
//     frame's length was sound, so the next one starts right behind it;
//   - a length beyond the buffer is the one fault that loses the place, and
//     the manager then starts the connection over.

#include "ipc/ApiIpcFramer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "log/AppLog.h"

namespace {
constexpr std::uint32_t kLengthFieldSize = hxwire::kLengthFieldSize;
// kept: the framing records' label is a fixed log identity from when the
// manager framed its reads itself; log readers select these records by it.
constexpr char kFramingLabel[] = "CApiIpcMgr::processReceivedData";

// The frame that spans reads is put together in a buffer of the read's size.
static_assert(hxwire::kMaxLengthField + kLengthFieldSize <= CApiIpcFramer::kRecvBufferSize,
              "every frame that a length field accepts fits the payload buffer");
}  // namespace

CApiIpcFramer::CApiIpcFramer(FrameHandler onFrame)
    : m_onFrame(std::move(onFrame)),
      m_recvBuffer{},
      m_payloadBuffer{},
      m_uiCurrentPayloadLen(0),
      m_uiCurrentPayloadPopulatedLen(0),
      m_partialLengthField{},
      m_uiPartialLengthFieldLen(0),
      m_bStreamOutOfStep(false) {}

CApiIpcFramer::Held CApiIpcFramer::held() const {
    if (m_uiPartialLengthFieldLen > 0) return Held::LengthField;
    if (m_uiCurrentPayloadPopulatedLen > 0) return Held::Frame;
    return Held::Nothing;
}

// A read waits for 5 bytes, a whole header, unless a held frame lacks fewer:
// waiting for 5 would hold that frame until the agent sends something more,
// possibly minutes later, so the read completes with what the frame lacks.
std::uint32_t CApiIpcFramer::bytesToCompleteRead() const {
    std::uint32_t lacking = kMinReadBytes;
    switch (held()) {
        case Held::LengthField: lacking = hxwire::kFrameHeaderSize - m_uiPartialLengthFieldLen; break;
        case Held::Frame: lacking = m_uiCurrentPayloadLen - m_uiCurrentPayloadPopulatedLen; break;
        case Held::Nothing: break;
    }
    return std::min(lacking, kMinReadBytes);
}

void CApiIpcFramer::resetPayloadState() {
    m_uiCurrentPayloadLen = 0;
    m_uiCurrentPayloadPopulatedLen = 0;
    m_uiPartialLengthFieldLen = 0;
    m_bStreamOutOfStep = false;
}

bool CApiIpcFramer::feed(const std::uint8_t* data, std::uint32_t size) {
    // A block the buffer cannot hold is refused by the bounds check below.
    if (size <= kRecvBufferSize && size > 0) std::memcpy(m_recvBuffer, data, size);
    return processReceivedData(size, 0);
}

bool CApiIpcFramer::processReceivedData(std::uint32_t dataLen, std::uint32_t uiRecvBufferOffset) {
    bool bAllAccepted = true;
    for (;;) {
        HX_LOG(LOG_DEBUG, kFramingLabel,
               "processReceivedData: dataLen = %u, uiRecvBufferOffset = %u, "
               "m_uiCurrentPayloadPopulatedLen = %u, m_uiCurrentPayloadLen = %u",
               dataLen, uiRecvBufferOffset, m_uiCurrentPayloadPopulatedLen, m_uiCurrentPayloadLen);
        if (static_cast<std::uint64_t>(dataLen) + uiRecvBufferOffset > kRecvBufferSize) {
            HX_LOG(LOG_ERROR, kFramingLabel, "Received data exceeds maximum expected length");
            return false;
        }
        if (dataLen == 0) return bAllAccepted;

        const std::uint8_t* src = m_recvBuffer + uiRecvBufferOffset;
        std::uint32_t used = 0;
        bool bAccepted = false;
        switch (held()) {
            case Held::LengthField: bAccepted = continueLengthField(src, dataLen, used); break;
            case Held::Frame: bAccepted = continueFrame(src, dataLen, used); break;
            case Held::Nothing: bAccepted = beginFrame(src, dataLen, used); break;
        }
        // A rejected frame's length was sound, so the next frame starts right
        // behind it and the rest of the block is framed on; dropping the rest
        // would lose good frames and, when the block ends inside one, put the
        // stream out of step.
        if (!bAccepted) {
            bAllAccepted = false;
            if (m_bStreamOutOfStep) return false;
        }
        if (used >= dataLen) return bAllAccepted;
        dataLen -= used;
        uiRecvBufferOffset += used;
    }
}

bool CApiIpcFramer::beginFrame(const std::uint8_t* src, std::uint32_t dataLen, std::uint32_t& used) {
    // Fewer than 5 bytes here are a header cut by a read boundary: kept, and
    // completed by the next read. Rejecting them would lose the header, and
    // every later frame would be read from the wrong place.
    if (dataLen < kLengthFieldSize) {
        std::memcpy(m_partialLengthField, src, dataLen);
        m_uiPartialLengthFieldLen = dataLen;
        used = dataLen;
        return true;
    }
    used = dataLen;
    if (!acceptLengthField(src)) return false;
    if (dataLen < m_uiCurrentPayloadLen) {
        std::memcpy(m_payloadBuffer, src, dataLen);
        m_uiCurrentPayloadPopulatedLen = dataLen;
        return true;
    }
    used = m_uiCurrentPayloadLen;
    return dispatchFrame(src, m_uiCurrentPayloadLen);
}

bool CApiIpcFramer::continueLengthField(const std::uint8_t* src, std::uint32_t dataLen, std::uint32_t& used) {
    used = std::min(kLengthFieldSize - m_uiPartialLengthFieldLen, dataLen);
    std::memcpy(m_partialLengthField + m_uiPartialLengthFieldLen, src, used);
    m_uiPartialLengthFieldLen += used;
    if (m_uiPartialLengthFieldLen < kLengthFieldSize) return true;

    m_uiPartialLengthFieldLen = 0;
    if (!acceptLengthField(m_partialLengthField)) return false;
    // A zero length field is a whole frame of its own.
    if (m_uiCurrentPayloadLen == kLengthFieldSize) return dispatchFrame(m_partialLengthField, kLengthFieldSize);
    std::memcpy(m_payloadBuffer, m_partialLengthField, kLengthFieldSize);
    m_uiCurrentPayloadPopulatedLen = kLengthFieldSize;
    return true;
}

bool CApiIpcFramer::continueFrame(const std::uint8_t* src, std::uint32_t dataLen, std::uint32_t& used) {
    const std::uint32_t missing = m_uiCurrentPayloadLen - m_uiCurrentPayloadPopulatedLen;
    if (dataLen < missing) {
        std::memcpy(m_payloadBuffer + m_uiCurrentPayloadPopulatedLen, src, dataLen);
        m_uiCurrentPayloadPopulatedLen += dataLen;
        used = dataLen;
        return true;
    }
    std::memcpy(m_payloadBuffer + m_uiCurrentPayloadPopulatedLen, src, missing);
    used = missing;
    // Nothing is read while the frame is handled, so the buffer stays as it is.
    const bool bAccepted = dispatchFrame(m_payloadBuffer, m_uiCurrentPayloadLen);
    resetPayloadState();
    return bAccepted;
}

// Takes the length field at `header`; false when the frame could not fit the
// receive buffer.
bool CApiIpcFramer::acceptLengthField(const std::uint8_t* header) {
    const std::uint32_t length = hxwire::DecodeLengthField(header);
    m_uiCurrentPayloadLen = length + kLengthFieldSize;
    if (length <= hxwire::kMaxLengthField) return true;
    HX_LOG(LOG_ERROR, kFramingLabel, "payload length is too large [%lu]",
           static_cast<unsigned long>(length) + kLengthFieldSize);
    // Reading on would take the next read for the start of a frame, but it
    // most likely continues the oversize one, and its bytes would be taken for
    // length fields. Nothing later in this stream can be trusted, so the
    // manager starts the connection over.
    m_bStreamOutOfStep = true;
    return false;
}

bool CApiIpcFramer::dispatchFrame(const std::uint8_t* frame, std::uint32_t frameLen) {
    if (m_onFrame(frame, frameLen)) return true;
    HX_LOG(LOG_ERROR, kFramingLabel, "failed to process IPC payload [size %lu]", static_cast<unsigned long>(frameLen));
    return false;
}
