// Snapshots and picture files. Each is fetched whole before the caller's buffer or file is touched.
#include "sdk/camera/commands/CApiImplTarvel.h"

#include "base/File.h"
#include "sdk/camera/protocol/CTarvelProtocol.h"
#include "sdk/camera/protocol/Wire.h"

namespace QivSdk {

using namespace Protocol;

namespace {

constexpr size_t kMaxPictureFile = 16 * 1024 * 1024;

int StatusOf(const CRequest& request)
{
    return Qiv::CByteReader(Qiv::AsBytes(request.Reply())).I32Le();
}

} // namespace

int CApiImplTarvel::SnapPicture(int timeout, char* buf, int* len)
{
    if (!buf || !len || *len < 0)
        return QIVCMDRET_ARGS_ERROR;
    std::string picture;
    if (const int result = TakePicture("SnapPicture", timeout, static_cast<size_t>(*len), picture))
        return result;
    const bool fits = std::ssize(picture) <= *len;
    *len = fits ? static_cast<int>(picture.copy(buf, picture.size())) : 0;
    return fits ? QIVCMDRET_OK : QIVCMDRET_FAILED;
}

int CApiImplTarvel::SnapPicture2(int timeout, const char* filePath)
{
    if (!filePath || !*filePath)
        return QIVCMDRET_ARGS_ERROR;
    std::string picture;
    if (const int result = TakePicture("SnapPicture2", timeout, kMaxPictureFile, picture))
        return result;
    return LogIfFailed(Qiv::ReplaceFile(filePath, Qiv::AsBytes(picture)) ? QIVCMDRET_OK : QIVCMDRET_FAILED,
                       "SnapPicture2");
}

// `limit` bounds a download; the picture may still be longer.
int CApiImplTarvel::TakePicture(const char* name, int timeout, size_t limit, std::string& picture)
{
    CRequest request(m_coreMgr[kControlChannel], timeout);
    if (const int result = Reserve(request, kSnapRequest, name))
        return result;
    const auto protocol = GetProtocol();
    if (!protocol)
        return QIVCMDRET_NO_ADAPTER;
    const CgiRoad road = protocol->GetRoad();
    if (road == CgiRoad::Http)
        return LogIfFailed(protocol->SnapPicture(timeout, limit, picture), name);

    // The picture of an earlier request that timed out may come first. This one's then replaces it.
    CPictureInbox::CExpectation expected(protocol->Snapshots(), H264::kMaxPayload);
    if (const int result = LogIfFailed(protocol->SendCgi(road, "cmd=snapPicture", timeout, picture), name))
        return result;
    if (const int result = AwaitCommandReply(request))
        return result;
    if (StatusOf(request) != 0)
        return QIVCMDRET_FAILED;
    picture = expected.Take().value_or("");
    if (picture.size() >= H264::kMinPictureSize)
        return QIVCMDRET_OK;
    return protocol->FetchLinkedPicture(std::string(picture), limit, picture);
}

int CApiImplTarvel::SnapFile(int timeout, const char* /*arg*/)
{
    CRequest request(m_coreMgr[kControlChannel], timeout);
    if (const int result = Reserve(request, kSnapRequest, "SnapFile"))
        return result;
    return GetProtocol() ? QIVCMDRET_FAILED : QIVCMDRET_NO_ADAPTER;
}

int CApiImplTarvel::SnapFile2(int timeout, char* buf, int bufSize, int* dataLen, const tagGetSnapFileMsg* msg)
{
    const auto send = [msg](Tarvel& protocol) { return protocol.SnapFile2(*msg); };
    return msg ? FetchPictureFile("SnapFile2", timeout, buf, bufSize, dataLen, send) : QIVCMDRET_ARGS_ERROR;
}

int CApiImplTarvel::SnapFileNew(int timeout, char* buf, int bufSize, int* dataLen, const tagGetSnapFileNewMsg* msg)
{
    const auto send = [msg](Tarvel& protocol) { return protocol.SnapFileNew(*msg); };
    return msg ? FetchPictureFile("SnapFileNew", timeout, buf, bufSize, dataLen, send) : QIVCMDRET_ARGS_ERROR;
}

int CApiImplTarvel::FetchPictureFile(const char* name, int timeout, char* buf, int bufSize, int* dataLen,
                                     const Sender& send)
{
    if (!buf || bufSize < 0 || !dataLen)
        return QIVCMDRET_ARGS_ERROR;
    CRequest request(m_coreMgr[kMediaChannel], timeout);
    if (const int result = Reserve(request, kSnapRequest, name))
        return result;
    const auto protocol = GetProtocol();
    if (!protocol)
        return QIVCMDRET_NO_ADAPTER;

    CPictureInbox::CExpectation expected(protocol->PictureFiles(), static_cast<size_t>(bufSize));
    if (const int result = LogIfFailed(send(*protocol), name))
        return result;
    *dataLen = 0;
    if (const int result = AwaitSessionReply(request)) {
        if (result == QIVCMDRET_NOT_SENT)
            protocol->AbandonPictureFile();
        return result;
    }

    const auto file = expected.Take();
    if (file)
        *dataLen = static_cast<int>(file->copy(buf, file->size()));
    const int status = StatusOf(request);
    return status == 0 && !file ? QIVCMDRET_BUFFER_TOO_SMALL : status;
}

} // namespace QivSdk
