/*
 * Decodes an FLV tag header's big-endian fields into plain integers, joining the time from its two
 * parts: 02 03 04 with the extension 01 gives 0x01020304.
 */
#include "live/FlvTagHeader.h"

uint32_t reverse_bytes(const unsigned char* p, char n)
{
    uint32_t value = 0;
    for (int i = 0; p && i < n; ++i)
        value = value << 8 | p[i];
    return value;
}

void getZtag(const TAG_HEADER* header, _ZTag* tag)
{
    if (!header || !tag)
        return;
    tag->type = header->type;
    tag->dataSize = reverse_bytes(header->dataSize, sizeof header->dataSize);
    tag->timeStamp =
        uint32_t{header->timeStampExtended} << 24 | reverse_bytes(header->timeStamp, sizeof header->timeStamp);
    tag->streamId = reverse_bytes(header->streamId, sizeof header->streamId);
}
