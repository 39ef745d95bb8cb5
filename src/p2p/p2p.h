/* The P2P transport: reaches a peer by name through NATs and carries TCP connections to it. See docs/p2p.md.
 *
 * Every function may be called from any thread, callbacks included. Results are P2P_ status numbers. While the library
 * is not running, functions return P2P_EINVALIDOP or do nothing.
 *
 * Callbacks run with no lock held: on_recv_data on the delivery thread, all others on the worker thread, which handles
 * nothing else meanwhile. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    P2P_SUCCESS = 0,
    P2P_EUNKNOWN = 70001,
    P2P_EINVAL = 70004,
    P2P_ENOTFOUND = 70006,
    P2P_ETIMEDOUT = 70009,
    P2P_ENOTSUP = 70012,
    P2P_EINVALIDOP = 70013, /* the library is not running, or the transport is not registered at its server */
    P2P_ECANCELLED = 70014,
    P2P_EEOF = 70016,
    P2P_ERESOLVE = 70018, /* the server cannot be found or reached */
    P2P_ETOOSMALL = 70019,
    P2P_EGONE = 70023, /* the transport or the connection does not exist, or no longer */
    P2P_SOCK_PAIR_ERROR = 70025,
    P2P_UDT_CONNECT_FAILED = 70026,
    P2P_SYSTEM_ERROR_BASE = 120000, /* plus errno */
    P2P_STUN_ERROR_BASE = 370000,   /* plus the code of a STUN error response */
    P2P_ESTUNMESSAGE = 370001,
    P2P_ESTUNLENGTH = 370002,
    P2P_ESTUNTYPE = 370003,
    P2P_ESTUNTIMEDOUT = 370004,
    P2P_ESTUNTOOMANYATTR = 370021,
    P2P_ESTUNATTRLENGTH = 370022,
    P2P_ESTUNFINGERPRINT = 370030,
    P2P_EICEDESCRIPTION = 370080,
    P2P_EICEFAILED = 370081,
    P2P_ESERVERCLOSED = 370201 /* the server ended the registration for good */
};

/* ---- Runtime ---- */

typedef void (*p2p_log_cb)(const char* text, int length);

/* Starts the library; does nothing when it runs. Log lines go to log_cb, or to standard output when it is null; it runs
 * on any thread and must not call the library. */
int p2p_init(p2p_log_cb log_cb);

/* Ends whatever is still open and stops the threads. Not from a callback. */
void p2p_uninit(void);

int p2p_is_inited(void);

/* 0 is silent, 5 and 6 trace. p2p_init starts at 4, unless a level was set while the library was not running. */
void p2p_log_set_level(int level);

const char* p2p_get_ver(void);

typedef struct p2p_str {
    char* ptr;
    long slen;
} p2p_str;

/* Writes the text of a status into the buffer, cut to fit and terminated. */
p2p_str p2p_strerror(int status, char* buffer, int size);

/* ---- Dispatch: which P2P server serves a UID ---- */

typedef struct p2p_dispatch_requester p2p_dispatch_requester;

/* Called at most once. server_text is the host, a line feed and the address family, as p2p_transport_cfg.server takes
 * it; it is null on a time-out and lives as long as the requester. */
typedef void (*p2p_dispatch_cb)(p2p_dispatch_requester* requester, int status, void* user_data, char* server_text,
                                unsigned short port, unsigned int value);

/* servers is a list of "host:port", separated by ',' or ';'. */
int p2p_query_dispatch_server(const char* uid, const char* servers, void* user_data, p2p_dispatch_cb callback,
                              p2p_dispatch_requester** requester);
int p2p_request_dispatch_server(const char* id, const char* value, const char* servers, void* user_data,
                                p2p_dispatch_cb callback, p2p_dispatch_requester** requester);

/* No callback starts afterwards, and one that runs on another thread is waited for. */
void destroy_p2p_dispatch_requester(p2p_dispatch_requester* requester);

/* ---- Transport: this process's presence at one P2P server ---- */

typedef struct p2p_transport p2p_transport;

/* Each may be null. conn_user_data is what p2p_transport_connect was given, and null on the accepting side. */
typedef struct p2p_transport_cb {
    /* The first result of registering, and each later change. The transport keeps trying by itself. */
    void (*on_create_complete)(p2p_transport* transport, int status, void* user_data);
    void (*on_disconnect_server)(p2p_transport* transport, int status, void* user_data);
    /* The result of p2p_transport_connect; on the accepting side only a failed exchange of ICE descriptions. */
    void (*on_connect_complete)(p2p_transport* transport, int conn_id, int status, void* user_data,
                                void* conn_user_data);
    void (*on_connection_disconnect)(p2p_transport* transport, int conn_id, void* user_data, void* conn_user_data);
    /* A transport without this callback accepts nobody. */
    void (*on_accept)(p2p_transport* transport, int conn_id, void* user_data);
    /* The bytes of the peer's p2p_transport_send calls, in order and in pieces of any size. */
    void (*on_recv_data)(p2p_transport* transport, int conn_id, void* user_data, void* conn_user_data, const char* data,
                         int len);
    /* Accepting side: a tunnelled connection to a local service is up, from the given local port. */
    void (*on_proxy_connected)(p2p_transport* transport, unsigned short port, const char* remote_addr);
} p2p_transport_cb;

typedef struct p2p_transport_cfg {
    const char* server; /* host, optionally followed by a line feed and the address family */
    unsigned short port;
    unsigned char auto_user; /* 1: a generated name and the automatic users' password replace the next two */
    const char* user;
    const char* password;
    void* user_data;
    int use_tcp;            /* reach the server over TCP */
    const char* local_addr; /* where accepted tunnels lead: "host" or "host:port"; null is "127.0.0.1" */
    const p2p_transport_cb* cb;
} p2p_transport_cfg;

enum { P2P_CAND_HOST = 0, P2P_CAND_SERVER_REFLEXIVE = 1, P2P_CAND_PEER_REFLEXIVE = 2, P2P_CAND_RELAYED = 3 };

enum { P2P_CONN_RELAYED = 0, P2P_CONN_DIRECT = 1 };

typedef struct p2p_conn_info {
    int result;            /* of the last session report: 1 is connected */
    int conn_type;         /* P2P_CONN_ */
    int64_t connect_begin; /* wall clock, seconds */
    int64_t connect_end;
    char local_addr[56]; /* the selected pair, with ports */
    char remote_addr[56];
    int local_cand_type; /* P2P_CAND_ */
    int remote_cand_type;
    char local_public_addr[56]; /* without ports */
    char remote_public_addr[56];
} p2p_conn_info;

int p2p_transport_create(const p2p_transport_cfg* cfg, p2p_transport** transport);

/* Ends the transport with its connections and tunnels. No callback starts afterwards; unless this is the worker thread,
 * those that run on other threads are waited for. The handle stays harmless. */
void p2p_transport_destroy(p2p_transport* transport);

/* The outcome comes through on_connect_complete. */
int p2p_transport_connect(p2p_transport* transport, const char* remote_user, void* conn_user_data, int* conn_id);

/* Ends a connection without a callback. */
void p2p_transport_disconnect(p2p_transport* transport, int conn_id);

/* Blocks until the connection has taken all the data, and returns len. On a failure it sets *status and returns -1, or
 * 0 when the transport was already destroyed. */
int p2p_transport_send(p2p_transport* transport, int conn_id, const char* data, int len, int* status);

/* An address of the selected pair. When *len is too small, only *len is set, to the size needed. */
int p2p_get_conn_remote_addr(p2p_transport* transport, int conn_id, char* addr, int* len, int* cand_type);
int p2p_get_conn_local_addr(p2p_transport* transport, int conn_id, char* addr, int* len, int* cand_type);
int p2p_get_conn_info(p2p_transport* transport, int conn_id, p2p_conn_info* info);

/* Options 0 and 1 are ints. They are accepted until the connection is up, and the stream has no use for them. */
int p2p_set_conn_opt(p2p_transport* transport, int conn_id, int option, const void* value, int size);

/* Connecting side: listens on 127.0.0.1, at remote_port if that is free, and carries each client to remote_port at the
 * peer. */
int p2p_create_tcp_proxy(p2p_transport* transport, int conn_id, unsigned short remote_port, unsigned short* local_port);
void p2p_destroy_tcp_proxy(p2p_transport* transport, int conn_id, unsigned short local_port);

/* Accepting side: the public address of the peer behind the tunnelled connection with that local port. *len becomes the
 * length of the text. */
int p2p_proxy_get_remote_addr(p2p_transport* transport, unsigned short port, char* addr, int* len);

enum { P2P_NET_STATE_UNKNOWN = 7 };

/* The count that the server last sent with its answer to a report; 1 before that. */
int p2p_transport_server_net_state(p2p_transport* transport);

/* ---- NAT type (RFC 3489) ---- */

enum {
    P2P_NAT_UNKNOWN = 0,
    P2P_NAT_ERROR = 1,
    P2P_NAT_OPEN = 2,
    P2P_NAT_BLOCKED = 3,
    P2P_NAT_SYMMETRIC_FIREWALL = 4,
    P2P_NAT_FULL_CONE = 5,
    P2P_NAT_SYMMETRIC = 6,
    P2P_NAT_RESTRICTED = 7,
    P2P_NAT_PORT_RESTRICTED = 8
};

typedef void (*p2p_nat_type_cb)(int status, int nat_type, void* user_data);

/* The callback comes one second after the last test. */
int p2p_nat_type_detect(const char* stun_server, unsigned short port, p2p_nat_type_cb callback, void* user_data);

#ifdef __cplusplus
}
#endif
