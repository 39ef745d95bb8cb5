#pragma once

#include "base/CMsgThread.h"

struct MSG {
    uint32_t message = 0;
    int64_t wParam = 0;
    int64_t lParam = 0;
};

// Asks a thread to return from its function.
inline constexpr uint32_t WM_QUIT = 1001;

// A thread that is steered by messages. Any thread may post; starting and joining belong to the owner. Messages
// posted while it is not running are dropped. The thread's function blocks on its work and on messageToken:
//
//     for (MSG msg;;) {
//         while (thread.peekMessage(&msg)) { ... }
//         ring.WaitFrame(thread.messageToken());
//     }
class CQVThread {
public:
    // Posts WM_QUIT and joins.
    ~CQVThread();

    // Both end an earlier run first, and start with an empty queue. False when the system refuses.
    bool Start(std::string_view name, std::function<void()> body);
    bool createThread(void* (*function)(void*), void* argument, void* /*extra*/ = nullptr);
    // Posts WM_QUIT and joins.
    void Quit();

    // Both return 0. postQuitMsg makes its message the last: it drops those that are queued and all later ones.
    // Posting never waits, so that a thread that must not, such as the SDK's receiving thread, may post: the line
    // that tells of a message is written by the thread that takes it, or that ends with it untaken.
    int postThreadMessage(uint32_t message, int64_t wParam = 0, int64_t lParam = 0);
    int postQuitMsg(uint32_t message, int64_t wParam = 0, int64_t lParam = 0);

    // Takes the oldest message without waiting.
    bool peekMessage(MSG* out);
    size_t messageSize() const { return m_thread.Size(); }
    // A token that is stopped as soon as a message is waiting.
    std::stop_token messageToken();

    // Waits for the function to return, for `ms` at most. Returns 0 either way.
    int waitForSingleObject(long long ms);

    // The object keeps its thread until it has joined it, so there is no handle to give up or to kill by.
    int closeHandle() { return 0; }
    void ReleseThread() {}
    int terminateThread(int /*exitCode*/) { return 0; }
    int getCurrentThreadId() { return 0; }

private:
    std::mutex m_mutex;
    bool m_bStopped = true;
    std::stop_source m_posted;
    QivSdk::CMsgThread<MSG> m_thread;
};
