// The web server's receive step: requests and frames, in reads whose size the first byte chooses.
#include "websocket/CDataProc.h"
#include "websocket/CWebParse.h"
#include "websocket/CWebSocket.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Plays the input as a connection: reads of at most readSize, then a close by the peer.
class CScriptedSocket : public CWebSocket {
public:
    CScriptedSocket(std::span<const uint8_t> input, size_t readSize)
        : CWebSocket(CWebParse::kMaxUnitSize), m_input(input), m_readSize(readSize)
    {}

    int onRecv(void* buffer, unsigned long size) override
    {
        // With a read size of 3 and 7 bytes left, the reads give 3, 3 and 1, and the next reports
        // the close.
        const size_t count = std::min({size, m_readSize, m_input.size()});
        std::memcpy(buffer, m_input.data(), count);
        m_input = m_input.subspan(count);
        return count > 0 ? static_cast<int>(count) : SOCKETSERVERCLOSE;
    }

    int onSend(const char*, long long, int&) override { return SENDBUF_OK; }

private:
    std::span<const uint8_t> m_input;
    size_t m_readSize;
};

int Callback(int, I_Sock*, char* data, int length, void**)
{
    // The text must be terminated at data[length] at the latest.
    if (std::strlen(data) > static_cast<size_t>(length))
        std::abort();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static CWebParse parser;
    // Adding 1 gives sizes from 1 to 256; a size of 0 would look like a close at once.
    CScriptedSocket socket({data + 1, size - 1}, data[0] + 1);
    socket.SetParse(&parser);
    void* context = nullptr;
    // Each step has a new CDataProc, so what must last between steps is kept in the socket, the
    // parser or the context.
    while (CDataProc().onRecv(socket, Callback, &context) >= 0 && !socket.IsUsrQuit()) {
    }
    return 0;
}
