#pragma once

#include "base/Bytes.h"
#include "base/CFd.h"
#include "base/CStreamBuff.h"
#include "live/Arrival.h"
#include "live/CFlvVideo.h"
#include "live/CLiveLobby.h"
#include "live/CQVThread.h"
#include "live/CStallJudge.h"
#include "qiv/types.h"

#include <array>

class CLive;

// The listening side of the live server. Frames go into two rings; each of ten player slots reads them at its own
// pace, so no player can hold up the source or another player. A slot is held only by a connection that is sent a
// stream: the others wait in the lobby. Any thread may call any operation.
class CLiveCenter {
public:
    static constexpr size_t kSlots = 10;

    CLiveCenter();
    ~CLiveCenter();

    // Returns the port when it is taken; 0 for one below 1 and 65535 for one above 65534, which are not.
    int SetListenPort(int port);

    // Store a record as CStreamBuff::putFrame does.
    int PutVideoFrame(const char* data, int len, int mode, int type);
    int PutAudioFrame(const char* data, int len, int mode, int type);
    // Stores a video or audio record, its header and its data apart, as qiv_put_LIVE_media does; others are ignored.
    void PutMedia(const QIVDEC_DATA& header, Qiv::ByteView data);
    // The same, for a record that came at `cameUs` on Qiv::Clock, in µs: what the players are sent is a function of the
    // records and those times, so records put again with the same times give the same tags.
    void PutMedia(const QIVDEC_DATA& header, Qiv::ByteView data, int64_t cameUs);

    // Opens the port, unless one is open, and accepts players. False when it cannot be opened.
    bool StartService();
    // Disconnects all players; new ones are still accepted.
    void StopService();

private:
    struct Slot {
        std::unique_ptr<CStreamBuff> videoReader;
        std::unique_ptr<CStreamBuff> audioReader;
        std::unique_ptr<CLive> live; // Null while the slot is free.
    };

    bool OfferVideo(const Qiv::Live::ArrivedRecord* newest);
    int PutRecord(CStreamBuff& ring, const char* data, int len, int mode, int type);
    void QuitService();
    void ServerWork();
    bool ListenNow();
    void ListenQuit();
    int Listener();
    // Waits for a connection, a request from one in the lobby, or a message.
    void Serve(const std::stop_token& message);
    // False when no connection was waiting, or none could be taken.
    bool Accept(int listener, const std::stop_token& message);
    // Gives a connection that asks for a stream a slot, if one is free.
    void HandleReq(Qiv::CFd connection, Qiv::Live::Request request, Qiv::Live::CRequestParser parser);

    // When a player is next to be looked at, and the look at those that are due, which removes those that take
    // nothing.
    Qiv::Deadline NextLook();
    void JudgeLive();
    // Remove all sessions, and those that have ended.
    void QuitLive();
    void CheckLive();
    void RemoveLive(size_t slot);

    // Notes each record as it comes, before it goes into a ring.
    Qiv::Live::CArrivals m_arrivals;
    CStreamBuff m_videoWriter;
    // What the sessions share of the picture offered. Only the hand-overs of the ring above use it, one at a time.
    Qiv::Live::CPictureUnits m_picture;
    CStreamBuff m_audioWriter;
    Qiv::Live::Offered m_offered;

    std::mutex m_mutex; // Guards the port, the listener and the sessions.
    uint16_t m_iPort = 23142;
    uint16_t m_boundPort = 0;
    Qiv::CFd m_listener; // Once open, only the centre thread closes it.
    std::array<Slot, kSlots> m_slots;

    // These two are the centre thread's.
    Qiv::Live::CLiveLobby m_lobby;
    std::vector<pollfd> m_watched;

    CQVThread m_thread;
};
