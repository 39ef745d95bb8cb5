#include "sdk/registry/CRequest.h"

#include "base/CTick.h"
#include "sdk/registry/CCoreManager.h"

namespace QivSdk {

CRequest::CRequest(CCoreManager& channel, int timeout) : m_channel(channel), m_deadline(Qiv::After(Ticks(timeout))) {}

CRequest::~CRequest()
{
    m_channel.Undo(*this);
}

int CRequest::Prepare(const RequestKind& kind)
{
    return m_channel.Prepare(*this, kind);
}

int CRequest::Result()
{
    return m_channel.Result(*this);
}

void CRequest::IgnoreResult()
{
    m_channel.IgnoreResult(*this);
}

} // namespace QivSdk
