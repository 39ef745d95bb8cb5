// CNvrProtocol: the operations that nothing in the SDK calls.
#include "base/CQivLog.h"
#include "sdk/nvr/protocol/CNvrProtocol.h"

namespace QivSdk::Protocol {

using namespace NVR;
using Qiv::CByteWriter;

int CNvrProtocol::OpenAudio(uint8_t key, int value, int channel)
{
    return LiveRequest(channel, CONTROL_MSG_OPEN_AUDIO, key, CByteWriter().U32Le(channel).U32Le(value).View());
}

// The recorder has no request for it.
int CNvrProtocol::CloseAudio(uint8_t, int)
{
    return QIVCMDRET_OK;
}

int CNvrProtocol::DownLoadRecordByMac(const std::array<uint32_t, 5>& values, std::string_view mac)
{
    QIV_LOG_INFO("CONTROL_MSG_RECORD_DOWNLOAD_MAC %d", CONTROL_MSG_RECORD_DOWNLOAD_MAC);
    CByteWriter payload;
    payload.U32Le(getLoginResult().downloadToken);
    for (const uint32_t value : values)
        payload.U32Le(value);
    return Request(m_download, Needs::Key, CONTROL_MSG_RECORD_DOWNLOAD_MAC, kDownloadKeyByte,
                   payload.Text(mac, kMacSize).View());
}

void CNvrProtocol::CrashDebug(int type, I_Sock* sock, const char* text, const char* tag, Qiv::ByteView bytes)
{
    constexpr size_t kShownBytes = 16;
    QIV_LOG_INFO("[%s %s] type=%d fd=%d %s%s", tag, GetSockDelegate(sock).RoleWord(), type, sock->GetFd(), text,
                 HexText(bytes.first(std::min(bytes.size(), kShownBytes))).c_str());
}

} // namespace QivSdk::Protocol
