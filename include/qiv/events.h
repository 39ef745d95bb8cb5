/* What QivSdk_GetEvent reports. */
#ifndef QIV_EVENTS_H
#define QIV_EVENTS_H

#include <stdint.h>

/* An event with the latest value of what it reports. Bytes past `len` are left as they were. */
typedef struct QIVEVET_DATA {
    int32_t id;
    int32_t len;
    char data[1024];
} QIVEVET_DATA;

/* Event ids, each with its data: 32-bit numbers unless said otherwise, without gaps. */
enum {
    RECORD_EVENT_CHG = 0,          /* record state */
    VOLUME_EVENT_CHG = 1,          /* mute flag, volume */
    WIFI_EVENT_CHG = 2,            /* two state values */
    IRCUT_EVENT_CHG = 3,           /* infrared light's state, its mode */
    PROTOCOL_VER = 4,              /* protocol version */
    PRESET_EVENT_CHG = 5,          /* count, char[16][32] names, char[32] current preset */
    CRUISE_EVENT_CHG = 6,          /* count, char[8][32] names, char[32] current map */
    MIRRORFLIP_EVENT_CHG = 7,      /* mirror, flip */
    STREAMPARAM_EVENT_CHG = 8,     /* main stream type, sub stream type, the main stream's QIVSTREAM_PARAM[4] */
    IMAGE_EVENT_CHG = 9,           /* hue, saturation, contrast, sharpness, brightness */
    ALARM_EVENT_CHG = 10,          /* alarming, alarm type, local recording enabled, its seconds */
    PWRFREQ_EVENT_CHG = 11,        /* power-line frequency */
    STREAMTYPE_EVENT_CHG = 12,     /* main stream type */
    SUBSTREAMTYPE_EVENT_CHG = 13,  /* sub stream type */
    SUBSTREAMPARAM_EVENT_CHG = 14, /* main stream type, sub stream type, the sub stream's QIVSTREAM_PARAM[4] */
    CONNECT_ERR_EVENT = 15,        /* connection lost: login result, privilege, QIVHANDLE_STATE, media online */
    RECONNECT_EVENT = 16,          /* after each automatic login: as CONNECT_ERR_EVENT */
    PC_AUDIO_ALARM_EVENT_CHG = 17, /* five bytes; the third is the switch */

    /* The recorder's, without data. */
    RECORD_ACHIEVE_FILE_MAXSIZE = 256,
    RECORD_NO_ENOUGE_SPACE = 257,
    RECORD_RESOLUTION_CHANGE = 258,
    RECORD_FILE_PATH_NOEXIST = 259,
    RECORD_WRITE_ERROR = 260,

    /* The music player's, as the camera sent them: 1, 101, 1, 1, 1 and 130 bytes. */
    MUSIC_EVENT_CHG_0 = 512,
    MUSIC_EVENT_CHG_1 = 513,
    MUSIC_EVENT_CHG_2 = 514,
    MUSIC_EVENT_CHG_3 = 515,
    MUSIC_EVENT_CHG_4 = 516,
    MUSIC_EVENT_CHG_5 = 517,

    AUDIO_VOLUME_EVENT_CHG = 768,    /* mute flag, volume */
    CGI_ONLINE_UPGRADE_STATE = 769,  /* three state values */
    TEMPERATURE_EVENT_CHG = 770,     /* temperature */
    FTP_STATE_CHG = 771,             /* one byte */
    CLOUD_STATE_CHG = 772,           /* one byte */
    CARD_FULL_EVENT = 774,           /* storage card's state */
    HUMIDITY_EVENT_CHG = 775,        /* humidity */
    TEMPERATURE_DEV_STATE_CHG = 776, /* sensor's state */
    HUMIDITY_DEV_STATE_CHG = 777,    /* sensor's state */
    OSD_CONFIG_CHG = 778,            /* three values, char[64] text */
    GET_ALL_PRODUCT_INFO = 779,      /* model, 33 bytes of model name, product version, chip flag, zeros to 342 */
    VIDEO_EPT_STATE_CHG = 780,       /* video encryption's state */
    PLAY_RESULT_EVENT = 782,         /* result, four more values, char[32] text */
    IMPORT_CFG_RESULT = 783,         /* result, char[32] text */

    INIT_INFO_FIN = 1024, /* no data: the last event of a login */

    HDR_CHANGE = 1280,         /* state */
    WDR_CHANGE = 1281,         /* state */
    NAA_PARAM_CHANGE = 1282,   /* automatic adjustment's state */
    GUARD_POSITION_CHG = 1283, /* 32 bytes: the preset's name */
    COMPRESSOR_CHG = 1284      /* compressor */
};

#endif
