// The page's commands: the table, their intake on the connection's thread, and the control thread that runs them.
#include "core/CCoreWorker.h"
#include "core/CoreLog.h"
#include "platform/SystemLog.h"

#include <algorithm>

using Qiv::Severity;
using Qiv::SystemLog;

namespace {

// Messages that are acted on at once, ahead of any queued command.
constexpr uint32_t kKeepAlive = 1000001;
constexpr uint32_t kBufferFull = 1000002;
constexpr uint32_t kBufferEmpty = 1000003;
constexpr uint32_t kQuit = 1000004;

constexpr int kShortestFrame = 6; // what a browser sends for an empty message

} // namespace

struct CCoreWorker::CommandRow {
    uint32_t msgId;
    const char* name;
    uint32_t controlId;
    void (CCoreWorker::*handler)(const tagCTRLMSG&);
};

std::span<const CCoreWorker::CommandRow> CCoreWorker::Commands()
{
    static constexpr CommandRow kRows[] = {
        {20001, "WSLogin", 30000, &CCoreWorker::DoCmdLogin},
        {20002, "WSLogout", 30001, &CCoreWorker::DoCmdLogout},
        {20003, "WSAudio", 30002, &CCoreWorker::DoCmdAudio},
        {20004, "WSTalk", 30003, &CCoreWorker::DoCmdTalk},
        {20005, "WSCgi", 30004, &CCoreWorker::DoCmdCgi},
        {20006, "WSSnap", 30005, &CCoreWorker::DoCmdSnap},
        {20007, "WSOpenVideo", 30008, &CCoreWorker::DoCmdOpenVideo},
        {20008, "WSCloseVideo", 30009, &CCoreWorker::DoCmdCloseVideo},
        {20009, "WSSelectFile", 30010, &CCoreWorker::DoCmdSelectFile},
        {20010, "WSGetFileSize", 30011, &CCoreWorker::DoCmdGetFileSize},
        {20011, "WSFirmwareUpgrade", 30012, &CCoreWorker::DoCmdFirmwareUpgrade},
        {20012, "WSSearchDevIPAndPort", 30013, &CCoreWorker::DoCmdSearchDevIPAndPort},
        {20013, "WSImportConfigFile", 30014, &CCoreWorker::DoCmdImportConfigFile},
        {20014, "WSSaveRecordPath", 30015, &CCoreWorker::DoCmdSaveRecordPath},
        {20015, "WSGetRecordPath", 30016, &CCoreWorker::DoCmdGetRecordPath},
        {20016, "WSOpenRecordPath", 30017, &CCoreWorker::DoCmdOpenRecordPath},
        {20017, "WSRecord", 30018, &CCoreWorker::DoCmdRecord},
        {20018, "WSSelectRecordPath", 30019, &CCoreWorker::DoCmdSelectRecordPath},
        {20019, "WSSDManager", 30020, &CCoreWorker::DoCmdSDManager},
        {20020, "WSLoginAgin", 30021, &CCoreWorker::DoCmdLoginAgain},
    };
    return kRows;
}

int CCoreWorker::DelegateMethod(int type, I_Sock* connection, char* data, int length, void** context)
{
    SystemLog(Severity::Warning, "Core DelegateMethod type=%d len=%d", type, length);
    Qiv::NSLog("------------------: %s  :   %d  :   Core DelegateMethod type=%d len=%d", __func__, __LINE__, type,
               length);

    // Only a page's WebSocket counts: any web site can send a request here, or open a connection and leave.
    auto& worker = *static_cast<CCoreWorker*>(*context);
    if (type == WEBSVR_OPENED) {
        worker.m_pageCame.Set();
    } else if (type == WEBSVR_CLOSED) {
        // Frames come only on admitted connections, so no other was ever the reply connection or a command's
        // sender, and nothing can point to it. An admitted one ends the core.
        std::unique_ptr<I_Sock> closed(connection);
        if (closed->GetParseState().admitted) {
            worker.m_page.Adopt(std::move(closed));
            CORE_LOG("tell manager out");
            worker.Quit();
        }
    } else if (type == WEBSVR_CGI || length < kShortestFrame) {
        CORE_LOG("core quite!!");
        connection->UsrQuit();
    } else {
        worker.Init();
        worker.DoWebSocketMethod(connection, data);
    }
    return 0;
}

void CCoreWorker::DoWebSocketMethod(I_Sock* connection, const char* text)
{
    m_page.ReplyOn(connection);
    const auto message = Qiv::CPageObject::Parse(text);
    const uint32_t msgId = message.UInt("msgId");
    switch (msgId) {
    case kKeepAlive:
        return AliveKeeper();
    case kBufferFull:
        return FlashBufferFull();
    case kBufferEmpty:
        return FlashBufferEmpty();
    case kQuit:
        return WebTellQuit();
    }

    const auto row = std::ranges::find(Commands(), msgId, &CommandRow::msgId);
    if (row == Commands().end()) {
        CORE_LOG("Core unknow cmd");
        return;
    }
    SystemLog(Severity::Warning, "------------------: %s", row->name);
    m_ctrlThread.PostMsg({row->controlId, message.Object("cmdObject"), connection});
}

void CCoreWorker::CtrlThreadWork()
{
    while (const auto command = m_ctrlThread.WaitMsg({})) {
        if (command->id == kCtrlQuit)
            break;
        if (const auto row = std::ranges::find(Commands(), command->id, &CommandRow::controlId);
            row != Commands().end())
            (this->*row->handler)(*command);
    }
    CORE_LOG("ctrl thread get a quit msg");
}

void CCoreWorker::AliveKeeper()
{
    m_spare.dwTick = GetTickCount();
    CORE_LOG("Get hello response at %u", m_spare.dwTick.load());
}

void CCoreWorker::FlashBufferFull()
{
    CORE_LOG("FlashBufferFull begin m_dwBufferFullCount=%u", m_spare.dwBufferFullCount.load());
    m_spare.bBufferFull = true;
    m_spare.dwBufferFullTick = GetTickCount();
    CORE_LOG("FlashBufferFull end m_dwBufferFullCount=%u", ++m_spare.dwBufferFullCount);
}

void CCoreWorker::FlashBufferEmpty()
{
    CORE_LOG("FlashBufferEmpty begin");
    m_spare.bBufferFull = false;
}
