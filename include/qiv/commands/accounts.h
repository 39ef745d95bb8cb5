/* A camera's accounts and who is logged in. */
#ifndef QIV_COMMANDS_ACCOUNTS_H
#define QIV_COMMANDS_ACCOUNTS_H

#include "qiv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A name or password with "&" or a control character gives QIVCMDRET_ARGS_ERROR, and nothing is sent. */
int QivSdk_AddAccount(QIVHANDLE handle, int timeout, const char* usrName, const char* pwd, int privilege);
int QivSdk_DelAccount(QIVHANDLE handle, int timeout, const char* usrName);

/* So does a new name or password of more than 63 characters. When `usrName` is the handle's own user, the handle goes
 * on under the new values. */
int QivSdk_ChangePassword(QIVHANDLE handle, int timeout, const char* usrName, const char* oldPwd, const char* newPwd);
int QivSdk_ChangeUsrName(QIVHANDLE handle, int timeout, const char* usrName, const char* newUsrName);
int QivSdk_ChangeUserNameAndPwdTogether(QIVHANDLE handle, int timeout, const char* usrName, const char* newUsrName,
                                        const char* oldPwd, const char* newPwd);

/* The camera gives each entry as a name and a suffix. `usrCnt` is its own count, which may be above 8. */
typedef struct UsrList {
    int usrCnt;
    char usrName[8][32];
    int usrSuffix[8];
} UsrList;

typedef struct SessionList {
    int usrCnt;
    char usrName[8][32];
    char usrSuffix[8][32];
} SessionList;

int QivSdk_GetUserList(QIVHANDLE handle, int timeout, UsrList* list);
int QivSdk_GetSessionList(QIVHANDLE handle, int timeout, SessionList* list);

#ifdef __cplusplus
}
#endif

#endif
