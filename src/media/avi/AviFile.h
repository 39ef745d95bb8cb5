// Writes, edits and reads RIFF AVI files below 2 GiB. A handle is for one thread at a time.
//
// A handle has one position, made of a place in the movi list and the matching place in the index. Both count
// bytes from the start of their area. Reading moves it on; a write goes there and drops whatever followed.
#pragma once

#include "media/avi/AviFormat.h"

#include <map>
#include <string>

struct QAviFile;

// Flags of QAVIOpen.
constexpr int kAviWrite = 1;        // Create or truncate. The index grows in a side file until the close.
constexpr int kAviRead = 2;         // Read an existing file.
constexpr int kAviEdit = 4;         // Read an existing file, and append where it has room.
constexpr int kAviPreallocated = 8; // With kAviWrite: a file of fixed size that holds its index from the start.

// Results.
constexpr int kAviOk = 0;
constexpr int kAviNoMainHeader = 1;
constexpr int kAviEnd = 2;
constexpr int kAviBadArgument = -2; // Also for a call that the handle's mode does not allow.
constexpr int kAviMalformed = -4;
constexpr int kAviNoRoom = -5;
constexpr int kAviBufferTooSmall = -6;
constexpr int kAviSeekFailed = -8;
constexpr int kAviNotFound = -9;
constexpr int kAviWriteFailed = -102;

// Null on failure. `preallocatedSize` is the length of a preallocated file.
QAviFile* QAVIOpen(const char* path, int flags, int preallocatedSize);

// Completes the file and frees the handle, whatever the result. The side file stays for its owner to remove.
int QAVIClose(QAviFile* file);

// Where plain write mode keeps the index of `path`.
std::string QAVISideFilePath(const std::string& path);

// Writing

// Lays out a preallocated file before its first chunk: even sizes for the stream lists, the chunks and the index.
int QAVISetChunkSize(QAviFile* file, const int sizes[3]);

int QAVISetAviMainHeader(QAviFile* file, const tagAviMainHeader* header);

// Adds a stream and gives the code of its chunks. In plain write mode all streams come before the first chunk.
int QAVISetStreamHeader(QAviFile* file, const tagAviStreamHeader* header, const QAviStreamFormatTag* format,
                        uint32_t* code);

// `stream` counts from 0.
int QAVIUpdateStreamHeader(QAviFile* file, int stream, const tagAviStreamHeader* header,
                           const QAviStreamFormatTag* format);

// Appends a chunk, behind a JUNK chunk with `filler` if there is any, and indexes it. A chunk that fails is not
// part of the file. Plain write mode has no room once the movi list has passed `moviLimit` bytes.
int QAVISetStreamDataAndIndex(QAviFile* file, uint32_t code, const void* data, int length, int key, const void* filler,
                              int fillerLength, int moviLimit);

// Flags of QAVIReset.
constexpr int kAviResetStreams = 2;
constexpr int kAviResetMovi = 4;
constexpr int kAviResetIndex = 8;

// Empties areas of a file in edit mode.
int QAVIReset(QAviFile* file, int what);

// Reading

int QAVIGetAviMainHeader(QAviFile* file, tagAviMainHeader* header);

// Gives the count also with kAviMalformed, which here says that no list follows the stream lists.
int QAVIGetStreamHeaderNum(QAviFile* file, int* count);

// `stream` counts from 1.
int QAVIGetStreamHeader(QAviFile* file, int stream, tagAviStreamHeader* header, QAviStreamFormatTag* format,
                        uint32_t* code);

// Reads the next chunk, or with `set` the one at the movi position `*position`; else `*position` tells where it lay.
// `*length` and `*fillerLength` are capacities going in and lengths coming out, or with kAviBufferTooSmall the
// capacity needed. `filler`, `position` and `after` may be null. kAviEnd after the last chunk.
int QAVIGetStreamDataAndIndex(QAviFile* file, uint32_t* code, void* buffer, int* length, int* key, void* filler,
                              int* fillerLength, int ignored, int set, int* position, int* after);

// Ways of QAVISeek.
constexpr int kAviSeekStart = 0;
constexpr int kAviSeekEnd = 1;
constexpr int kAviSeekTo = 2; // A position that QAVITell or a search gave.

int QAVISeek(QAviFile* file, int how, const int position[2]);

// `how` must be 0.
int QAVITell(QAviFile* file, int how, int position[2]);

// Searching

// Ways of QAVIConditionIndexSearch.
constexpr int kAviFindMark = 1;     // The first filler of 12 bytes that begins with a number >= `value`. The index
                                    // position given lies behind the entry of the chunk that it marks.
constexpr int kAviFindPrevious = 2; // The last chunk of `code` before the index position `value` that is no key frame.
constexpr int kAviFindNextKey = 3;  // The first key frame of `code` in the 100 entries from number `value` on.

// Gives a position, or kAviNotFound. The handle's own position stays.
int QAVIConditionIndexSearch(QAviFile* file, int result[2], int how, uint32_t code, int value);

struct tagGMFrameIndex {
    int key;
    int frame;
    int moviAfter; // The movi position behind the frame's chunk.
    int entry;
    int entryPosition;
};

using QAviFrameMap = std::map<int, tagGMFrameIndex>;

// Lists every "00dc" chunk, numbered from 0, and rewinds. kAviEnd when the whole file was walked.
int QAVISearchFrameIndexInfo(QAviFile* file, QAviFrameMap& frames);

// Moves to the key frame at or before `frame`, else to the first one after it, and gives its number. kAviEnd,
// and a rewound handle, when there is no such frame.
int QAVISeekToFrame(QAviFile* file, const QAviFrameMap& frames, int frame, int* found);
