// Readers for the payloads that are more than a record.
#pragma once

#include "base/MediaRecord.h"

#include <string_view>

namespace QivSdk::Protocol {

// A video or audio frame as a media record, whose data is a view of the payload. Nothing when the payload is cut.
std::optional<Qiv::MediaRecord> ParseMediaFrame(uint32_t command, Qiv::ByteView payload);

// Takes the first 60 ms off an audio record and leaves the rest, with its time moved on. The last block keeps any odd
// bytes, and a codec without a block size gives one block.
Qiv::MediaRecord TakeAudioBlock(Qiv::MediaRecord& audio);

// The reply in a CGI answer, with both its tags. Text that lacks them is given as it is, for its reader to refuse.
std::string_view FindCgiResult(Qiv::ByteView payload);

// The "/snapPic….jpg" path in a page. Nothing when there is none, or when it could change an HTTP request.
std::optional<std::string_view> FindPictureLink(std::string_view page);

} // namespace QivSdk::Protocol
