#include "sdk/camera/protocol/CIPCFactory.h"

#include "base/CQivLog.h"
#include "base/Text.h"
#include "sdk/camera/idlink/CIdLink.h"
#include "sdk/camera/protocol/CTarvelProtocolEncrypt.h"
#include "sdk/camera/protocol/CTarvelProtocolVX.h"
#include "sdk/camera/protocol/CVX.h"
#include "sdk/net/CNetFactory.h"

namespace QivSdk::Protocol {
namespace {

// The last four characters of a long UID only choose the road. The services know the camera without them.
constexpr size_t kLongUidSize = 24;
constexpr size_t kShortUidSize = 20;

// The channel sockets of every camera on the IDLINK road.
struct SocketList {
    std::mutex mutex;
    std::vector<std::weak_ptr<CIdLink>> sockets;
};

SocketList& IdLinkSockets()
{
    // Never destroyed, since a program may exit without stopping the SDK.
    static auto* const list = new SocketList;
    return *list;
}

// These UIDs belong to a service that the SDK does not speak. The long form is left in the record as the short one.
bool IsQvkUid(CSharedUsrInfo& usrInfo)
{
    const std::string uid = usrInfo.Get().uid;
    if (!uid.starts_with('Q'))
        return false;
    if (uid.size() == 18 && uid.back() == 'V') {
        usrInfo.Update([&](tagUsrInfo& info) { Qiv::CopyText(info.uid, uid.substr(1, 13)); });
        return true;
    }
    return uid.size() == 14 && uid.find("QVK") != std::string::npos;
}

CTarvelProtocol* CreateForIdLink(CSharedUsrInfo& usrInfo)
{
    QIV_LOG_INFO("CreateProtocolWork:conType idlink p2p");
    usrInfo.Update([](tagUsrInfo& info) { Qiv::CopyText(info.url, info.uid); });
    const auto session = std::make_shared<CMutilIdLink>();
    const auto control = std::make_shared<CIdLink>(session, QIV_TRUE);
    const auto media = std::make_shared<CIdLink>(session, QIV_FALSE);

    const std::lock_guard lock(IdLinkSockets().mutex);
    auto& sockets = IdLinkSockets().sockets;
    std::erase_if(sockets, [](const std::weak_ptr<CIdLink>& socket) { return socket.expired(); });
    sockets.insert(sockets.end(), {control, media});
    return new CTarvelProtocolIdLink(usrInfo, control, media);
}

CTarvelProtocol* CreateForUid(CSharedUsrInfo& usrInfo)
{
    if (IsQvkUid(usrInfo))
        return nullptr;

    const std::string wholeUid = usrInfo.Get().uid;
    if (wholeUid.size() == kLongUidSize)
        usrInfo.Update([](tagUsrInfo& info) { info.uid[kShortUidSize] = '\0'; });

    if (CVxTunnel::IsMarked(wholeUid, CTarvelProtocolVX::kUidMarker)) {
        QIV_LOG_INFO("CreateProtocolWork:conType vx p2p");
        return new CTarvelProtocolVX(usrInfo, std::make_shared<CVX>(), std::make_shared<CVX>(), wholeUid);
    }
    return CreateForIdLink(usrInfo);
}

CTarvelProtocol* Create(QIVDEV_TYPE type, QIVIPC_CONNECTTION_TYPE connectType, CSharedUsrInfo& usrInfo)
{
    if (type != QIVIPC_H264) {
        QIV_LOG_INFO("CreateProtocolWork:conType %s", type == QIVIPC_MJ ? "QIVIPC_MJ" : "default");
        return nullptr;
    }
    if (connectType == QIVCNTYPE_IP) {
        QIV_LOG_INFO("CreateProtocolWork:conType == QIVCNTYPE_IP");
        return new CTarvelProtocolEncrypt(usrInfo, CNetFactory::CreateSharedTcp(), CNetFactory::CreateSharedTcp());
    }
    return connectType == QIVCNTYPE_P2P ? CreateForUid(usrInfo) : nullptr;
}

} // namespace

CTarvelProtocol* CIPCFactory::CreateProtocolWork(QIVDEV_TYPE type, QIVIPC_CONNECTTION_TYPE connectType,
                                                 CSharedUsrInfo& usrInfo, Callbacks callbacks)
{
    usrInfo.Update([&](tagUsrInfo& info) { info.connectType = connectType; });
    CTarvelProtocol* protocol = Create(type, connectType, usrInfo);
    if (protocol)
        protocol->onSetFnNotify(std::move(callbacks));
    else
        QIV_LOG_INFO("CreateProtocolWork failed: IPC type error! type : %d usrInfo->connectType:%d", type, connectType);
    return protocol;
}

void CIPCFactory::DeleteProtocolWork(QIVDEV_TYPE type, CTarvelProtocol* protocol)
{
    QIV_LOG_INFO("DeleteProtocolWork, type:%d", type);
    if (!protocol || type != QIVIPC_H264)
        return;

    protocol->QuitP2P();
    protocol->StopWork();
    std::shared_ptr<I_Sock> control = protocol->GetCtrlSock();
    std::shared_ptr<I_Sock> media = protocol->GetMediaSock();
    const bool isIdLink = protocol->GetConnectType() == 0;
    delete protocol;
    QIV_LOG_INFO("Delete CTarvelProtocol success");
    control.reset();
    QIV_LOG_INFO("Delete Ctrl socket success");
    media.reset();
    QIV_LOG_INFO("Delete Media socket success");
    if (isIdLink)
        QIV_LOG_INFO("Delete IDLINK success");
}

void CIPCFactory::SetIdLinkReInitState(QIV_BOOL isSet)
{
    CIdLink::SetReInitIdLink(isSet);
}

void CIPCFactory::WaitQuitIdLink()
{
    const std::lock_guard lock(IdLinkSockets().mutex);
    for (const std::weak_ptr<CIdLink>& entry : IdLinkSockets().sockets) {
        if (const auto socket = entry.lock())
            socket->WaitQuitState();
    }
}

} // namespace QivSdk::Protocol
