/* The IDLINK session layer: reaches a device by its UID over the LAN, a punched UDP path or a relay, and carries
 * datagrams on 32 channels per session. It can also play the device. docs/idlink.md draws the wire formats.
 *
 * Results are 0 or more on success and an IDLINK_ERR_ code on failure. Times are milliseconds. Callbacks run on the
 * library's thread with the session lock held: they may call back into the library but must not block. */
#pragma once

#include <netinet/in.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    IDLINK_VERSION = 0x02010429,
    IDLINK_UID_LENGTH = 20,
    IDLINK_CHANNELS = 32,
    IDLINK_MAX_WRITE = 1388,
    IDLINK_MAX_RELIABLE_WRITE = 1384,
    /* The `guard` argument of the functions that are meant for the library's own layers. */
    IDLINK_GUARD = 0x51A7C0DE,
    IDLINK_WRONG_GUARD = 99999
};

enum {
    IDLINK_OK = 0,
    IDLINK_ERR_NO_HELLO = -1,
    IDLINK_ERR_UNRESOLVED = -2,
    IDLINK_ERR_RUNNING = -3,
    IDLINK_ERR_THREAD = -5,
    IDLINK_ERR_SOCKET_OPEN = -6,
    IDLINK_ERR_SOCKET_OPTION = -7,
    IDLINK_ERR_SOCKET_BIND = -8,
    IDLINK_ERR_BAD_UID = -10,
    IDLINK_ERR_LOGGED_IN = -11,
    IDLINK_ERR_NOT_RUNNING = -12,
    IDLINK_ERR_TIMED_OUT = -13,
    IDLINK_ERR_NO_SESSION = -14,
    IDLINK_ERR_LISTENING = -17,
    IDLINK_ERR_TABLE_FULL = -18,
    IDLINK_ERR_UNCONFIRMED = -19,
    IDLINK_ERR_PEER_CLOSED = -22,
    IDLINK_ERR_PEER_SILENT = -23,
    IDLINK_ERR_OLD_DEVICE_REFUSED = -24,
    IDLINK_ERR_CHANNEL_OFF = -26,
    IDLINK_ERR_STOPPED = -27,
    IDLINK_ERR_NO_HOST_NAME = -28,
    IDLINK_ERR_WRONG_KEY = -29,
    IDLINK_ERR_CHANNELS_FULL = -31,
    IDLINK_ERR_NO_TCP_MASTER = -32,
    IDLINK_ERR_NO_TCP_SERVER = -33,
    IDLINK_ERR_CLIENT_IS_PLAIN = -34,
    IDLINK_ERR_CLIENT_WANTS_KEY = -35,
    IDLINK_ERR_DEVICE_IS_PLAIN = -36,
    IDLINK_ERR_DEVICE_WANTS_KEY = -37,
    IDLINK_ERR_BAD_SECURE_MODE = -38,
    IDLINK_ERR_LISTEN_ENDED = -39,
    IDLINK_ERR_NOT_PERMITTED = -40,
    IDLINK_ERR_NO_NETWORK = -41,
    IDLINK_ERR_NO_PATH_FOUND = -42,
    IDLINK_ERR_RELAY_REFUSED = -43,
    IDLINK_ERR_NO_SERVER_LIST = -44,
    IDLINK_ERR_SERVER_REFUSED = -45,
    IDLINK_ERR_ARGUMENT = -46,
    IDLINK_ERR_NO_PARTIAL = -47,
    IDLINK_ERR_DEVICE_REFUSED = -48,
    IDLINK_ERR_RELIABLE_BUSY = -49,
    IDLINK_ERR_RELIABLE_CUT_OFF = -50,
    IDLINK_ERR_RELIABLE_OLD_PEER = -51,
    IDLINK_ERR_RELIABLE_ABORTED = -52,
    IDLINK_ERR_RELIABLE_TOO_LONG = -53,
    IDLINK_ERR_RELIABLE_OLD_RELAY = -54,
    IDLINK_ERR_NO_PATH = -55,
    IDLINK_ERR_NOT_SEARCHING = -56,
    IDLINK_ERR_SEARCHING = -57,
    IDLINK_ERR_MEMORY = -58,
    IDLINK_ERR_BANNED = -59,
    IDLINK_ERR_MASTERS_SILENT = -60,
    IDLINK_ERR_DEVICE_ABSENT = -90
};

/* The `mode` of a session. */
enum { IDLINK_MODE_P2P = 0, IDLINK_MODE_RELAY = 1, IDLINK_MODE_LAN = 2 };

/* Whether one end insists on the key exchange. */
enum { IDLINK_SECURE_NEVER = 0, IDLINK_SECURE_ALWAYS = 1, IDLINK_SECURE_EITHER = 2 };

/* The bits of a device's login state. */
enum { IDLINK_LOGIN_SOCKETS_READY = 1, IDLINK_LOGIN_RUNNING = 2, IDLINK_LOGIN_ANSWERED = 4, IDLINK_LOGIN_FLAGGED = 8 };

/* Why a channel's close callback runs. */
enum { IDLINK_CLOSED_BY_SHUTDOWN = 1, IDLINK_CLOSED_BY_CALLER = 2 };

typedef struct IDLINK_SESSION_INFO {
    uint8_t mode;
    uint8_t role; /* 0 client, 1 device */
    char uid[21];
    char peerIp[17];
    uint16_t peerPort;
    uint32_t packetsSent;
    uint32_t packetsReceived;
    uint32_t peerVersion;
    uint16_t serverGroup[3];
    uint8_t peerNatType;
    uint8_t isProtected;
} IDLINK_SESSION_INFO;

typedef struct IDLINK_SESSION_INFO_EX {
    uint32_t size; /* set by the caller: 96, or 64 to leave `localNatType` and `flags` at 0 */
    uint8_t mode;
    uint8_t role;
    char uid[21];
    char peerIp[17];
    uint16_t peerPort;
    uint32_t packetsSent;
    uint32_t packetsReceived;
    uint32_t peerVersion;
    uint16_t serverGroup[3];
    uint8_t isProtected;
    uint8_t localNatType;
    uint8_t peerNatType;
    uint8_t relayKind; /* 0 none, 1 UDP, 2 TCP */
    uint32_t flags;    /* bit 0: a server has answered over UDP */
    char peerWanIp[17];
    uint16_t peerWanPort;
} IDLINK_SESSION_INFO_EX;

typedef struct IDLINK_LAN_DEVICE {
    char uid[21];
    char ip[16];
    uint16_t port;
} IDLINK_LAN_DEVICE;

typedef struct IDLINK_NAMED_LAN_DEVICE {
    char uid[21];
    char ip[16];
    uint16_t port;
    char name[132];
} IDLINK_NAMED_LAN_DEVICE;

typedef struct IDLINK_FOUND_DEVICE {
    char uid[21];
    char ip[16];
    uint16_t port;
    char name[132];
    int32_t isNew; /* 1 until a call has returned it */
} IDLINK_FOUND_DEVICE;

typedef struct IDLINK_CAPABILITY {
    char uid[28];
    int32_t status; /* 2 the device has reached a server, 1 it has not, -2 it is too old to tell */
    uint8_t flags[7];
    uint8_t reserved[9];
} IDLINK_CAPABILITY;

typedef struct IDLINK_SESSION_CAPABILITY {
    uint8_t reserved[44];
    uint8_t flags[7];
} IDLINK_SESSION_CAPABILITY;

typedef void (*IDLINK_ReceiveCallback)(int sid, uint8_t channel, const char* data, int length, int status);
typedef void (*IDLINK_IdleCallback)(int sid, uint8_t channel);
typedef void (*IDLINK_ChannelCloseCallback)(int sid, uint8_t channel, int reason);
typedef void (*IDLINK_SessionCloseCallback)(int sid, int reason);
/* `path` is 0 LAN, 1 punched, 2 UDP relay, 3 TCP relay. */
typedef void (*IDLINK_PathCallback)(int sid, int path);
typedef void (*IDLINK_LoginInfoCallback)(unsigned loginInfo);
typedef void (*IDLINK_LoginPacketCallback)(const char* packet, int length, const struct sockaddr_in* server);

/* ---- Start and stop ---- */

int IDLINK_Initialize(void);
/* Starts the library with the configured masters. `udpPort` 0 takes any free port. */
int IDLINK_Initialize2(int udpPort);
/* Starts the library with masters given by name; `autoAppend` adds the configured ones behind them. */
int IDLINK_Initialize_Internal(int udpPort, const char* host1, const char* host2, const char* host3, const char* host4,
                               int autoAppend, unsigned guard);
/* Ends every blocked call with an error, waits for them, and frees all sessions. */
int IDLINK_DeInitialize(void);
/* After a change of network: forgets what was learnt of the old one and binds a new UDP socket. */
int IDLINK_ReInitSocket(int udpPort);
void IDLINK_Get_Version(unsigned* version);

/* ---- Options ---- */

/* Takes effect at the next start. */
void IDLINK_Set_Max_Session_Number(unsigned count);
/* Reads one byte: 1 tries the paths side by side where the device allows it, 0 one after the other. */
int IDLINK_Set_Connection_Option(const uint8_t* options);
/* For these two, 0 skips the step and a negative time means the default. */
void IDLINK_Setup_LANConnection_Timeout(int ms);
void IDLINK_Setup_P2PConnection_Timeout(int ms);
unsigned IDLINK_Setup_Session_Alive_Timeout(unsigned seconds);
void IDLINK_Setup_DetectNetwork_Timeout(int ms);
void IDLINK_Setup_ErrorUpload(int on);
void IDLINK_TCPRelayOnly_TurnOn(void);
void IDLINK_Set_Anvance_Mode(unsigned guard, int on);
int IDLINK_SetMACAddr(const char* mac, unsigned guard);
void IDLINK_Set_Device_Name(const char* name);
/* The library writes no log. */
void IDLINK_Set_Log_Path(const char* path, unsigned size);
/* The first callback given stays. */
void IDLINK_ConnModeChange_CallBack(IDLINK_PathCallback callback);

/* ---- Connecting ---- */

/* Reserves a session, so that another thread can stop the connect that is about to run on it. */
int IDLINK_Get_SessionID(void);
/* Blocks until a path is up and returns `sid`. Any failure frees the reserved session. */
int IDLINK_Connect_ByUID_Parallel(const char* uid, int sid);
int IDLINK_Connect_Stop_BySID(int sid);
/* These two reserve their own session and run one at a time. */
int IDLINK_Connect_ByUID(const char* uid);
int IDLINK_Connect_ByUID2(const char* uid, const char* key, unsigned secureMode);
void IDLINK_Connect_Stop(void);
/* Reports a negative `code` to the servers, when IDLINK_Setup_ErrorUpload is on. */
void IDLINK_SendErrorCode(int sid, int code, const char* text, const char* extra, int extraLength);
void SendConnectErrorCodeBySID(int sid, int code, const char* text, const char* extra, int extraLength);

/* ---- Sessions and channels ---- */

/* Sends one datagram. Returns its length, or 0 when the socket did not take it. */
int IDLINK_Session_Write(int sid, const char* data, int length, uint8_t channel);
/* Takes one datagram; what does not fit is dropped. With a time-out of 0 an empty channel gives 0. */
int IDLINK_Session_Read(int sid, char* buffer, int size, unsigned timeoutMs, uint8_t channel);
int IDLINK_Session_Read_Check_Lost(int sid, char* buffer, int size, unsigned timeoutMs, uint16_t* sequence,
                                   uint8_t* lost, uint8_t channel);
/* Repeats one datagram until the peer acknowledges it. A time-out of 0 means none. */
int IDLINK_Session_Write_Reliable(int sid, const char* data, int length, uint8_t channel, unsigned timeoutMs);
int IDLINK_Session_Write_Reliable_Abort(int sid, uint8_t channel);
/* The steps of a reliable write, for a caller that paces them itself. */
int IDLINK_RELIABLE_get_packet_id(int sid, uint8_t channel);
int IDLINK_RELIABLE_send_packet(int sid, const char* data, int length, uint8_t channel, uint32_t packetId);
int IDLINK_RELIABLE_send_packet_resp(int sid, uint8_t channel, uint32_t packetId);

int IDLINK_Session_Channel_ON(int sid, uint8_t channel);
int IDLINK_Session_Channel_OFF(int sid, uint8_t channel);
int IDLINK_Session_Get_Free_Channel(int sid);
/* With a receive callback a channel queues nothing. A negative status, without data, says that the session ended. */
void IDLINK_Session_Set_Channel_RcvCb(int sid, uint8_t channel, IDLINK_ReceiveCallback callback, unsigned guard);
/* Runs after each burst of data that went to the receive callback. */
void IDLINK_Session_Set_Channel_RcvIdleCb(int sid, uint8_t channel, IDLINK_IdleCallback callback, unsigned guard);
void IDLINK_Session_Set_CloseCb(int sid, uint8_t channel, IDLINK_ChannelCloseCallback callback, unsigned guard);

int IDLINK_Session_Check(int sid, IDLINK_SESSION_INFO* info);
int IDLINK_Session_Check_Ex(int sid, IDLINK_SESSION_INFO_EX* info);
/* The callback runs when the peer closes the session or falls silent. */
int IDLINK_Session_Check_ByCallBackFn(int sid, IDLINK_SessionCloseCallback callback);
/* Scrambles only the first 64 bytes of this session's data packets. */
int IDLINK_Set_Partial_Encryption(int sid, int on);
int IDLINK_Get_Remote_ProtocolVersion(int sid);
/* Tells the peer and frees the session. A session that has ended by itself must still be closed. */
void IDLINK_Session_Close(int sid);

/* The recursive lock that guards all of the library. No blocking call may be made while it is held. */
void IDLINK_Session_Lock(void);
void IDLINK_Session_unLock(void);

/* ---- Searching the LAN ---- */

/* These three block for `waitMs` and return the number of devices found. */
int IDLINK_Lan_Search(IDLINK_LAN_DEVICE* devices, int capacity, int waitMs);
int IDLINK_Lan_Search2(IDLINK_NAMED_LAN_DEVICE* devices, int capacity, int waitMs);
int IDLINK_Lan_Search2_Ex(IDLINK_NAMED_LAN_DEVICE* devices, int capacity, int waitMs, int intervalMs);
/* A search in the background, for `waitMs` or, with 0, until it is stopped. */
int IDLINK_Search_Device_Start(int waitMs, int intervalMs);
int IDLINK_Search_Device_Result(IDLINK_FOUND_DEVICE* devices, int capacity, unsigned all);
int IDLINK_Search_Device_Stop(void);

/* ---- Playing the device ---- */

/* Logs in to the servers and stays logged in. The account is accepted and not kept. */
int IDLINK_Device_Login(const char* uid, const char* account, const char* password);
/* Writes the IDLINK_LOGIN_ bits and returns the number of logins in a row that went unanswered. */
int IDLINK_Get_Login_Info(unsigned* loginInfo);
void IDLINK_Get_Login_Info_ByCallBackFn(IDLINK_LoginInfoCallback callback);
void IDLINK_Register_LoginPacketCallback(IDLINK_LoginPacketCallback callback, unsigned guard);
void IDLINK_UnRegister_LoginPacketCallback(unsigned guard);
/* Returns the next session that a client has opened. A time-out of 0 means none. */
int IDLINK_Listen(unsigned timeoutMs);
int IDLINK_Listen2(unsigned timeoutMs, const char* key, unsigned secureMode);
void IDLINK_Listen_Exit(void);

/* ---- Diagnostics ---- */

int IDLINK_Get_Nat_Type(unsigned guard);
int IDLINK_IsLiteMode(unsigned guard);
/* Asks a device on this host what it can do, and waits a second at most. Without an answer `out` is left alone. */
int IDLINK_Get_Capability(const char* uid, IDLINK_CAPABILITY* out, unsigned guard);
/* The eight master addresses; an unused one is all zero. The table is valid until the next call. */
void getMasterList(const struct sockaddr_in** table, int* count, unsigned guard);
/* A pacing interval from the session's response time, or 0 when that was not measured. */
int RT(int sid, unsigned guard);
/* Seconds since the peer was last heard. */
int AT(int sid, unsigned guard);
int XD(void);
void setCapability(IDLINK_SESSION_CAPABILITY* block, int value);
void setCapability2(IDLINK_CAPABILITY* block, int value);

#ifdef __cplusplus
}
#endif
