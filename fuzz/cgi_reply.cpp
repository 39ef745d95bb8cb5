// A camera's reply, read by one command of each shape.
#include "base/CQivLog.h"
#include "sdk/camera/commands/typed/CTypedCommands.h"

#include <memory>

namespace {

// Stands in for the network: a typed command builds its request as usual, but its reader gets the
// stored text as the reply.
class CCannedCamera : public QivSdk::CTypedCommands {
public:
    explicit CCannedCamera(std::string reply) : m_reply(std::move(reply)) {}

private:
    int RunCgi(const QivSdk::CgiCommand& command, int, const QivSdk::ReplyReader& read) override
    {
        // The command itself decides how its reply is read, so the parsing that runs here is the
        // real one.
        return command.ReadReply(m_reply, read);
    }
    void AdoptCredentials(std::string_view, const std::optional<std::string>&,
                          const std::optional<std::string>&) override
    {}

    // A copy of its own, since several commands read it one after another.
    const std::string m_reply;
};

// Room for one output, in a block of its own so that a write past it is seen.
template <class Record>
std::unique_ptr<Record> Room()
{
    // The record is zeroed, and the temporary that owns it lives until the command that fills it
    // has returned.
    return std::make_unique<Record>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setLogLevel(kLogSilent);
    const std::string text(data, data + size);
    // The raw text tests the outer parsing. The second form puts the same text behind a result of
    // 0, so that it is read as the fields of a successful reply: "<a>1</a>" becomes
    // "<CGI_Result><result>0</result><a>1</a></CGI_Result>".
    for (const std::string& reply : {text, "<CGI_Result><result>0</result>" + text + "</CGI_Result>"}) {
        CCannedCamera camera(reply);
        camera.GetDevState(0, Room<DevState>().get());
        camera.GetUserList(0, Room<UsrList>().get());
        camera.GetSessionList(0, Room<SessionList>().get());
        camera.PTZGetPresetPointList(0, Room<QIVRESETPOINTLIST>().get());
        camera.GetMusicListsName(0, Room<MusicListNameList>().get());
        camera.GetMotionDetectConfig1(0, Room<MotionDetectConfig1>().get());
        camera.GetLog(0, Room<LogInfo>().get(), Room<GetLogInfo>().get());
        camera.GetProductModelName(0, std::make_unique<char[]>(QIV_TEXT_SIZE).get());
    }
    return 0;
}
