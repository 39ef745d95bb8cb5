// The commands that ask the camera one thing: CGI, snapshot, its address on the LAN, its SD card.
#include "base/QueryString.h"
#include "base/Text.h"
#include "core/CCoreWorker.h"
#include "core/CoreLog.h"
#include "sdk/camera/protocol/CDevSearch.h"
#include "websocket/Base64.h"

using Qiv::Response;
using namespace std::chrono_literals;

namespace {

constexpr size_t kMaxCgiSize = 1023;
constexpr int kCgiReplySize = 2048;
constexpr int kPictureSize = 1024 * 1024;

constexpr std::chrono::milliseconds kFirstSearchPause = 15s;
constexpr std::chrono::milliseconds kSearchPause = 5s;
constexpr int kDefaultSearchPasses = 8;
constexpr int kMaxSearchResults = 50;

std::optional<QIVDISCOVERY_NODE> Discover(const std::string& devId, const char* caller)
{
    QIVDISCOVERY_NODE nodes[kMaxSearchResults] = {};
    int count = kMaxSearchResults;
    QivSdk_Discovery(nodes, &count, kSearchPause.count());
    CORE_LOG_FOR(caller, "Discovery again, size:%i", count);

    for (const QIVDISCOVERY_NODE& node : std::span(nodes, count)) {
        if (!devId.empty() && Qiv::FieldText(node.mac) == devId)
            return node;
    }
    return std::nullopt;
}

} // namespace

void CCoreWorker::DoCmdCgi(const tagCTRLMSG& command)
{
    CORE_LOG("DoCmdCgi begin"); // Without its text, which may hold a password.
    const std::string text = command.arguments.Text("cgi");
    int result = QIVCMDRET_OK;
    std::string response;

    if (text.size() > kMaxCgiSize || text.find('\0') != std::string::npos) {
        result = QIVCMDRET_ARGS_ERROR;
    } else if (Qiv::QueryValue(text, "cmd") == "logIn") {
        response = m_session.Get().loginResult; // A second login would take another of the camera's few sessions.
    } else {
        char reply[kCgiReplySize] = {};
        int length = sizeof reply;
        result = QivSdk_CallCGIRaw(m_device.Handle(), text.c_str(), reply, &length, command.arguments.Int("timeout"));
        response = result == QIVCMDRET_OK ? Qiv::FieldText(reply) : "";
    }

    m_page.Reply(Response::CmdCgi, {{"result", result}, {"response", response}});
    CORE_LOG("DoCmdCgi end");
}

void CCoreWorker::DoCmdSnap(const tagCTRLMSG& command)
{
    CORE_LOG("DoCmdSnap");
    const auto picture = std::make_unique_for_overwrite<unsigned char[]>(kPictureSize);
    int length = kPictureSize;
    const int result = QivSdk_NetSnap(m_device.Handle(), command.arguments.Int("timeout"),
                                      reinterpret_cast<char*>(picture.get()), &length);
    const std::string image = result == QIVCMDRET_OK ? base64_encode(picture.get(), length) : "";
    m_page.Reply(Response::CmdSnap, {{"result", result}, {"img", image}});
}

// The pauses let a camera that is restarting come back and be heard. This one time-out counts milliseconds.
void CCoreWorker::DoCmdSearchDevIPAndPort(const tagCTRLMSG& command)
{
    const std::chrono::milliseconds timeout(command.arguments.Int("timeout"));
    const int64_t wanted = (timeout - kFirstSearchPause) / kSearchPause;
    const int64_t passes = wanted > 0 ? wanted : kDefaultSearchPasses;

    for (int64_t pass = 0; pass < passes; ++pass) {
        if (!Qiv::PauseUntil(m_quitting.get_token(), Qiv::After(pass == 0 ? kFirstSearchPause : kSearchPause)))
            return;
        if (const auto node = Discover(m_session.Get().devId, __func__)) {
            CORE_LOG("Discovery ok ip:%0x,port:%i", node->ip, node->webPort);
            m_page.Reply(Response::CmdSearchDevIPAndPort,
                         {{"ip", QivSdk::AddressText(*node)}, {"port", node->webPort}});
            return;
        }
    }
}

// There is no tool for the card to start on this platform.
void CCoreWorker::DoCmdSDManager(const tagCTRLMSG&)
{
    m_page.Reply(Response::CmdSDManager, {{"result", 0}});
}
