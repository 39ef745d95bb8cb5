/*
 * Maps ids to channel records and turns the channels, which never wait, into blocking calls. Calls
 * on an id go through With, which takes the session lock and finds the record; once the channel
 * may have changed, Settle sets its timer again and wakes whoever waits. Datagrams and session
 * ends come in through callbacks that Attach puts on the session's channel, and output leaves
 * through WriteSession. Initialize has to come before Create, and Free is the one way for a record
 * to leave the table.
 */
#include "idlink/rdt/CRdt.h"

#include "idlink/session/Traffic.h"

#include <cstdio>

namespace Qiv::IdLink {
namespace {

constexpr size_t kBlockingBacklog = 1024 * 1024;
constexpr Millis kFullBufferPause = 5ms;
constexpr uint8_t kHighestSpecificId = 254;
constexpr uint8_t kFirstVersionAcknowledgingHellos = 6;

} // namespace

// A call that waits holds on to the record itself, so it sees `isFreed` and never the next owner of the id.
struct CRdt::Record {
    Record(const CRdtChannel::Setup& setup, CRdtChannel::Output output, const size_t& channelCount)
        : channel(setup, std::move(output), channelCount)
    {}

    // To be called whenever the channel may have changed.
    void Settle()
    {
        timer.RunAt(channel.NextTick());
        changed.NotifyAll();
    }

    CRdtChannel channel;
    size_t id = 0;
    SessionPtr session;
    unsigned sessionChannel = 0;
    CTask timer;
    CCondition changed;
    int maxSendBuffer = -1;
    // False while Create is still waiting. With refuses the id until then, although the slot is
    // already taken.
    bool isCreated = false;
    bool isFreed = false;
};

CRdt& CRdt::Instance()
{
    // The object is never deleted, so its destructor does not run at exit and late calls still
    // find it.
    static auto* const rdt = new CRdt(CLibrary::Instance());
    return *rdt;
}

CRdt::~CRdt()
{
    const std::lock_guard lock(m_library.Lock());
    for (const Slot& slot : m_slots) {
        // The copy keeps the record alive while Free empties the slot.
        if (const auto record = slot.record)
            Free(*record);
    }
}

void CRdt::SetCapacity(unsigned count)
{
    const std::lock_guard lock(m_library.Lock());
    if (count != 0)
        m_capacity = count;
}

int CRdt::Initialize()
try {
    const std::lock_guard lock(m_library.Lock());
    // The table doubles as the running flag, which works because SetCapacity never stores a
    // capacity of 0.
    if (!m_slots.empty())
        return RDT_ERR_RUNNING;
    m_slots.resize(m_capacity);
    m_ignoresSilence = HasNoTimeoutFile();
    if (m_ignoresSilence)
        std::puts("RDT_DebugMode ON");
    return static_cast<int>(m_slots.size());
} catch (const std::bad_alloc&) {
    return RDT_ERR_MEMORY;
}

int CRdt::DeInitialize()
{
    const std::lock_guard lock(m_library.Lock());
    if (m_slots.empty())
        return RDT_ERR_NOT_RUNNING;
    // The count includes channels whose Create is still waiting, so the table cannot vanish under
    // them.
    if (m_openChannels != 0)
        return RDT_ERR_IN_USE;
    m_slots.clear();
    return RDT_OK;
}

int CRdt::With(int id, const std::function<int(Record&)>& operation)
try {
    const std::lock_guard lock(m_library.Lock());
    if (m_slots.empty())
        return RDT_ERR_NOT_RUNNING;
    // A negative id becomes a huge index and fails the range test.
    const auto index = static_cast<size_t>(id);
    // This reference lets an operation free its own record, or wait while another thread frees it.
    const auto record = index < m_slots.size() ? m_slots[index].record : nullptr;
    if (!record || !record->isCreated)
        return RDT_ERR_NO_CHANNEL;
    return operation(*record);
} catch (const std::bad_alloc&) {
    return RDT_ERR_MEMORY;
}

// Other threads may use the lock during the wait, so afterwards the caller has to look at isFreed
// and the channel's state anew.
bool CRdt::Wait(Record& record, Time deadline, const std::function<bool()>& ready, const std::stop_token& stop)
{
    return record.changed.Wait(m_library.Lock(), stop, deadline, [&] { return record.channel.IsClosed() || ready(); });
}

std::shared_ptr<CRdt::Record> CRdt::Find(const Session* session, unsigned channel) const
{
    for (const Slot& slot : m_slots) {
        if (slot.record && slot.record->session.get() == session && slot.record->sessionChannel == channel)
            return slot.record;
    }
    return nullptr;
}

int CRdt::Open(Context& ctx, Session& session, unsigned channel)
{
    if (channel >= IDLINK_CHANNELS)
        return RDT_ERR_ARGUMENT;
    if (Find(&session, channel))
        return RDT_ERR_CHANNEL_TAKEN;
    const auto slot = std::ranges::find(m_slots, nullptr, &Slot::record);
    if (slot == m_slots.end())
        return RDT_ERR_TABLE_FULL;

    // Gives 1 to 254 and then 1 again. 0 is never handed out, because a channel accepts packets
    // marked 0 whatever its own id is.
    m_lastSpecificId = m_lastSpecificId % kHighestSpecificId + 1;
    const CRdtChannel::Setup setup{m_lastSpecificId, slot->lastRemoteIndex,
                                   session.peer.protocolVersion < kFirstVersionAcknowledgingHellos, m_ignoresSilence};
    // A plain reference to the session is enough: the record that owns the channel, and with it
    // this function, also holds the session.
    const auto output = [this, &session, channel](ByteView datagram) {
        const int status = StatusOf(&session);
        return status != IDLINK_OK ? status : m_library.Call([&](Context& context) {
            return WriteSession(context, session, datagram, channel);
        });
    };
    // The channel keeps a reference to m_openChannels, so its count follows as others open and
    // close.
    const auto record = std::make_shared<Record>(setup, output, m_openChannels);
    record->id = static_cast<size_t>(slot - m_slots.begin());
    record->session = session.shared_from_this();
    record->sessionChannel = channel;
    Attach(ctx, *record);
    slot->record = record;
    ++m_openChannels;
    return static_cast<int>(record->id);
}

void CRdt::Attach(Context& ctx, Record& record)
{
    record.timer = CTask(m_library.Manager(), {.interval = 1s}, [&record](bool) {
        record.channel.Tick(Clock::now());
        record.Settle();
        return true;
    });

    ChannelOff(ctx, *record.session, record.sessionChannel);
    ChannelOn(ctx, *record.session, record.sessionChannel);
    Channel& below = record.session->channels[record.sessionChannel];
    // Drops what came before this channel existed. The greeting does not depend on it, as an end
    // that is not connected repeats its hello.
    below.queue.clear();
    below.onReceive = [&record](ByteView datagram, int status) {
        if (status == IDLINK_OK)
            record.channel.OnDatagram(datagram, Clock::now());
        else
            record.channel.OnSessionEnd(status);
        record.Settle();
    };
    below.onIdle = [&record] { record.channel.OnIdle(); };
    below.onClose = [&record](int reason) {
        record.channel.OnSessionEnd(reason == IDLINK_CLOSED_BY_SHUTDOWN ? IDLINK_ERR_NOT_RUNNING
                                                                        : IDLINK_ERR_NO_SESSION);
        record.Settle();
    };
}

// The callbacks and the timer refer to the record without owning it, so they are cleared before
// the slot lets go. The caller must hold a reference of its own.
void CRdt::Free(Record& record)
{
    Channel& below = record.session->channels[record.sessionChannel];
    below.onReceive = {};
    below.onIdle = {};
    below.onClose = {};
    m_library.Call([&](Context& ctx) { return ChannelOff(ctx, *record.session, record.sessionChannel); });

    record.isFreed = true;
    record.timer.Reset();
    record.changed.NotifyAll();
    // The peer's id stays with the empty slot, for the next channel to recognise late hellos.
    m_slots[record.id] = {nullptr, record.channel.RemoteIndex()};
    --m_openChannels;
}

int CRdt::Create(int sid, int timeoutMs, unsigned channel, const std::stop_token& stop)
{
    const std::lock_guard lock(m_library.Lock());
    if (m_slots.empty())
        return RDT_ERR_NOT_RUNNING;
    const int id = m_library.CallOn(sid, [&](Context& ctx, Session& session) { return Open(ctx, session, channel); });
    if (id < 0)
        return id == IDLINK_ERR_MEMORY ? RDT_ERR_MEMORY : id;

    const auto record = m_slots[static_cast<size_t>(id)].record;
    Wait(
        *record, DeadlineOrNever(timeoutMs), [&] { return record->channel.HasConnected(); }, stop);
    if (stop.stop_requested())
        record->channel.GiveUp();
    const int failure = record->channel.Failure();
    // A channel that connected and has closed since still counts as created, so its data or its
    // error reaches the caller through later calls. One that gave up does not, even if the
    // greeting had just succeeded.
    record->isCreated = record->channel.HasConnected() && failure != RDT_ERR_GAVE_UP;
    if (record->isCreated)
        return id;
    Free(*record);
    // A peer's Stop during the greeting closes the channel without an error, so it is reported as
    // a time-out too.
    return failure != 0 ? failure : RDT_ERR_TIMED_OUT;
}

int CRdt::CreateExit(int sid, unsigned channel)
{
    if (sid < 0 || channel >= IDLINK_CHANNELS)
        return RDT_ERR_ARGUMENT;
    const int result = m_library.Call([&](Context& ctx) {
        const auto record = Find(SessionAt(ctx, sid).get(), channel);
        if (!record)
            return RDT_ERR_NO_CHANNEL;
        // The record is left in place: the waiting Create wakes through Settle and frees it.
        record->channel.GiveUp();
        record->Settle();
        return RDT_OK;
    });
    return result == RDT_OK ? RDT_OK : RDT_ERR_NO_CHANNEL;
}

int CRdt::Abort(int id)
{
    return With(id, [this](Record& record) {
        // Has to precede Free, which switches off the channel that carries the Abort packet.
        const int result = record.channel.Abort();
        Free(record);
        return result;
    });
}

int CRdt::Destroy(int id)
{
    return With(id, [this](Record& record) -> int {
        record.channel.Finish(Clock::now());
        record.Settle();
        // There is no deadline. The wait ends when the channel closes, through the peer's packets,
        // an error or, unless silence is ignored, the silence countdown.
        Wait(record, kNever, [] { return false; });
        // An Abort on another thread got here first. A second Free would clear a slot that may
        // have a new owner and lower the count twice.
        if (record.isFreed)
            return RDT_ERR_ABORTED;
        const int result = record.channel.ConcludeFinish();
        Free(record);
        return result;
    });
}

int CRdt::Write(int id, ByteView data)
{
    return With(id, [&](Record& record) -> int {
        CRdtChannel& channel = record.channel;
        if (record.maxSendBuffer < 0) {
            // WriteError is tested as well because a Destroy on another thread forbids writing
            // while the channel is still open.
            Wait(record, kNever,
                 [&] { return channel.QueuedBytes() <= kBlockingBacklog || channel.WriteError() != 0; });
        } else if (channel.WriteError() == 0 &&
                   channel.QueuedBytes() + data.size() > static_cast<size_t>(record.maxSendBuffer)) {
            // With a limit of 4000 and 3000 bytes queued, a write of 1000 passes and one of 1001
            // ends here. The condition is never true, so this is a pause that slows down callers
            // who retry in a loop.
            Wait(record, After(kFullBufferPause), [] { return false; });
            return RDT_ERR_BUFFER_FULL;
        }
        // Tests WriteError itself, so a channel that closed during the wait returns its error
        // here.
        const int result = channel.Write(data, Clock::now());
        record.Settle();
        return result;
    });
}

int CRdt::Flush(int id)
{
    return With(id, [](Record& record) {
        const int result = record.channel.Flush(Clock::now());
        record.Settle();
        return result;
    });
}

int CRdt::WriteUrgent(int id, ByteView data)
{
    return With(id, [&](Record& record) {
        record.channel.WriteUrgent(data, Clock::now());
        record.Settle();
        return RDT_OK;
    });
}

int CRdt::Read(int id, std::span<uint8_t> buffer, int timeoutMs)
{
    return With(id, [&](Record& record) -> int {
        if (timeoutMs < 0)
            return RDT_ERR_ARGUMENT;
        Wait(record, After(Millis(timeoutMs)), [&] { return record.channel.CanRead(); });
        // After an Abort on another thread, the Read below returns RDT_ERR_ABORTED by itself. This
        // catches a record freed by Destroy.
        if (record.isFreed && record.channel.Failure() != RDT_ERR_ABORTED)
            return RDT_ERR_NO_CHANNEL;
        const int result = record.channel.Read(buffer);
        return result == 0 ? RDT_ERR_TIMED_OUT : result;
    });
}

// Returns nothing, also for an unknown id or a closed channel, so the caller must find out by
// another call why the wait ended.
void CRdt::AwaitReadable(int id, Time deadline, const std::stop_token& stop)
{
    With(id, [&](Record& record) {
        const auto canRead = [&] { return record.channel.CanRead(); };
        return Wait(record, deadline, canRead, stop);
    });
}

void CRdt::AwaitBacklog(int id, size_t atMost, Time deadline, const std::stop_token& stop)
{
    With(id, [&](Record& record) {
        const auto hasRoom = [&] { return record.channel.QueuedBytes() <= atMost; };
        return Wait(record, deadline, hasRoom, stop);
    });
}

int CRdt::Status(int id, RDT_PRIVATE_STATUS* status)
{
    // Filled in before the check, so it is also valid with RDT_ERR_NOT_READY. Without such a
    // channel it stays untouched.
    return With(id, [status](Record& record) {
        *status = record.channel.Status(Clock::now());
        return record.channel.IsClosed() && !record.channel.CanRead() ? RDT_ERR_NOT_READY : RDT_OK;
    });
}

int CRdt::SetMaxSendBuffer(int id, int bytes)
{
    return With(id, [bytes](Record& record) {
        // Any negative number brings back the blocking writes. The value is stored even when a
        // failure is returned.
        record.maxSendBuffer = bytes;
        return record.channel.Failure();
    });
}

int CRdt::SetMaxPendingAcks(int id, int count)
{
    return With(id, [count](Record& record) {
        record.channel.SetMaxPendingAcks(count);
        return record.channel.IsClosed() ? RDT_ERR_NOT_READY : RDT_OK;
    });
}

} // namespace Qiv::IdLink
