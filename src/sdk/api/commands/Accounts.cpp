#include "qiv/commands/accounts.h"

#include "sdk/api/Call.h"

using namespace QivSdk;

int QivSdk_AddAccount(QIVHANDLE handle, int timeout, const char* usrName, const char* pwd, int privilege)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::AddAccount, timeout, usrName, pwd, privilege);
}

int QivSdk_DelAccount(QIVHANDLE handle, int timeout, const char* usrName)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::DelAccount, timeout, usrName);
}

int QivSdk_ChangePassword(QIVHANDLE handle, int timeout, const char* usrName, const char* oldPwd, const char* newPwd)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::ChangePassword, timeout, usrName, oldPwd, newPwd);
}

int QivSdk_ChangeUsrName(QIVHANDLE handle, int timeout, const char* usrName, const char* newUsrName)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::ChangeUsrName, timeout, usrName, newUsrName);
}

int QivSdk_ChangeUserNameAndPwdTogether(QIVHANDLE handle, int timeout, const char* usrName, const char* newUsrName,
                                        const char* oldPwd, const char* newPwd)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::ChangeUserNameAndPwdTogether, timeout, usrName, newUsrName,
                      oldPwd, newPwd);
}

int QivSdk_GetUserList(QIVHANDLE handle, int timeout, UsrList* list)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetUserList, timeout, list);
}

int QivSdk_GetSessionList(QIVHANDLE handle, int timeout, SessionList* list)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetSessionList, timeout, list);
}
