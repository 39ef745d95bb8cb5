/* Logs in to a camera, prints its name, switches its time stamp on, and takes one picture of its live stream.
 *
 *     camera ADDRESS PORT USER < password-file
 */
#include <qiv/sdk.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <threads.h>

enum { TIMEOUT = 1000 }; /* In ticks of 10 ms. */

static int print_name(QIVHANDLE camera)
{
    DevInfo info = {0};
    const int result = QivSdk_GetDevInfo(camera, TIMEOUT, &info);
    if (result == QIVCMDRET_OK)
        printf("%s, firmware %s\n", info.devName, info.firmwareVer);
    return result;
}

/* A setter sends its whole record, so read it first. */
static int show_time_stamp(QIVHANDLE camera)
{
    OSDSetting osd = {0};
    const int result = QivSdk_GetOSDSetting(camera, TIMEOUT, &osd);
    if (result != QIVCMDRET_OK)
        return result;
    osd.isEnableTimeStamp = QIV_TRUE;
    return QivSdk_SetOSDSetting(camera, &osd, TIMEOUT);
}

static int print_first_picture(QIVHANDLE camera)
{
    static char record[2 * 1024 * 1024];
    const struct timespec tick = {.tv_nsec = 10 * 1000 * 1000};

    int result = QivSdk_OpenVideo(camera, QIVSTREAM_MAIN, TIMEOUT);
    for (int waited = 0; result == QIVCMDRET_OK && waited < TIMEOUT; ++waited) {
        int length = 0;
        result = QivSdk_GetRawData(camera, record, sizeof record, &length);
        if (length > 0) {
            QIVDEC_DATA header; /* The picture's bytes follow it. */
            memcpy(&header, record, sizeof header);
            printf("first picture: %ux%u\n", header.width, header.height);
            return QivSdk_CloseVideo(camera, TIMEOUT);
        }
        thrd_sleep(&tick, NULL);
    }
    return result == QIVCMDRET_OK ? QIVCMDRET_NOT_SENT : result;
}

int main(int argc, char** argv)
{
    char password[QIV_TEXT_SIZE];
    if (argc != 4 || !fgets(password, sizeof password, stdin)) {
        fprintf(stderr, "usage: camera ADDRESS PORT USER < password-file\n");
        return 2;
    }
    password[strcspn(password, "\n")] = '\0';
    const unsigned short port = (unsigned short)atoi(argv[2]);

    QivSdk_SetLogLevel(0);
    QivSdk_Init();
    QivSdk_SetP2PLogLevel(0); /* the transport starts at its own level, and tells the SDK's log of its start */
    const QIVHANDLE camera = QivSdk_Create3(argv[1], "", "", argv[3], password, port, port, 0, 0, "", QIVIPC_H264,
                                            QIVCNTYPE_IP, QIVSTREAM_MAIN);

    int privilege = 0;
    int result = QivSdk_Login(camera, &privilege, TIMEOUT);
    if (result == QIVCMDRET_OK)
        result = print_name(camera);
    if (result == QIVCMDRET_OK)
        result = show_time_stamp(camera);
    if (result == QIVCMDRET_OK)
        result = print_first_picture(camera);
    if (result != QIVCMDRET_OK)
        fprintf(stderr, "failed with result %#x\n", (unsigned)result);

    QivSdk_Logout(camera, TIMEOUT);
    QivSdk_Release(camera);
    QivSdk_DeInit();
    return result == QIVCMDRET_OK ? 0 : 1;
}
