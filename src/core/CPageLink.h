#pragma once

#include "websocket/I_Sock.h"

#include <json/value.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace Qiv {

// The "msgid" of what the core sends in answer or of its own accord. The events' are in their table.
enum class Response {
    CmdLogin = 50001,
    CmdAudio = 50004,
    CmdTalk = 50005,
    CmdCgi = 50006,
    CmdSnap = 50007,
    ProductInfo = 50008,
    MsgInitInfo = 50009,
    CmdOpenVideo = 50010,
    CmdCloseVideo = 50011,
    MsgAfterOpenVideoSuccess = 50012,
    CmdSelectFile = 50013,
    CmdGetFileSize = 50014,
    CmdFirmwareUpgrade = 50015,
    MsgAfterFwUpgrade = 50016,
    Msg4FwUpgradeResult = 50017,
    CmdSearchDevIPAndPort = 50018,
    CmdImportConfigFile = 50019,
    CmdSaveRecordPath = 50020,
    CmdGetRecordPath = 50021,
    CmdOpenRecordPath = 50022,
    CmdRecord = 50023,
    CmdSelectRecordPath = 50024,
    CmdSDManager = 50025,
    CmdLoginAgain = 50026,
    RecordOpen = 60001,
    Hello = 1000000,
    ConnectRtmpAgain = 1000005,
    ConnectLiveAgain = 1000006,
};

// The way back to the page: the connection of the latest frame. Safe from any thread.
class CPageLink {
public:
    struct Member {
        const char* key;
        Json::Value value;
    };
    using Members = std::initializer_list<Member>;

    void ReplyOn(I_Sock* connection) { m_pReplySock = connection; }
    I_Sock* Connection() const { return m_pReplySock; }

    // Keeps an admitted connection that has ended, so that every pointer to it stays valid and names no other. Since
    // such an end also ends the core, few are ever kept.
    void Adopt(std::unique_ptr<I_Sock> closed);

    // Each returns the send's result, or 0 when there is no connection. A message that cannot be sent is lost.
    int Send(Json::Value message) const;
    int Reply(Response id, Members members = {}) const { return ReplyTo(Connection(), id, members); }
    static int ReplyTo(I_Sock* connection, Response id, Members members);

private:
    std::atomic<I_Sock*> m_pReplySock = nullptr;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<I_Sock>> m_closed;
};

} // namespace Qiv
