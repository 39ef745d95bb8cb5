#include "sdk/camera/idlink/CMutilIdLink.h"
#include "sdk/nvr/proxy/IRdtSession.h"

namespace QivSdk {
namespace {

constexpr int kChannelTimeoutMs = 30000;

class CIdLinkSession final : public IRdtSession {
public:
    int Connect(const std::string& uid, const std::stop_token& stop) override
    {
        return UnlessStopped(stop, [&] { return m_idlink._connect(uid.c_str()); });
    }

    int CreateChannels(int& controlRdt, int& mediaRdt, const std::stop_token& stop) override
    {
        const int result = UnlessStopped(stop, [&] { return m_idlink._createChannel(kChannelTimeoutMs); });
        controlRdt = *m_idlink._getChannel(0);
        mediaRdt = *m_idlink._getChannel(1);
        return result;
    }

    int CreateMediaChannel(int& mediaRdt, const std::stop_token& stop) override
    {
        return UnlessStopped(stop, [&] { return m_idlink._createChannel2Only(kChannelTimeoutMs, &mediaRdt); });
    }

    void CloseChannel(int rdt) override { m_idlink._closeRDT(rdt); }
    void Close() override { m_idlink._closesocket(); }

    int Send(int rdt, Qiv::ByteView data) override
    {
        return m_idlink._send(rdt, Qiv::AsText(data).data(), static_cast<int>(data.size()));
    }

    int Recv(int rdt, std::span<uint8_t> buffer, Qiv::Deadline deadline, const std::stop_token& stop) override
    {
        return m_idlink.RecvSome(rdt, buffer, deadline, stop);
    }

private:
    template <class Step>
    int UnlessStopped(const std::stop_token& stop, Step step)
    {
        m_idlink._resetUserQuit();
        const std::stop_callback quitOnStop(stop, [this] { m_idlink.UserQuit(); });
        return step();
    }

    CMutilIdLink m_idlink;
};

} // namespace

std::unique_ptr<IRdtSession> MakeIdLinkSession()
{
    return std::make_unique<CIdLinkSession>();
}

} // namespace QivSdk
