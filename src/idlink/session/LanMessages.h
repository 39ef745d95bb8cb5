// What the two sides of a LAN search share.
#pragma once

#include "idlink/session/Context.h"

namespace Qiv::IdLink {

enum class SearchMode : uint32_t { List, Request, Confirm };
enum class SearchResult : uint32_t { Listed, Accepted, NoRoom = 3 };

constexpr size_t kSearchSize = 52;
constexpr size_t kSearchWithPassSize = 72;
constexpr size_t kBareAnswerSize = 36;
constexpr size_t kOldAnswerSize = 168;
constexpr size_t kAnswerSize = 184;
constexpr size_t kNameFieldSize = 132;
constexpr size_t kMaxNameLength = 128;
// Pass 0 asks every device. Each of the others asks the devices that have drawn its number.
constexpr uint32_t kPassCount = 16;

// Runs `send` after `steps` + 1 steps of 10 ms, unless too many are waiting already.
void SendLater(Context& ctx, unsigned steps, std::function<void()> send);
// Broadcasts get lost easily, so each goes out again at a random time within 60 ms.
void SendTwice(Context& ctx, const std::function<void()>& send);

} // namespace Qiv::IdLink
