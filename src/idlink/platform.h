/* The layer beneath IDLINK, for C code that shares its thread: sockets, interfaces, threads, and the manager that
 * watches descriptors and runs timed tasks. Everything is IPv4. A failure gives -1 unless said otherwise. */
#pragma once

#include <netinet/in.h>
#include <pthread.h>
#include <stdint.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Sockets ---- */

enum { IDLINK_SOCK_UDP = 0, IDLINK_SOCK_TCP = 1 };

/* `status` is 0, a connect's error, -1 when a burst of reads has ended, or 1 from idlink_SockMng_ActFdSend. */
typedef void (*IDLINK_SocketCallback)(int fd, int userValue, int status, void* userData);

int idlink_Sock_Init(void);
void idlink_Sock_DeInit(void);
/* `blocking` is for TCP; a UDP socket always blocks. */
int idlink_Sock_Open(int kind, int unused1, int unused2, int blocking);
int idlink_Sock_Close(int fd);
/* Gives -2 when a buffer size cannot be set. */
int idlink_Sock_SetOpt(int fd, int broadcast, int sendBuffer, int receiveBuffer);
int idlink_Sock_Bind(int fd, int kind, uint16_t port);
int idlink_Sock_Listen(int fd, int kind, uint16_t backlog);
/* The new socket does not block. */
int idlink_Sock_Accept(int fd, int kind, struct sockaddr* address, socklen_t* length);
/* Gives 1, and then runs the callback once with the connect's outcome: at once, or on the manager's thread. */
int idlink_Sock_Connect(int fd, int kind, int unused, const struct sockaddr_in* address, IDLINK_SocketCallback callback,
                        void* userData);
int idlink_Sock_Shutdown(int fd, int how);
int idlink_Sock_IsSupportV6(void);
int idlink_Sock_getsockname(int fd, struct sockaddr* address, socklen_t* length);

/* ---- The network ---- */

typedef struct InterfaceInfo {
    uint8_t count;
    char macText[72];
    uint8_t mac[6];
    uint32_t addresses[4]; /* these two in network order */
    uint32_t netmasks[4];
} InterfaceInfo;

typedef struct IDLINK_DNS_REQUEST {
    uint16_t count;
    const char (*names)[128];
} IDLINK_DNS_REQUEST;

typedef struct IDLINK_DNS_RESULT {
    char name[201];
    int error; /* of getaddrinfo */
    int count;
    struct sockaddr_in addresses[2];
} IDLINK_DNS_RESULT;

/* Leaves out the loopback. Returns the number of addresses. */
int idlink_Net_GetInterfaceInfo(InterfaceInfo* info);
int idlink_Net_IsNetworkReachable(void);
/* Runs the callback for each name, on a detached thread. Returns that thread, or 0. */
pthread_t idlink_Net_DnsResolve(const IDLINK_DNS_REQUEST* request, void (*callback)(const IDLINK_DNS_RESULT*));

/* ---- Threads and random numbers ---- */

/* `error` becomes 0, -1 when there is no thread, or -2 when it could not be detached. */
pthread_t idlink_platform_CreateTask(int* error, void* (*body)(void*), void* argument, int detach, int unused);
void idlink_platform_WaitForTaskExit(pthread_t thread);
/* There are no pools. */
int idlink_platform_CreateMemPool(void);
int idlink_platform_rwlock_init(pthread_rwlock_t* lock);
int idlink_platform_rwlock_destroy(pthread_rwlock_t* lock);
/* The C library's generator. Not for secrets. */
void idlink_platform_srand(void);
int idlink_platform_rand(void);

/* ---- The log, which the library does not keep. The first two return `code`. ---- */

int LogError(int level, const char* function, int line, int code);
int RDT_LogError(int level, const char* function, int line, int code);
void IDLINK_LogFile_FullPath(const char* path, unsigned size);
void LogFile_rdtapi(const char* path);

/* ---- The manager. It runs from IDLINK's start to its stop, or between these two. Its callbacks run with the
 * session lock held, and may add and remove anything. ---- */

/* Gives -2 when the thread cannot be started. */
int idlink_SockTaskMng_Init(void);
/* Drops every watch and task, without a last call. */
void idlink_SockTaskMng_DeInit(void);

enum { IDLINK_WATCH_READ = 1, IDLINK_WATCH_WRITE = 2, IDLINK_WATCH_CONNECT = 4, IDLINK_WATCH_ALL = 16 };

int idlink_SockMng_AddToCBFunc(int fd, int userValue, int kind, IDLINK_SocketCallback callback, void* userData);
/* Gives 0 when the descriptor is no longer watched at all. Its unsent bytes go with it. */
int idlink_SockMng_Remove(int fd, int what);
/* Run a descriptor's callbacks now. */
void idlink_SockMng_ActFdRecv(int fd);
void idlink_SockMng_ActFdSend(int fd);
/* Sends up to 1446 bytes. What the socket does not take follows later, and until then further sends fail. */
int idlink_SockMng_TcpSend(int fd, int kind, const char* data, int length);

/* Stays harmless after its task has ended. */
typedef struct IDLINK_TASK* IDLINK_TaskHandle;
typedef int (*IDLINK_TaskCallback)(IDLINK_TaskHandle task, unsigned intervalMs, uint16_t argument, void* userData,
                                   int isLastCall);

/* The task runs at once and then at each interval. A lifetime of 0 is unlimited. */
IDLINK_TaskHandle idlink_TaskMng_Create(unsigned intervalMs, unsigned lifetimeMs, uint16_t argument,
                                        IDLINK_TaskCallback callback, void* userData);
/* These two give 1 when the task was alive, else 0. */
int idlink_TaskMng_Delete(IDLINK_TaskHandle task);
int idlink_TaskMng_Delete_Now(IDLINK_TaskHandle task);
/* Makes the task run next. */
int idlink_TaskMng_ResetTimeCounter(IDLINK_TaskHandle task);

/* These have nothing to do: what is removed is freed at once. */
void idlink_SockMng_Purge(void);
void idlink_TaskMng_Purge(void);
void InnerFd_SendT(void);
int InnerFd_CB(void);

#ifdef __cplusplus
}
#endif
