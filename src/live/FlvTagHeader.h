// Reading the header of an FLV tag back.
#pragma once

#include <cstdint>

// As it travels. The numbers are big-endian.
struct TAG_HEADER {
    unsigned char type;
    unsigned char dataSize[3];
    unsigned char timeStamp[3];
    unsigned char timeStampExtended; // Bits 24 to 31.
    unsigned char streamId[3];
};
static_assert(sizeof(TAG_HEADER) == 11);

struct _ZTag {
    uint32_t type;
    uint32_t dataSize;
    uint32_t timeStamp;
    uint32_t streamId;
};

// The `n` bytes at `p`, four at most, as a big-endian number.
uint32_t reverse_bytes(const unsigned char* p, char n);

void getZtag(const TAG_HEADER* header, _ZTag* tag);
