// The agent link's framing: turns the blocks that reads deliver into whole
// frames, wherever the read boundaries fall, and hands each frame to a handler.
// It knows nothing of sockets: the connection manager reads into its receive
// buffer, and a test or a fuzzer feeds it bytes directly.
#pragma once

#include <cstdint>
#include <functional>

#include "ipc/WireFormat.h"

class CApiIpcFramer {
public:
    static constexpr std::uint32_t kRecvBufferSize = hxwire::kMaxFrameSize;
    // Fewest bytes a read waits for while no part of a frame is held.
    static constexpr std::uint32_t kMinReadBytes = hxwire::kFrameHeaderSize;

    // One whole frame, from its length field on; false rejects it.
    using FrameHandler = std::function<bool(const std::uint8_t* frame, std::uint32_t frameLen)>;

    // Which part of a frame is held between two reads.
    enum class Held {
        Nothing,      // the next byte starts a frame
        LengthField,  // fewer than 4 bytes of a length field
        Frame,        // the length field and some, not all, of the rest
    };

    explicit CApiIpcFramer(FrameHandler onFrame);
    CApiIpcFramer(const CApiIpcFramer&) = delete;
    CApiIpcFramer& operator=(const CApiIpcFramer&) = delete;

    // Every read fills this buffer from its first byte.
    std::uint8_t* recvBuffer() { return m_recvBuffer; }

    // Consumes dataLen bytes of the receive buffer from uiRecvBufferOffset: hands
    // on every whole frame, holds the start of an unfinished one. False when a
    // frame was rejected or the data could not be taken; the rest of the block
    // is still framed unless the stream is out of step.
    bool processReceivedData(std::uint32_t dataLen, std::uint32_t uiRecvBufferOffset);
    // Copies one block into the receive buffer and processes it, as a read would.
    bool feed(const std::uint8_t* data, std::uint32_t size);

    // After a length field that no frame can have: where the next frame starts
    // is unknown, so nothing more of this stream can be framed.
    bool streamOutOfStep() const { return m_bStreamOutOfStep; }
    Held held() const;
    // What the next read must bring at least: the usual minimum, or less when
    // the held frame lacks fewer bytes than that.
    std::uint32_t bytesToCompleteRead() const;
    // Drops whatever is held; the next byte starts a frame.
    void resetPayloadState();

private:
    bool beginFrame(const std::uint8_t* src, std::uint32_t dataLen, std::uint32_t& used);
    bool continueLengthField(const std::uint8_t* src, std::uint32_t dataLen, std::uint32_t& used);
    bool continueFrame(const std::uint8_t* src, std::uint32_t dataLen, std::uint32_t& used);
    bool acceptLengthField(const std::uint8_t* header);
    bool dispatchFrame(const std::uint8_t* frame, std::uint32_t frameLen);

    FrameHandler m_onFrame;
    std::uint8_t m_recvBuffer[kRecvBufferSize];
    // A frame that spans reads is put together here: no frame is longer than a
    // read can be, and one buffer for the connection's life serves them all.
    std::uint8_t m_payloadBuffer[kRecvBufferSize];
    std::uint32_t m_uiCurrentPayloadLen;
    std::uint32_t m_uiCurrentPayloadPopulatedLen;
    // A length field cut by a read boundary waits here until its last byte comes.
    std::uint8_t m_partialLengthField[hxwire::kLengthFieldSize];
    std::uint32_t m_uiPartialLengthFieldLen;
    bool m_bStreamOutOfStep;
};
