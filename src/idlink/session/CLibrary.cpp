#include "idlink/session/CLibrary.h"

#include <cstdio>

namespace Qiv::IdLink {

CLibrary& CLibrary::Instance()
{
    // Never destroyed: its thread may still run while the process exits.
    static auto* const library = new CLibrary;
    return *library;
}

int CLibrary::Start(const Config& config)
{
    std::unique_lock lock(m_lock);
    if (m_context)
        return IDLINK_ERR_RUNNING;
    try {
        m_context = std::make_unique<Context>(m_lock, m_changed, m_manager, m_options, config);
    } catch (const std::exception&) {
        return IDLINK_ERR_MEMORY;
    }
    if (config.ignoresSilence)
        std::puts("IDLINK_DebugMode OK");

    const int result = StartThreads();
    if (result != IDLINK_OK) {
        const Options options = m_options;
        lock.unlock();
        Stop();
        Configure([&](Options& restored) { restored = options; });
    }
    return result;
}

int CLibrary::StartThreads()
try {
    if (!m_manager.Start())
        return IDLINK_ERR_THREAD;
    if (!m_context->config.masterNames.empty() && !m_context->config.IsLanOnly()) {
        m_resolver = std::jthread([this] {
            Call([](Context& ctx) { return ResolveMasters(ctx, ctx.config.masterNames, ctx.config.autoAppend); });
        });
    }
    return IDLINK_OK;
} catch (const std::exception&) {
    return IDLINK_ERR_THREAD;
}

int CLibrary::Stop()
{
    std::unique_lock lock(m_lock);
    if (!m_context || !m_context->stopping.request_stop())
        return IDLINK_ERR_NOT_RUNNING;
    for (const SessionPtr& session : m_context->sessions) {
        if (session)
            RunCloseCallbacks(*session, IDLINK_CLOSED_BY_SHUTDOWN);
    }
    m_changed.Wait(lock, {}, kNever, [this] { return m_runningCalls == 0; });

    {
        const std::jthread threads[] = {std::move(m_resolver), std::move(m_context->device.keeper)};
        lock.unlock();
    }
    m_manager.Stop();

    lock.lock();
    m_context.reset();
    m_options.tcpRelayOnly = false;
    m_options.lanTimeout = m_options.p2pTimeout = Options::kDefault;
    m_options.detectTimeout = Options::kDefaultDetectTimeout;
    return IDLINK_OK;
}

void CLibrary::Configure(const std::function<void(Options&)>& change)
{
    const std::lock_guard lock(m_lock);
    change(m_options);
    m_changed.NotifyAll();
}

} // namespace Qiv::IdLink
