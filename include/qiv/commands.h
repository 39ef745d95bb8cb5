/* The typed camera commands, one header a family. docs/sdk.md tells more.
 *
 * Each function sends one command and blocks until the camera has answered or `timeout`, in ticks of 10 ms, is over.
 * Mind where `timeout` stands among the arguments: that differs from command to command.
 *
 * - Numbers are the camera's own and pass unchecked. A null pointer gives QIVCMDRET_ARGS_ERROR.
 * - A text that is sent is taken to be URL-encoded already: "%" and "+" go out as they are, and only what would break
 *   the command is escaped. A command too long for its road is never cut, but gives QIVCMDRET_ARGS_ERROR.
 * - Outputs are written only on success, unless said otherwise, and are never cleared first. A value that the reply
 *   lacks reads -1, or "-1". A text that is too long for its field is cut, and always terminated.
 * - A camera's verdict inside a successful reply, such as `testResult`, does not change the return code.
 */
#ifndef QIV_COMMANDS_H
#define QIV_COMMANDS_H

#include "qiv/commands/accounts.h"
#include "qiv/commands/alarms.h"
#include "qiv/commands/audio.h"
#include "qiv/commands/device.h"
#include "qiv/commands/image.h"
#include "qiv/commands/network.h"
#include "qiv/commands/ptz.h"
#include "qiv/commands/recording.h"
#include "qiv/commands/services.h"
#include "qiv/commands/system.h"
#include "qiv/commands/video.h"
#include "qiv/commands/wifi.h"

#endif
