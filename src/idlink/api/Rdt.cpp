#include "idlink/rdt.h"

#include "idlink/RdtWait.h"
#include "idlink/api/Shell.h"
#include "idlink/rdt/CRdt.h"

using namespace Qiv::IdLink;

static_assert(sizeof(RDT_STATUS) == 12 && sizeof(RDT_PRIVATE_STATUS) == 16);

int RDT_Initialize()
{
    return CRdt::Instance().Initialize();
}

int RDT_DeInitialize()
{
    return CRdt::Instance().DeInitialize();
}

int RDT_GetRDTApiVer()
{
    return RDT_VERSION;
}

void RDT_Set_Max_Channel_Number(unsigned count)
{
    CRdt::Instance().SetCapacity(count);
}

int RDT_Set_Max_Session_Number(unsigned count)
{
    CRdt::Instance().SetCapacity(count);
    return static_cast<int>(count);
}

void RDT_Set_Log_Path(const char*) {}

int RDT_Create(int sid, int timeoutMs, uint8_t channel)
{
    return CRdt::Instance().Create(sid, timeoutMs, channel);
}

int RDT_Create_Exit(int sid, uint8_t channel)
{
    return CRdt::Instance().CreateExit(sid, channel);
}

int RDT_Abort(int id)
{
    return CRdt::Instance().Abort(id);
}

int RDT_Destroy(int id)
{
    return CRdt::Instance().Destroy(id);
}

int RDT_Write(int id, const char* data, int length)
{
    if (!AreBytes(data, length))
        return RDT_ERR_ARGUMENT;
    return CRdt::Instance().Write(id, Given(data, length));
}

int RDT_Flush(int id)
{
    return CRdt::Instance().Flush(id);
}

void RDT_Write_UrgentData(unsigned guard, int id, const char* data, int length)
{
    if (guard == RDT_GUARD && AreBytes(data, length))
        CRdt::Instance().WriteUrgent(id, Given(data, length));
}

int RDT_Read(int id, char* buffer, int size, int timeoutMs)
{
    if (!AreBytes(buffer, size))
        return RDT_ERR_ARGUMENT;
    return CRdt::Instance().Read(id, ToFill(buffer, size), timeoutMs);
}

int RDT_Status_Check(int id, RDT_STATUS* status)
{
    RDT_PRIVATE_STATUS full{};
    const int result = CRdt::Instance().Status(id, &full);
    if (status)
        *status = full.status;
    return result;
}

int RDT_Private_Status_Check(unsigned guard, int id, RDT_PRIVATE_STATUS* status)
{
    return guard == RDT_GUARD && status ? CRdt::Instance().Status(id, status) : RDT_ERR_ARGUMENT;
}

int RDT_Set_Max_SendBuffer_Size(int id, int bytes)
{
    return CRdt::Instance().SetMaxSendBuffer(id, bytes);
}

int RDT_Set_Max_Pending_ACK_Number(int id, int count)
{
    return CRdt::Instance().SetMaxPendingAcks(id, count);
}

namespace Qiv::IdLink {

int CreateRdt(int sid, int timeoutMs, uint8_t channel, const std::stop_token& stop)
{
    return CRdt::Instance().Create(sid, timeoutMs, channel, stop);
}

void AwaitRdtReadable(int id, Deadline deadline, const std::stop_token& stop)
{
    CRdt::Instance().AwaitReadable(id, deadline, stop);
}

void AwaitRdtBacklog(int id, size_t atMost, Deadline deadline, const std::stop_token& stop)
{
    CRdt::Instance().AwaitBacklog(id, atMost, deadline, stop);
}

} // namespace Qiv::IdLink
