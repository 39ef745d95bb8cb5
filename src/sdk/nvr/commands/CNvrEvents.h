#pragma once

#include "base/Bytes.h"
#include "sdk/nvr/NvrTypes.h"

#include <deque>
#include <mutex>

namespace QivSdk {

namespace Protocol {
class CNvrProtocol;
}

struct tagNvrEvent {
    int id;
    int param;      // a channel, a value or a downloaded file's index
    float progress; // of a download
};

// The events that wait for the application. One that repeats moves to the back, so an unread queue does not grow; only
// the last report on each downloaded file always stays. Any thread may call any operation.
class CNvrEvents {
public:
    // `type` is a recorder's message type, a QIVRECORD_ERROR or QIVNVR_EVENT_DOWNLOAD. Others post nothing.
    void Post(int type, Qiv::ByteView data);

    // Takes the oldest event, with the data that `protocol` holds for it now. False when there is none.
    bool Take(const Protocol::CNvrProtocol& protocol, QIVNVR_EvetData& record);

private:
    void Append(int id, int param = 0);
    void AppendForChannel(int id, int channel, int offset = 0);
    void AppendInitInfo(Qiv::ByteView block);
    void AppendProgress(Qiv::ByteView data);

    std::mutex m_eventMutex;
    std::deque<tagNvrEvent> m_eventQue;
};

} // namespace QivSdk
