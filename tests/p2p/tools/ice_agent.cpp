// Our ICE session on a socket at HOST, to be judged by another agent.
//
//   p2p-ice-agent HOST TIE_BREAKER
//
// It prints its description and an empty line, and reads the peer's likewise. Then it prints "STATUS ROLE REMOTE" and
// goes on answering checks until it is killed.
#include "p2p/ice/CIceSession.h"
#include "p2p/io/CSocket.h"

#include <iostream>

using namespace Qiv;
using namespace Qiv::P2p;

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    Lock lock(LibraryMutex());
    CEventLoop loop;
    CSocket socket(loop);
    std::optional<CIceSession> session;
    socket.OpenUdp(*CAddress::Parse(argv[1], 0),
                   [&](const CAddress& from, ByteView packet) { session->OnPacket(Route::Direct, from, packet); });

    const CAddress own = socket.LocalAddress();
    const auto report = [&](int status) {
        std::cout << status << (session->IsControlling() ? " controlling " : " controlled ")
                  << session->Selected().value_or(CandidatePair()).remote.address.Text() << std::endl;
    };
    session.emplace(
        loop, std::vector{MakeCandidate(CandidateType::Host, own, own)}, CAddress(), std::stoull(argv[2]),
        CIceSession::Events{[&](Route, const CAddress& to, ByteView packet) { socket.SendTo(to, packet); }, report});
    std::cout << *WriteIceDescription(session->Local(), kMaxStunMessage) << std::endl;

    std::string remote;
    for (std::string line; std::getline(std::cin, line) && !line.empty();)
        remote += line + '\n';
    session->Start(ReadIceDescription(remote).value());
    for (;;)
        loop.Turn(lock);
}
