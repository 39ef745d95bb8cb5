// A camera's accounts and who is logged in.
#include "sdk/camera/commands/typed/CTypedCommands.h"

#include "sdk/camera/commands/typed/CCgiCall.h"
#include "sdk/camera/commands/typed/FieldCoding.h"
#include "sdk/camera/protocol/UsrInfo.h"

#include <algorithm>
#include <cstring>

namespace QivSdk {

namespace {

// clang-format off
constexpr auto kUsers = Fields(
    Int("usrCnt", &UsrList::usrCnt),
    InTurn(NameOfEntry(Text("usr{1}", &UsrList::usrName)),
           SuffixOfEntry(Int("usr{1}", &UsrList::usrSuffix))));

constexpr auto kSessionEntries = InTurn(
    NameOfEntry(Text("usr{1}", &SessionList::usrName)),
    SuffixOfEntry(Text("usr{1}", &SessionList::usrSuffix)));

constexpr auto kSessions = Fields(
    Int("usrCnt", &SessionList::usrCnt),
    Counted(&SessionList::usrCnt, Count::AllWhenNegative, kSessionEntries));
// clang-format on

constexpr CgiLog kLogChangePassword{.notSent = "{}  failed! ret=", .notXml = "{}  failed! ret="};
constexpr CgiLog kLogUserList{
    .notSent = "{}  failed! ret=", .notXml = "{}  failed ret=", .unreadable = "{} result xmlparse failed ret="};

// Other values are escaped. A credential is refused instead: a camera that misread it would lock its user out.
bool AreUnambiguous(std::initializer_list<const char*> credentials)
{
    return std::ranges::all_of(credentials, [](const char* text) { return text && !NeedsEscaping(text); });
}

// A camera may decode "+" and "%" in what it stores, and then keep another text than the session does: the session
// would lock itself out. A new name or password with them is refused; an existing one still goes out as it is.
bool AreNewAndUnambiguous(std::initializer_list<const char*> credentials)
{
    return AreUnambiguous(credentials) && std::ranges::none_of(credentials, [](const char* text) {
               return std::string_view(text).find_first_of("+%") != std::string_view::npos;
           });
}

// Whether the session could go on under this name or password.
bool FitsSession(const char* credential)
{
    static_assert(sizeof Protocol::tagUsrInfo::usr == sizeof Protocol::tagUsrInfo::pwd);
    return strlen(credential) < sizeof Protocol::tagUsrInfo::pwd;
}

} // namespace

int CTypedCommands::AddAccount(int timeout, const char* usrName, const char* pwd, int privilege)
{
    if (!AreNewAndUnambiguous({usrName, pwd}))
        return QIVCMDRET_ARGS_ERROR;
    return Cgi("addAccount").Send("usrName", usrName).Send("usrPwd", pwd).Send("privilege", privilege).Run(timeout);
}

int CTypedCommands::DelAccount(int timeout, const char* usrName)
{
    if (!AreUnambiguous({usrName}))
        return QIVCMDRET_ARGS_ERROR;
    return Cgi("delAccount").Send("usrName", usrName).Run(timeout);
}

int CTypedCommands::ChangePassword(int timeout, const char* usrName, const char* oldPwd, const char* newPwd)
{
    if (!AreUnambiguous({usrName, oldPwd}) || !AreNewAndUnambiguous({newPwd}) || !FitsSession(newPwd))
        return QIVCMDRET_ARGS_ERROR;
    const int result = Cgi("changePassword", kLogChangePassword)
                           .Send("usrName", usrName)
                           .Send("oldPwd", oldPwd)
                           .Send("newPwd", newPwd)
                           .EncodeWhole()
                           .Run(timeout);
    if (result == QIVCMDRET_OK)
        AdoptCredentials(usrName, std::nullopt, newPwd);
    return result;
}

int CTypedCommands::ChangeUsrName(int timeout, const char* usrName, const char* newUsrName)
{
    if (!AreUnambiguous({usrName}) || !AreNewAndUnambiguous({newUsrName}) || !FitsSession(newUsrName))
        return QIVCMDRET_ARGS_ERROR;
    const int result = Cgi("changeUserName")
                           .Send("usrName", usrName)
                           .Send("newUsrName", newUsrName)
                           .EncodeWholeInChannel()
                           .Run(timeout);
    if (result == QIVCMDRET_OK)
        AdoptCredentials(usrName, newUsrName, std::nullopt);
    return result;
}

int CTypedCommands::ChangeUserNameAndPwdTogether(int timeout, const char* usrName, const char* newUsrName,
                                                 const char* oldPwd, const char* newPwd)
{
    if (!AreUnambiguous({usrName, oldPwd}) || !AreNewAndUnambiguous({newUsrName, newPwd}) || !FitsSession(newUsrName) ||
        !FitsSession(newPwd))
        return QIVCMDRET_ARGS_ERROR;
    const int result = Cgi("changeUserNameAndPwdTogether")
                           .Send("usrName", usrName)
                           .Send("newUsrName", newUsrName)
                           .Send("oldPwd", oldPwd)
                           .Send("newPwd", newPwd)
                           .EncodeWhole()
                           .Run(timeout);
    if (result == QIVCMDRET_OK)
        AdoptCredentials(usrName, newUsrName, newPwd);
    return result;
}

int CTypedCommands::GetUserList(int timeout, UsrList* list)
{
    return Cgi("getUserList", kLogUserList).Read(kUsers, list).Run(timeout);
}

int CTypedCommands::GetSessionList(int timeout, SessionList* list)
{
    return Cgi("getSessionList").Read(kSessions, list).Run(timeout);
}

} // namespace QivSdk
