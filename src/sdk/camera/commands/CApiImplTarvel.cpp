// The command layer's life, and its session record.
#include "sdk/camera/commands/CApiImplTarvel.h"

#include "base/Text.h"
#include "sdk/camera/protocol/CIPCFactory.h"

#include <utility>

namespace QivSdk {

using namespace Protocol;

CApiImplTarvel::CApiImplTarvel()
{
    m_coreMgr[kMediaChannel].IgnoreId();
}

CApiImplTarvel::~CApiImplTarvel()
{
    Release();
}

void CApiImplTarvel::SetUsrInfo(const tagUsrInfo& info, MediaCallbacks media, StateCallback state)
{
    m_usrInfo.Update([&](tagUsrInfo& record) { record = info; });

    std::lock_guard lock(m_mutex);
    if (m_pTarvel)
        return;
    m_stateCallback = std::move(state);
    Callbacks callbacks{
        .notify = [this](const Notification& notification) { OnNotify(notification); },
        .cgiManager = [this](CGIMNG_TYPE type,
                             HttpRequest* request) { m_coreMgr[kControlChannel].CgiManager(type, request); },
        .stream = std::move(media),
    };
    if (auto* made = CIPCFactory::CreateProtocolWork(QIVIPC_H264, info.connectType, m_usrInfo, std::move(callbacks)))
        m_pTarvel.reset(made, [](Tarvel* protocol) { CIPCFactory::DeleteProtocolWork(QIVIPC_H264, protocol); });
}

std::shared_ptr<CTarvelProtocol> CApiImplTarvel::GetProtocol() const
{
    std::lock_guard lock(m_mutex);
    return m_pTarvel;
}

void CApiImplTarvel::SetUsrNameAndPwd(const char* user, const char* password)
{
    m_usrInfo.Update([&](tagUsrInfo& info) {
        Qiv::CopyText(info.usr, Qiv::TextOf(user));
        Qiv::CopyText(info.pwd, Qiv::TextOf(password));
    });
}

void CApiImplTarvel::AdoptCredentials(std::string_view account, const std::optional<std::string>& user,
                                      const std::optional<std::string>& password)
{
    m_usrInfo.Update([&](tagUsrInfo& info) {
        if (account != info.usr)
            return;
        if (user)
            Qiv::CopyText(info.usr, *user);
        if (password)
            Qiv::CopyText(info.pwd, *password);
    });
}

int CApiImplTarvel::CompareUsrInfo(const char* user, const char* password) const
{
    const tagUsrInfo info = m_usrInfo.Get();
    return Qiv::TextOf(user) == info.usr && Qiv::TextOf(password) == info.pwd;
}

int CApiImplTarvel::GetUsrInfo(tagUsrInfo* info) const
{
    if (!info)
        return QIVCMDRET_ARGS_ERROR;
    *info = m_usrInfo.Get();
    return QIVCMDRET_OK;
}

void CApiImplTarvel::SwitchStream(QIVSTREAM_TYPE type)
{
    m_usrInfo.Update([type](tagUsrInfo& info) { info.streamType = type; });
}

std::stop_token CApiImplTarvel::CancelToken() const
{
    std::lock_guard lock(m_mutex);
    return m_cancel.get_token();
}

void CApiImplTarvel::CancelAllNetCmd()
{
    std::unique_lock lock(m_mutex);
    std::stop_source running = m_bReleasing ? m_cancel : std::exchange(m_cancel, {});
    lock.unlock();

    running.request_stop();
    for (CCoreManager& manager : m_coreMgr)
        manager.CancelAll();
}

void CApiImplTarvel::WillBeRelease()
{
    {
        std::lock_guard lock(m_mutex);
        m_bReleasing = true;
    }
    for (CCoreManager& manager : m_coreMgr)
        manager.WillBeRelease();
    CancelAllNetCmd();
    m_eventGate.Close();
}

void CApiImplTarvel::Release()
{
    std::unique_lock lock(m_mutex);
    const auto protocol = std::move(m_pTarvel);
    lock.unlock();
    if (!protocol)
        return;

    protocol->QuitP2P();
    protocol->StopWork();
    CancelAllNetCmd();
}

} // namespace QivSdk
