/* RDT: a reliable, ordered byte stream over one channel of an IDLINK session.
 *
 * Results are 0 or more on success. A failure is an RDT_ERR_ code, or the IDLINK_ERR_ code that ended the channel's
 * session. Times are milliseconds. A channel that has closed by itself must still be aborted or destroyed. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    RDT_VERSION = 0x02010429,
    RDT_MAX_PACKET_DATA = 1280,
    /* The `guard` argument of the functions that are not meant for applications. */
    RDT_GUARD = 0x52D7C0DE
};

enum {
    RDT_OK = 0,
    RDT_ERR_NOT_RUNNING = -10000,
    RDT_ERR_RUNNING = -10001,
    RDT_ERR_TABLE_FULL = -10002,
    RDT_ERR_MEMORY = -10003,
    RDT_ERR_NOT_READY = -10006,
    RDT_ERR_TIMED_OUT = -10007,
    RDT_ERR_NO_CHANNEL = -10008,
    RDT_ERR_END_OF_STREAM = -10009,
    RDT_ERR_PEER_ABORTED = -10010,
    RDT_ERR_ABORTED = -10011,
    RDT_ERR_CHANNEL_TAKEN = -10012,
    RDT_ERR_ARGUMENT = -10014,
    RDT_ERR_GAVE_UP = -10015,
    RDT_ERR_PEER_GAVE_UP = -10016,
    RDT_ERR_BUFFER_FULL = -10017,
    RDT_ERR_IN_USE = -10018
};

typedef struct RDT_STATUS {
    uint16_t silentSeconds;
    uint16_t silenceLimit;
    uint32_t BufSizeInSendQueue; /* written and not yet acknowledged */
    uint32_t readableBytes;
} RDT_STATUS;

typedef struct RDT_PRIVATE_STATUS {
    RDT_STATUS status;
    uint16_t sendLimit; /* packets */
    uint16_t channelCount;
} RDT_PRIVATE_STATUS;

/* Returns the number of channels that can be open at once. */
int RDT_Initialize(void);
/* Fails with RDT_ERR_IN_USE while any channel is open. */
int RDT_DeInitialize(void);
int RDT_GetRDTApiVer(void);
/* These two set the same number, for the next start. */
void RDT_Set_Max_Channel_Number(unsigned count);
int RDT_Set_Max_Session_Number(unsigned count);
/* The library writes no log. */
void RDT_Set_Log_Path(const char* path);

/* Waits until the peer creates its end on the same channel, and returns the RDT id. A time-out of 0 means none. */
int RDT_Create(int sid, int timeoutMs, uint8_t channel);
/* Makes a waiting RDT_Create give up. */
int RDT_Create_Exit(int sid, uint8_t channel);
/* Ends the channel at once; what is queued at either end is lost. */
int RDT_Abort(int id);
/* Ends the channel once all that was written is acknowledged. It is freed even when that fails. */
int RDT_Destroy(int id);

/* Takes all of the bytes or none. Blocks while more than 1 MiB is queued, unless a maximum send buffer is set. */
int RDT_Write(int id, const char* data, int length);
/* Sends a partly filled packet without waiting for more. */
int RDT_Flush(int id);
/* Sends up to RDT_MAX_PACKET_DATA bytes ahead of the window. They keep their place in the stream. */
void RDT_Write_UrgentData(unsigned guard, int id, const char* data, int length);
/* Returns what has arrived, up to `size` bytes, as soon as there is any. */
int RDT_Read(int id, char* buffer, int size, int timeoutMs);

/* Gives RDT_ERR_NOT_READY once the channel has closed and nothing is left to read. */
int RDT_Status_Check(int id, RDT_STATUS* status);
int RDT_Private_Status_Check(unsigned guard, int id, RDT_PRIVATE_STATUS* status);
/* A write that would queue more than this fails with RDT_ERR_BUFFER_FULL. -1 removes the limit. */
int RDT_Set_Max_SendBuffer_Size(int id, int bytes);
int RDT_Set_Max_Pending_ACK_Number(int id, int count);

#ifdef __cplusplus
}
#endif
