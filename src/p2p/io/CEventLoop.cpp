#include "p2p/io/CEventLoop.h"

// Only the library's lock orders the handlers, and the thread sanitizer cannot follow Asio's fences.
#define ASIO_DISABLE_FENCED_BLOCK
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>

#include <vector>

namespace Qiv::P2p {

struct CEventLoop::Impl {
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};

    // Asio's own handlers run without the lock, so they only note here what became ready.
    std::vector<std::weak_ptr<CWatchedFd::Handler>> ready;
};

struct CWatchedFd::State : std::enable_shared_from_this<State> {
    explicit State(CEventLoop::Impl& owner) : loop(owner), descriptor(owner.context) {}

    void Wait(asio::posix::descriptor_base::wait_type type, Handler& slot, Handler handler)
    {
        if (std::exchange(slot, std::move(handler)))
            return;
        const std::weak_ptr<Handler> weakSlot = std::shared_ptr<Handler>(shared_from_this(), &slot);
        descriptor.async_wait(type, [&ready = loop.ready, weakSlot](std::error_code) { ready.push_back(weakSlot); });
    }

    CEventLoop::Impl& loop;
    asio::posix::stream_descriptor descriptor;
    Handler onReadable;
    Handler onWritable;
};

std::mutex& LibraryMutex()
{
    static auto* const mutex = new std::mutex;
    return *mutex;
}

CEventLoop::CEventLoop() : m_impl(std::make_unique<Impl>()), m_clockWatcher([this] { Wake(); })
{
    // Asio takes its own descriptors on first use. Do that now, while a failure can still be reported.
    const asio::posix::stream_descriptor first(m_impl->context);
}

CEventLoop::~CEventLoop() = default;

void CEventLoop::Turn(Lock& lock)
{
    const Deadline expiry = NextExpiry();
    m_sleepsUntil = expiry;
    lock.unlock();
    if (expiry == kNever)
        m_impl->context.run_one();
    else
        m_impl->context.run_one_for(expiry - Now());
    m_impl->context.poll();
    lock.lock();
    m_sleepsUntil.reset();

    for (const auto& weakSlot : m_impl->ready) {
        // The slot is let go first, so that a handler that closes its descriptor really closes it.
        CWatchedFd::Handler handler;
        if (const auto slot = weakSlot.lock())
            handler = std::exchange(*slot, nullptr);
        if (handler)
            handler();
    }
    m_impl->ready.clear();
    FireDue();
}

void CEventLoop::Wake()
{
    asio::post(m_impl->context, [] {});
}

void CEventLoop::OnArmed(Deadline expiry)
{
    if (m_sleepsUntil && expiry < *m_sleepsUntil) {
        m_sleepsUntil.reset();
        Wake();
    }
}

CWatchedFd::CWatchedFd(CEventLoop& loop, CFd fd) : m_state(std::make_shared<State>(*loop.m_impl))
{
    std::error_code error;
    m_state->descriptor.assign(fd.Get(), error);
    if (error)
        m_state.reset();
    else
        fd.Release();
}

int CWatchedFd::Get() const
{
    return m_state ? m_state->descriptor.native_handle() : -1;
}

void CWatchedFd::WhenReadable(Handler handler)
{
    if (m_state)
        m_state->Wait(asio::posix::descriptor_base::wait_read, m_state->onReadable, std::move(handler));
}

void CWatchedFd::WhenWritable(Handler handler)
{
    if (m_state)
        m_state->Wait(asio::posix::descriptor_base::wait_write, m_state->onWritable, std::move(handler));
}

} // namespace Qiv::P2p
