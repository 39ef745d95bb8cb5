// A camera's volume, and its music player with the lists that it plays.
#include "sdk/camera/commands/typed/CTypedCommands.h"

#include "sdk/camera/commands/typed/CCgiCall.h"

namespace QivSdk {

namespace {

// clang-format off
constexpr auto kListNames = Fields(
    Int("cnt", &MusicListNameList::cnt),
    Counted(&MusicListNameList::cnt, Count::AsManyAsFit, UrlText("list{0}", &MusicListNameList::list)));

constexpr auto kPageRequest = Fields(
    Text("name", &MusicInfo::name),
    Int("startNo", &MusicInfo::startNo),
    Int("musicNum", &MusicInfo::musicNum));

constexpr auto kPage = Fields(
    Int("cnt", &MusicList::cnt),
    Int("hadGet", &MusicList::hadGet),
    Counted(&MusicList::cnt, Count::AsManyAsFit, UrlText("music{0}", &MusicList::music)));

constexpr auto kNewList = Fields(
    Text("name", &MusicList::name),
    Text("music{0}", &MusicList::music));

constexpr auto kListsNow = Fields(
    Int("cnt", &CurListInfo::cnt),
    Text("curListName", &CurListInfo::curListName),
    Counted(&CurListInfo::cnt, Count::AsManyAsFit, Text("list{0}", &CurListInfo::list)));

constexpr auto kListAdded = Fields(
    Int("setResult", &CurListInfo::setResult),
    kListsNow);

constexpr auto kPlayerState = Fields(
    Int("cnt", &MusicPlayStart::cnt),
    Int("mode", &MusicPlayStart::mode),
    Int("index", &MusicPlayStart::index),
    Int("state", &MusicPlayStart::state),
    Text("name", &MusicPlayStart::name));

constexpr auto kPlayRequest = Fields(
    Int("mode", &MusicPlayStart::mode),
    Int("index", &MusicPlayStart::index),
    Text("name", &MusicPlayStart::name));
// clang-format on

} // namespace

int CTypedCommands::GetAudioVolume(int timeout, int* volume)
{
    return Cgi("getAudioVolume", kLogParseXml).Read("volume", volume).Run(timeout);
}

int CTypedCommands::SetAudioVolume(int timeout, int volume)
{
    return Cgi("setAudioVolume", kLogParseXml).Send("volume", volume).Run(timeout);
}

// ---- Music lists

int CTypedCommands::SetMusicDefaultListRefresh(int timeout)
{
    return Cgi("setMusicDefaultListRefresh", kLogRefusal).Run(timeout);
}

int CTypedCommands::GetMusicListsName(int timeout, MusicListNameList* names)
{
    return Cgi("getMusicListsName").Read(kListNames, names).Run(timeout);
}

int CTypedCommands::GetMusicsNameOfList(int timeout, const MusicInfo* request, MusicList* page)
{
    return Cgi("getMusicsNameOfList").Send(kPageRequest, request).Read(kPage, page).Run(timeout);
}

int CTypedCommands::AddMusicList(int timeout, const MusicList* list, CurListInfo* lists)
{
    return Cgi("addMusicList").Send(kNewList, list).Read(kListAdded, lists).Run(timeout);
}

int CTypedCommands::DelMusicList(int timeout, const char* name, CurListInfo* lists)
{
    return Cgi("delMusicList").Send("name", name).Read(kListsNow, lists).Run(timeout);
}

// ---- The player

int CTypedCommands::GetMusicPlayState(int timeout, MusicPlayStart* state)
{
    return Cgi("getMusicPlayState").Read(kPlayerState, state).Run(timeout);
}

int CTypedCommands::SetMusicPlayStart(int timeout, const MusicPlayStart* start)
{
    return Cgi("setMusicPlayStart").Send(kPlayRequest, start).Run(timeout);
}

int CTypedCommands::SetMusicPlayStop(int timeout)
{
    return Cgi("setMusicPlayStop").Run(timeout);
}

int CTypedCommands::SetMusicPlayNext(int timeout)
{
    return Cgi("setMusicPlayNext").Run(timeout);
}

int CTypedCommands::SetMusicPlayPre(int timeout)
{
    return Cgi("setMusicPlayPre").Run(timeout);
}

int CTypedCommands::GetMusicPlayMode(int timeout, int* mode)
{
    return Cgi("getMusicPlayMode").Read("mode", mode).Run(timeout);
}

int CTypedCommands::SetMusicPlayMode(int timeout, int mode)
{
    return Cgi("setMusicPlayMode").Send("mode", mode).Run(timeout);
}

int CTypedCommands::GetMusicPlayPath(int timeout, MUSICPATH* path)
{
    return Cgi("getMusicPlayPath").Read("musicPath", path).Run(timeout);
}

int CTypedCommands::SetMusicPlayPath(int timeout, MUSICPATH path)
{
    return Cgi("setMusicPlayPath").Send("path", path).Run(timeout);
}

int CTypedCommands::GetMusicDormantTime(int timeout, int* minutes)
{
    return Cgi("getMusicDormantTime").Read("dormantTime", minutes).Run(timeout);
}

int CTypedCommands::SetMusicDormantTime(int timeout, int minutes)
{
    return Cgi("setMusicDormantTime").Send("minutes", minutes).Run(timeout);
}

} // namespace QivSdk
