// Feeds answer packets to the receiver's packet judging and piece taking, as a receive does:
// byte 0 is the reader's instance id, bytes 1..2 the QuorId it asks for, the rest the packet.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "probe_interface/answer_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) {
        return 0;
    }
    using quordll::AnswerBuffer;
    const int instance = data[0] % 101;
    const std::uint16_t asked = static_cast<std::uint16_t>(data[1] | (data[2] << 8));
    // A copy of exactly the bytes read, so that a read past them is caught.
    std::vector<std::uint8_t> packet(data + 3, data + size);
    AnswerBuffer buffer;
    buffer.Load(packet.data(), static_cast<int>(packet.size()));
    std::uint8_t piece[quordll::kPacketSize];
    for (int receives = 0; buffer.IsFull() && receives < 4352; ++receives) {
        switch (buffer.Judge(instance, asked)) {
        case AnswerBuffer::Verdict::Take:
            buffer.TakePiece(piece, static_cast<int>(sizeof piece) - receives);
            break;
        case AnswerBuffer::Verdict::Foreign: {
            std::uint8_t block[quordll::kPacketSize];
            std::memcpy(block, buffer.Data(), sizeof block);
            buffer.Clear();
            break;
        }
        default:
            buffer.Clear();
            break;
        }
    }
    return 0;
}
