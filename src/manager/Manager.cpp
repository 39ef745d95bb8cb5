#include "manager/Manager.h"

#include "base/CoreSecret.h"
#include "base/HttpHead.h"
#include "base/QueryString.h"
#include "base/Settings.h"
#include "manager/CCoreInfo.h"
#include "platform/Process.h"
#include "platform/SystemLog.h"
#include "websocket/PageJson.h"

#include <cstdlib>

using Qiv::Severity;
using Qiv::SystemLog;

namespace {

constexpr unsigned short kPort = 50000;
constexpr unsigned short kSslPort = 50001;
constexpr uint32_t kRequestPort = 20000;
constexpr int kPortReply = 50000;

struct WebSocketMsgHeader {
    uint16_t version = 0;
    uint32_t msgId = 0;
    uint64_t groupId = 0;
    int32_t sequence = 0;
    int32_t dataLen = 0;
};

// The context of a connection that has asked for a core. With a context the connection is ours to delete, and
// sharing it lets a reply that is under way outlast the connection's end.
using Page = std::shared_ptr<I_Sock>;

CCoreInfo g_CoreInfo;

bool CreateProcessByConsole(uint64_t groupId, const std::string& secret, Qiv::ChildProcess& process)
{
    const std::string path = Qiv::Settings::Get().corePath;
    Qiv::NSLog("LaunchPath:%s", path.c_str());
    const std::error_code error = Qiv::StartProcess({path, std::to_string(kPort), std::to_string(groupId)},
                                                    {std::string(Qiv::kCoreSecretVariable) + "=" + secret}, &process);
    if (error) {
        SystemLog(Severity::Error, "cannot start %s: %s", path.c_str(), error.message().c_str());
        Qiv::Complain("cannot start the core %s: %s (see QIV_CORE_PATH)", path.c_str(), error.message().c_str());
    }
    return !error;
}

void RequsetPort(const WebSocketMsgHeader& header, const Page& page)
{
    const auto groupId = static_cast<uint32_t>(header.groupId);
    if (_CORE_INFO_ known; g_CoreInfo.Find(groupId, &known))
        SystemLog(Severity::Warning, "groupid=%u already exist", groupId);

    // The records come first, since the core may report before the launch returns.
    const std::string secret = Qiv::NewCoreSecret();
    const unsigned limit = Qiv::Settings::Get().maxCores;
    if (!g_CoreInfo.AddChild(groupId, secret, limit)) {
        // As for a core that cannot be started: the page is not answered.
        SystemLog(Severity::Error, "groupid=%u: cannot start a core: %u run already (see QIV_MAX_CORES)", groupId,
                  limit);
        return;
    }
    g_CoreInfo.Add({0, page, groupId});
    if (Qiv::ChildProcess process; CreateProcessByConsole(groupId, secret, process)) {
        if (!process.handle)
            SystemLog(Severity::Warning, "groupid=%u: core %d has no process handle, and will end only by itself",
                      groupId, process.pid);
        g_CoreInfo.Launched(secret, std::move(process));
    } else {
        g_CoreInfo.DropChild(secret);
        g_CoreInfo.Withdraw(groupId, page.get());
    }
}

void ResponseRequestPort(const _CORE_INFO_& record)
{
    Json::Value reply;
    reply["ver"] = "1";
    reply["msgid"] = kPortReply;
    reply["groupid"] = record.groupId;
    reply["dstPort"] = static_cast<int>(record.port);
    reply["seviceVer"] = "5.2.0.1";
    if (const Page page = record.page.lock())
        Qiv::SendJson(*page, reply);
}

void DoWebsocketMethod(I_Sock* connection, const char* text, void** context)
{
    const auto request = Qiv::CPageObject::Parse(text);
    const WebSocketMsgHeader header{
        .version = static_cast<uint16_t>(request.UInt("version")),
        .msgId = request.UInt("msgId"),
        .groupId = static_cast<uint32_t>(request.UInt64("groupId")),
        .sequence = request.Int("sequence"),
        .dataLen = request.Int("dataLen"),
    };

    // A core of group 0 could never report itself.
    if (header.msgId != kRequestPort || header.groupId == 0)
        return;
    if (!*context)
        *context = new Page(connection);
    RequsetPort(header, *static_cast<Page*>(*context));
}

void DoCgiMethod(I_Sock* connection, std::string_view target)
{
    std::string command;
    unsigned port = 0;
    unsigned groupId = 0;
    GetStringValue(target, "cmd", command);
    GetUIntValue(target, "bindPort", port);
    GetUIntValue(target, "groupid", groupId);
    if (port == 0 || groupId == 0 || (command != "core" && command != "core_out"))
        return;

    // Only a core that we started knows its secret; any web page can send the rest.
    const std::string_view secret =
        Qiv::FindHeader(connection->GetParseState().requestHead, Qiv::kCoreSecretHeader).value_or("");
    CCoreInfo::Notice notice = CCoreInfo::Notice::Foreign;
    if (command == "core") {
        std::optional<_CORE_INFO_> request;
        notice = g_CoreInfo.Ready(secret, groupId, port, request);
        if (notice != CCoreInfo::Notice::Foreign)
            SystemLog("groupid=%u core process startup", groupId);
        if (request)
            ResponseRequestPort(*request);
    } else {
        notice = g_CoreInfo.Leaving(secret, groupId, port);
        if (notice != CCoreInfo::Notice::Foreign)
            SystemLog("groupid=%u core process stop", groupId);
    }

    constexpr std::string_view kOk =
        "HTTP/1.1 200 OK\r\nServer: vrk\r\nContent-Length: 2\r\nConnection: Close\r\n\r\nok";
    constexpr std::string_view kForbidden =
        "HTTP/1.1 403 Forbidden\r\nServer: vrk\r\nContent-Length: 0\r\nConnection: Close\r\n\r\n";
    if (notice == CCoreInfo::Notice::Foreign) {
        SystemLog(Severity::Warning, "refused a notice that no core of ours sent");
        connection->SendTimeOut(kForbidden.data(), kForbidden.size(), kSendTries);
        return connection->UsrQuit();
    }
    connection->SendTimeOut(kOk.data(), kOk.size(), kSendTries);
}

} // namespace

int DelegateMethod(int type, I_Sock* connection, char* data, int /*length*/, void** context)
{
    SystemLog("DelegateMethod type=%d", type);
    switch (type) {
    case WEBSVR_MESSAGE:
        DoWebsocketMethod(connection, data, context);
        break;
    case WEBSVR_CGI:
        DoCgiMethod(connection, data);
        break;
    case WEBSVR_CLOSED:
        g_CoreInfo.Forget(connection);
        delete static_cast<Page*>(*context);
        break;
    case WEBSVR_OPENED:
        break;
    default:
        SystemLog(Severity::Error, "delegate type is unknow!!!!");
    }
    return 0;
}

int ServiceWork()
{
    Qiv::CSignalWatch signals;
    SystemLog("service start");

    CWebSvr* server = WebSocketGetInstance();
    const int listening = WebSocketCreateSvr(server, kPort, kSslPort);
    SystemLog("websocket svr start ret=%d", listening);
    if (listening) {
        signals.Start([server] { WebSocketUserQuit(server); }, [](int pid) { g_CoreInfo.Reaped(pid); });
        WebSocketServerRun(server, DelegateMethod, nullptr);
        signals.Stop();
    } else {
        Qiv::Complain("cannot listen on 127.0.0.1:%d: is another manager running?", kPort);
    }

    WebSocketReleaseInstance(server);
    SystemLog("service end");
    return listening ? EXIT_SUCCESS : EXIT_FAILURE;
}
