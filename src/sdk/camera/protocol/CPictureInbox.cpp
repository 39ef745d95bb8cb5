#include "sdk/camera/protocol/CPictureInbox.h"

#include <utility>

namespace QivSdk::Protocol {

CPictureInbox::CExpectation::CExpectation(CPictureInbox& inbox, size_t limit) : m_inbox(inbox)
{
    std::lock_guard lock(m_inbox.m_mutex);
    m_inbox.m_limit = limit;
    m_inbox.m_bOverflow = false;
}

CPictureInbox::CExpectation::~CExpectation()
{
    Take();
}

std::optional<std::string> CPictureInbox::CExpectation::Take()
{
    std::lock_guard lock(m_inbox.m_mutex);
    m_inbox.m_limit.reset();
    std::string data = std::exchange(m_inbox.m_data, {});
    if (m_inbox.m_bOverflow)
        return std::nullopt;
    return data;
}

bool CPictureInbox::Put(Qiv::ByteView data, bool replace)
{
    std::lock_guard lock(m_mutex);
    if (!m_limit)
        return false;
    if (replace) {
        m_data.clear();
        m_bOverflow = false;
    }
    m_bOverflow = m_bOverflow || data.size() > *m_limit - m_data.size();
    if (!m_bOverflow)
        m_data += Qiv::AsText(data);
    return true;
}

} // namespace QivSdk::Protocol
