/* The live stream server: serves one camera's video and audio to up to ten players as HTTP-FLV.
 * It listens on all interfaces and asks for no login. Every function does nothing for a null centre. */
#ifndef QIV_LIVE_H
#define QIV_LIVE_H

#include "qiv/types.h"

#ifdef __cplusplus
class CLiveCenter;
extern "C" {
#else
typedef struct CLiveCenter CLiveCenter;
#endif

/* A centre that does not listen yet; null when it cannot be made. */
CLiveCenter* qiv_create_LIVE_instance(void);

/* Sets the port for the next start; 23142 until then. A port outside 1 to 65534 is ignored. */
void qiv_set_LIVE_info(CLiveCenter* center, int port);

/* Starts to accept players. Returns 0 once the port is open (also when it was already), and -1 when it cannot
 * be bound: set another port and call again. */
int qiv_start_LIVE_service(CLiveCenter* center);

/* Hands one whole record of `length` bytes, header included, to all players. It is copied, and the call never
 * waits for a player. Video is H.264; audio is 16-bit mono PCM at 8000 Hz. */
void qiv_put_LIVE_media(CLiveCenter* center, const QIVDEC_DATA* record, int length);

/* Always 0. */
int qiv_get_LIVE_state(CLiveCenter* center);

/* Disconnects all players. The port stays open, and new players are accepted as before. */
void qiv_stop_LIVE_service(CLiveCenter* center);

/* Disconnects all players, closes the port and frees the centre. No other call on it may be running. */
void qiv_destory_LIVE_instance(CLiveCenter* center);

#ifdef __cplusplus
}
#endif

#endif
