// Finding the device's servers over TCP. It runs beside the UDP road, in case UDP does not get through.
#pragma once

#include "idlink/session/Context.h"

namespace Qiv::IdLink {

void StartTcpRoad(Context& ctx, Session& session);
// A master has sent the device's record over TCP.
void ConnectToServers(Context& ctx, Session& session);

// Tells "no network" from "no service" when a connect fails.
void StartNetworkTest(Context& ctx, Session& session);
TcpSockets ConnectToTestHosts(Context& ctx, const CTcpSocket::OnConnected& onConnected);
TcpSockets ConnectToMasters(Context& ctx, const CTcpSocket::OnConnected& onConnected);

} // namespace Qiv::IdLink
