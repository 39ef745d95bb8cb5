#pragma once

#include "idlink/rdt/CRdtChannel.h"
#include "idlink/session/CLibrary.h"

namespace Qiv::IdLink {

// The table of RDT channels over one library's sessions, and the waiting that rdt.h describes. It works under the
// session lock, and its timers run on the library's thread. The C functions work on Instance().
class CRdt {
public:
    static CRdt& Instance();

    explicit CRdt(CLibrary& library) : m_library(library) {}
    CRdt(const CRdt&) = delete;
    CRdt& operator=(const CRdt&) = delete;
    ~CRdt();

    void SetCapacity(unsigned count);
    int Initialize();
    int DeInitialize();

    int Create(int sid, int timeoutMs, unsigned channel, const std::stop_token& stop = {});
    int CreateExit(int sid, unsigned channel);
    int Abort(int id);
    int Destroy(int id);

    int Write(int id, ByteView data);
    int Flush(int id);
    int WriteUrgent(int id, ByteView data);
    int Read(int id, std::span<uint8_t> buffer, int timeoutMs);

    void AwaitReadable(int id, Time deadline, const std::stop_token& stop);
    void AwaitBacklog(int id, size_t atMost, Time deadline, const std::stop_token& stop);

    int Status(int id, RDT_PRIVATE_STATUS* status);
    int SetMaxSendBuffer(int id, int bytes);
    int SetMaxPendingAcks(int id, int count);

private:
    struct Record;

    struct Slot {
        std::shared_ptr<Record> record;
        uint8_t lastRemoteIndex = 0;
    };

    // Runs `operation` under the lock on a channel that has been created.
    int With(int id, const std::function<int(Record&)>& operation);
    std::shared_ptr<Record> Find(const Session* session, unsigned channel) const;
    int Open(Context& ctx, Session& session, unsigned channel);
    void Attach(Context& ctx, Record& record);
    // Also ends when the channel closes.
    bool Wait(Record& record, Time deadline, const std::function<bool()>& ready, const std::stop_token& stop = {});
    void Free(Record& record);

    CLibrary& m_library;
    unsigned m_capacity = 128;
    bool m_ignoresSilence = false;
    std::vector<Slot> m_slots; // Empty until Initialize.
    size_t m_openChannels = 0;
    uint8_t m_lastSpecificId = 0;
};

} // namespace Qiv::IdLink
