// The typed commands, through their exports and against the stand-in camera.
#include "Rows.h"

#include "base/Text.h"
#include "support/Files.h"
#include "support/SdkSession.h"

#include <fstream>
#include <future>
#include <set>

namespace Qiv::Test {
namespace {

constexpr char kStale = 0x5A;

std::string Xml(std::string_view result, std::string_view pairs = "")
{
    std::string text = "<CGI_Result><result>" + std::string(result) + "</result>";
    for (const std::string_view pair : Split(pairs, '&')) {
        const std::string key(pair.substr(0, pair.find('=')));
        if (!key.empty())
            text += "<" + key + ">" + std::string(pair.substr(key.size() + 1)) + "</" + key + ">";
    }
    return text + "</CGI_Result>";
}

Rows AllRows(bool inFrames)
{
    Rows all;
    for (const Rows& rows : {DeviceRows(inFrames), PictureRows(), AlarmRows(), NetworkRows()})
        all.insert(all.end(), rows.begin(), rows.end());
    return all;
}

Row RowOf(std::string_view name)
{
    for (const Row& row : AllRows(false)) {
        if (row.name == name)
            return row;
    }
    throw std::invalid_argument("no such row");
}

class TypedCommand : public CBothRoads {
protected:
    void SetUp() override { ASSERT_EQ(Login(), QIVCMDRET_OK); }

    // Scripts the next answer to a command, and forgets the commands so far.
    void Answer(std::string_view word, std::string_view reply)
    {
        camera.Run("requests.clear(); fault(" + PyText(word) + ", reply=" + PyText(reply) + ")");
    }

    // Returns once the camera has the command, which a call that ignores the reply does not wait for.
    int Call(const Row& row, std::string_view reply, COutputs& outputs)
    {
        const std::string request = PercentDecode(row.request).substr(strlen("cmd="));
        Answer(request.substr(0, request.find('&')), reply);
        const int result = row.call(handle, outputs);
        camera.Await("commands()");
        return result;
    }

    std::string Received() { return camera.Run("commands()"); }
    std::string LastValue(std::string_view key) { return camera.Run("requests[-1].params[" + PyText(key) + "]"); }

    // Whether the camera knows the credentials that the handle sends.
    bool IsKnown() const { return QivSdk_RefreshWifiList(handle, kLong) == QIVCMDRET_OK; }
};

QIV_ON_BOTH_ROADS(TypedCommand);

TEST(TypedCommands, EveryExportHasARow)
{
    std::set<std::string> declared;
    for (const auto& header : std::filesystem::directory_iterator(SourcePath("include/qiv/commands"))) {
        std::ifstream file(header.path());
        constexpr std::string_view kPrefix = "int QivSdk_";
        for (std::string line; getline(file, line);) {
            if (line.starts_with(kPrefix))
                declared.insert(line.substr(kPrefix.size(), line.find('(') - kPrefix.size()));
        }
    }
    std::set<std::string> tested;
    for (const Row& row : AllRows(false))
        tested.insert(row.name);
    EXPECT_EQ(tested, declared);
}

TEST_P(TypedCommand, SendsItsTextAndStoresItsReply)
{
    for (const Row& row : AllRows(IsEncrypted())) {
        SCOPED_TRACE(row.name);
        COutputs outputs(0);
        EXPECT_EQ(Call(row, Xml("0", row.reply), outputs), QIVCMDRET_OK);
        EXPECT_EQ(Received(), row.request);
        EXPECT_EQ(outputs.Actual(), outputs.Expected());
    }
    EXPECT_EQ(camera.Run("requests[-1].road"), IsEncrypted() ? "frame" : "http");
}

TEST_P(TypedCommand, StoresNothingWhenRefusedButForTheGuardPosition)
{
    for (const Row& row : AllRows(IsEncrypted())) {
        SCOPED_TRACE(row.name);
        COutputs outputs(kStale);
        EXPECT_EQ(Call(row, Xml("-6", row.reply), outputs), row.name == "PtzCmd" ? 0 : 9);
        const bool readsRefusal = row.name.starts_with("PTZGetGuardPosition");
        EXPECT_EQ(outputs.Actual(), readsRefusal ? outputs.Expected() : outputs.Untouched());
    }
}

TEST_P(TypedCommand, GivesEachBadReplyItsCode)
{
    const std::string fields = RowOf("GetFtpConfig").reply;
    const std::string whole = Xml("0", fields);
    const std::pair<std::string, int> cases[] = {
        {Xml("-1", fields), 7},
        {Xml("-2", fields), 2},
        {Xml("-3", fields), 4},
        {Xml("-4", fields), 1},
        {Xml("-5", fields), 0xff00000},
        {Xml("-6", fields), 9},
        {Xml("-7", fields), 8},
        {Xml("-8", fields), 11},
        {Xml("1", fields), 8},
        {"<CGI_Result><ftpPort>1</ftpPort></CGI_Result>", 7},
        {Xml("-3abc", fields), 4},
        {Xml(" -1", fields), 7},
        {Xml("+1", fields), 8},
        {Xml("99999999999", fields), 8},
        {Xml("", fields), 12},
        {Xml("ok", fields), 12},
        {Xml("+", fields), 12},
        {Xml("x1", fields), 12},
        {"", 1},
        {"Internal error", 1},
        {whole.substr(0, whole.size() / 2), 1},
        {whole.substr(0, whole.rfind('<')), 1},
        {whole.substr(0, whole.size() - 1), 1},
    };
    for (const Row& row : {RowOf("GetFtpConfig"), RowOf("SetFtpConfig")}) {
        for (const auto& [reply, code] : cases) {
            SCOPED_TRACE(row.name + " " + reply);
            COutputs outputs(kStale);
            EXPECT_EQ(Call(row, reply, outputs), code);
            EXPECT_EQ(outputs.Actual(), outputs.Untouched());
        }
    }

    // A number that begins the text counts, as atoi reads it.
    for (const char* success : {"+0", "0x1", "00"}) {
        SCOPED_TRACE(success);
        COutputs outputs(kStale);
        EXPECT_EQ(Call(RowOf("GetFtpConfig"), Xml(success, fields), outputs), 0);
        EXPECT_EQ(outputs.Actual(), outputs.Expected());
    }
}

TEST_P(TypedCommand, ReadsALongReplyWholeOrNotAtAll)
{
    std::string lines = "totalCnt=2000&curCnt=1500";
    for (int i = 0; i <= 1000; ++i)
        lines += Format("&log%d=line%d", i, i);
    Answer("getLog", Xml("0", lines));

    const auto page = std::make_unique<GetLogInfo>();
    const int result = QivSdk_GetLog(handle, kLong, IN(LogInfo{0, 1500}), page.get());
    EXPECT_EQ(result, IsEncrypted() ? QIVCMDRET_FAILED : QIVCMDRET_OK); // A frame's reply is cut at 2 KiB.
    EXPECT_EQ(page->curCnt, IsEncrypted() ? 0 : 1000);
    EXPECT_STREQ(page->lines[999], IsEncrypted() ? "" : "line999");
}

TEST_P(TypedCommand, DecodesATextBeforeItCutsIt)
{
    std::string coded;
    for (int i = 0; i < 63; ++i)
        coded += "%41";
    Answer("getDevInfo", Xml("0", "productName=" + coded + "&devName=" + coded + "&mac=" + coded));
    DevInfo info;
    memset(&info, kStale, sizeof info);
    ASSERT_EQ(QivSdk_GetDevInfo(handle, kLong, &info), QIVCMDRET_OK);
    EXPECT_EQ(info.productName, std::string(31, 'A'));
    EXPECT_EQ(info.devName, std::string(63, 'A'));
    EXPECT_EQ(info.mac, coded.substr(0, 63));
    EXPECT_EQ(std::string(info.serialNo, 64), "-1" + std::string(62, '\0'));

    std::string name(100, kStale);
    Answer("getProductModelName", Xml("0", "modelName=" + coded));
    ASSERT_EQ(QivSdk_GetProductModelName(handle, kLong, name.data()), QIVCMDRET_OK);
    EXPECT_EQ(name, coded.substr(0, 63) + '\0' + std::string(36, kStale));
}

TEST_P(TypedCommand, RefusesListsThatCannotBeRead)
{
    for (const int count : {17, -1}) {
        QIVRESETPOINTLIST presets{};
        Answer("getPTZPresetPointList", Xml("0", Format("cnt=%d&point0=a", count)));
        EXPECT_EQ(QivSdk_PTZGetPresetPointList(handle, kLong, &presets), QIVCMDRET_REPLY_UNREADABLE);
        EXPECT_EQ(presets.cnt, count);
        EXPECT_STREQ(presets.pointName[0], "");
    }
    QIVCRUISEMAPLIST maps{};
    Answer("ptzGetCruiseMapList", Xml("0", "cnt=9"));
    EXPECT_EQ(QivSdk_PTZGetCruiseMapList(handle, kLong, &maps), QIVCMDRET_REPLY_UNREADABLE);

    UsrList users{.usrName = {"", "deleted", "kept"}};
    Answer("getUserList", Xml("0", "usrCnt=3&usr1=a%2B2&usr2=&usr3=c%d"));
    EXPECT_EQ(QivSdk_GetUserList(handle, kLong, &users), QIVCMDRET_REPLY_UNREADABLE);
    EXPECT_EQ(Format("%s,%s,%s", users.usrName[0], users.usrName[1], users.usrName[2]), "a,,kept");
}

TEST_P(TypedCommand, KeepsATextInsideItsValue)
{
    ASSERT_EQ(QivSdk_SetDevName(handle, kLong, "a&cmd=rebootSystem"), QIVCMDRET_OK);
    EXPECT_EQ(LastValue("cmd"), "setDevName");
    EXPECT_EQ(LastValue("devName"), "a&cmd=rebootSystem");

    // A member need not be terminated.
    SoftApConfig config{"a b#\r\n\x7F&%41+", 1, 2};
    memset(config.psk, 'k', sizeof config.psk);
    ASSERT_EQ(QivSdk_SetSoftApConfig(handle, kLong, &config), QIVCMDRET_OK);
    EXPECT_EQ(camera.Run("requests[-1].text"),
              std::string("cmd=setSoftApConfig&ssid=") + (IsEncrypted() ? "a b#" : "a%20b%23") +
                  "%0D%0A%7F%26%41+&authMode=1&encryptType=2&psk=" + std::string(32, 'k'));
}

TEST_P(TypedCommand, SendsALongTextWholeOrNotAtAll)
{
    const std::string start = "usr=admin&pwd=secret&cmd=setDevName&devName=";
    const std::string url = Format("http://127.0.0.1:%d/cgi-bin/CGIProxy.fcgi?", camera.WebPort());
    const std::string longest(IsEncrypted() ? 1023 - start.size() : 2047 - url.size() - start.size(), 'n');

    EXPECT_EQ(QivSdk_SetDevName(handle, kLong, (longest + "n").c_str()), QIVCMDRET_ARGS_ERROR);
    EXPECT_EQ(QivSdk_SetDevName(handle, kLong, longest.c_str()), QIVCMDRET_OK);
    EXPECT_EQ(camera.Run("commands('setDevName')"), "cmd=setDevName&devName=" + longest);
}

TEST_P(TypedCommand, SendsNothingForABadArgument)
{
    const std::string tooLong(64, 'x');
    int flip = 0;
    camera.Run("requests.clear()");
    const int results[] = {
        QivSdk_ImageCmd(handle, 6, 1, kLong),
        QivSdk_ImageCmd(handle, -1, 1, kLong),
        QivSdk_PtzCmd(handle, 10, kLong),
        QivSdk_PTZZoom(handle, 3, kLong),
        QivSdk_PTZFocus(handle, -1, kLong),
        QivSdk_SetDevName(handle, kLong, nullptr),
        QivSdk_GetDevName(handle, kLong, nullptr),
        QivSdk_GetFtpConfig(handle, kLong, nullptr),
        QivSdk_SetWifiSetting(handle, kLong, nullptr),
        QivSdk_GetMirrorAndFlipSetting(handle, kLong, nullptr, &flip),
        QivSdk_AddAccount(handle, kLong, "a", "b&privilege=2", 0),
        QivSdk_AddAccount(handle, kLong, "a", nullptr, 0),
        QivSdk_AddAccount(handle, kLong, "a+b", "c", 0),
        QivSdk_AddAccount(handle, kLong, "a", "b%41", 0),
        QivSdk_ChangePassword(handle, kLong, "admin", "secret", "a+b"),
        QivSdk_ChangeUsrName(handle, kLong, "admin", "a%20b"),
        QivSdk_ChangeUserNameAndPwdTogether(handle, kLong, "admin", "a+", "secret", "b"),
        QivSdk_ChangeUserNameAndPwdTogether(handle, kLong, "admin", "a", "secret", "%"),
        QivSdk_DelAccount(handle, kLong, "a\n"),
        QivSdk_ChangePassword(handle, kLong, "admin", "secret", "a&b"),
        QivSdk_ChangePassword(handle, kLong, "admin", "secret", tooLong.c_str()),
        QivSdk_ChangeUsrName(handle, kLong, "admin", "a\tb"),
        QivSdk_ChangeUsrName(handle, kLong, "admin", tooLong.c_str()),
        QivSdk_ChangeUserNameAndPwdTogether(handle, kLong, "admin", "a", "secret", "b&"),
        QivSdk_ChangeUserNameAndPwdTogether(handle, kLong, "admin", tooLong.c_str(), "secret", "b"),
        QivSdk_ChangeUserNameAndPwdTogether(handle, kLong, "admin", "a", "secret", tooLong.c_str()),
    };
    for (const int& result : results)
        EXPECT_EQ(result, QIVCMDRET_ARGS_ERROR) << "call " << &result - results;
    EXPECT_TRUE(IsKnown());
    EXPECT_EQ(Received(), "cmd=refreshWifiList");
    EXPECT_EQ(QivSdk_RebootSystem(handle + 1, kLong), QIVCMDRET_API_HANDLE_ERROR);
}

TEST_P(TypedCommand, FollowsAChangeOfItsOwnAccountOnly)
{
    ASSERT_EQ(QivSdk_AddAccount(handle, kLong, "guest", "g", 0), QIVCMDRET_OK);
    EXPECT_EQ(QivSdk_ChangePassword(handle, kLong, "guest", "g", "h"), QIVCMDRET_OK);
    EXPECT_EQ(QivSdk_ChangeUsrName(handle, kLong, "guest", "visitor"), QIVCMDRET_OK);
    EXPECT_EQ(QivSdk_ChangeUserNameAndPwdTogether(handle, kLong, "visitor", "v", "h", "i"), QIVCMDRET_OK);
    EXPECT_EQ(QivSdk_ChangePassword(handle, kLong, "admin", "wrong", "p"), QIVCMDRET_FAILED);
    EXPECT_TRUE(IsKnown());

    camera.Run("accounts['a+b'] = 'c%41+'");
    const QIVHANDLE other = Create("a+b", "c%41+");
    EXPECT_EQ(QivSdk_Login(other, nullptr, kLong), QIVCMDRET_OK) << "an old password still works";
    QivSdk_Release(other);

    const std::string longest = "p #" + std::string(60, '@');
    EXPECT_EQ(QivSdk_ChangePassword(handle, kLong, "admin", "secret", longest.c_str()), QIVCMDRET_OK);
    EXPECT_EQ(QivSdk_ChangeUsrName(handle, kLong, "admin", "the boss"), QIVCMDRET_OK);
    EXPECT_EQ(QivSdk_ChangeUserNameAndPwdTogether(handle, kLong, "the boss", "b", longest.c_str(), "q"), QIVCMDRET_OK);
    EXPECT_TRUE(IsKnown());
    EXPECT_EQ(camera.Run("sorted(accounts.items())"), "('a+b', 'c%41+')\n('b', 'q')\n('v', 'i')");
}

TEST_P(TypedCommand, SendsTheLongestWifiSettingWhole)
{
    WifiSetting setting{};
    memset(setting.ssid, '&', 32);
    memset(setting.psk, '%', 63);
    for (char* key : {setting.key1, setting.key2, setting.key3, setting.key4})
        memset(key, 'F', 26);
    setting.key4Len = 128;
    ASSERT_EQ(QivSdk_SetWifiSetting(handle, kLong, &setting), QIVCMDRET_OK);
    EXPECT_EQ(LastValue("cmd"), "setWifiSettingNew");
    EXPECT_EQ(LastValue("ssid"), setting.ssid);
    EXPECT_EQ(LastValue("psk"), setting.psk);
    EXPECT_EQ(LastValue("key4"), setting.key4);
    EXPECT_EQ(LastValue("key4Len"), "128");
}

TEST_P(TypedCommand, FallsBackOnTheOlderWifiCommand)
{
    const WifiSetting plain{1, 2, "a+ ", 3, 4, "b&", 5, 6, 7, "c+", "d+", "e+", "f+", 8, 9, 10, 11};
    Answer("setWifiSettingNew", Xml("-3"));
    camera.Run("fault('setWifiSetting', result=-6)");
    EXPECT_EQ(QivSdk_SetWifiSetting(handle, kLong, &plain), 9);
    EXPECT_EQ(camera.Run("commands('setWifiSetting')"),
              "cmd=setWifiSetting&isEnable=1&isUseWifi=2&ssid=a%2B+&netType=3&encryptType=4&psk=b%26&authMode=5"
              "&keyFormat=6&defaultKey=7&key1=c+&key2=d+&key3=e+&key4=f+&key1Len=8&key2Len=9&key3Len=10&key4Len=11");

    Answer("setWifiSettingNew", Xml("-3"));
    EXPECT_EQ(QivSdk_SetWifiSetting(handle, kLong, IN(WifiSetting{.psk = "ends-with#"})), QIVCMDRET_FAILED);
    EXPECT_EQ(camera.Run("commands('setWifiSetting')"), "");
}

TEST_P(TypedCommand, DropsTheAnswerToAMove)
{
    camera.Run(IsEncrypted() ? "fault('ptzMoveUp', hold=True, result=-3)" : "fault('ptzMoveUp', result=-3)");
    EXPECT_EQ(QivSdk_PtzCmd(handle, QIVPTZ_UP, kLong), QIVCMDRET_OK);
    camera.Await("commands('ptzMoveUp')");
    camera.Run("release()");
    EXPECT_TRUE(IsKnown());
}

TEST_P(TypedCommand, AStalledGetterEndsOnACancelOrARelease)
{
    camera.Run("fault('getPortInfo', drop=True, times=None)");
    PortInfo ports{.webPort = 7};
    const auto stalled = [&](const std::function<void()>& end) {
        camera.Run("requests.clear()");
        auto call = std::async(std::launch::async, [&] { return QivSdk_GetPortInfo(handle, 1000000, &ports); });
        camera.Await("commands('getPortInfo')");
        end();
        return call.get();
    };
    const int ended = IsEncrypted() ? QIVCMDRET_CANCELLED : QIVCMDRET_FAILED;

    EXPECT_EQ(stalled([&] { QivSdk_Logout(handle, kLong); }), ended);
    ASSERT_EQ(Login(), QIVCMDRET_OK);
    EXPECT_EQ(stalled([&] { QivSdk_Release(handle); }), ended);
    EXPECT_EQ(ports.webPort, 7);
}

TEST_P(TypedCommand, WordsItsOwnFailuresAndLogsNoValue)
{
    const CTempDir folder;
    QivSdk_SetLogPath((folder / "log").c_str(), 1);
    QivSdk_SetLogLevel(4);
    COutputs outputs(0);
    Call(RowOf("GetFtpConfig"), Xml("-3"), outputs);
    Call(RowOf("GetRatio"), Xml("-3"), outputs);
    Call(RowOf("SetRatio"), Xml("?"), outputs);
    Call(RowOf("ImageCmd"), Xml("?"), outputs);
    Call(RowOf("FlipVideo"), "?", outputs);
    Call(RowOf("GetPPPoEConfig"), Xml("0", "password=hunter2"), outputs);
    QivSdk_SetSMTPConfig(handle, kLong, IN(SMTPConfig{.password = "hunter2"}));
    EXPECT_EQ(QivSdk_SetSMTPConfig(handle, kLong, nullptr), QIVCMDRET_ARGS_ERROR);
    QivSdk_GetProductAppVer(handle, kLong, nullptr);
    char small[4];
    int length = sizeof small;
    QivSdk_CallCGIRaw(handle, "cmd=getDevName", small, &length, kLong);
    QivSdk_RebootSystem(handle, 0);
    QivSdk_SetLogLevel(0);
    QivSdk_SetLogPath("", 0);

    const Bytes bytes = ReadFile(folder / "log");
    const std::string log(bytes.begin(), bytes.end());
    for (const char* line :
         {" GetFtpConfig failed! l_iRet=-3 ", " SetRatio parse failed! ret=12 ", " SetImageSetting failed! ret=12 ",
          " FlipVideo failed!! ret=1 ", " GetProductAppVer failed!! ret=7 ", " CTarvelProtocolIdLink::SetSMTPConfig "})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // Each names the command's own place.
    const auto placeOf = [&](std::string_view text) {
        const size_t open = log.find('(', log.find(text));
        return open == std::string::npos ? "nowhere" : log.substr(open + 1, log.find(',', open) - open - 1);
    };
    EXPECT_EQ(placeOf(" GetFtpConfig failed!"), "ServicesCommands.cpp");
    EXPECT_EQ(placeOf(" SetRatio parse failed!"), "ImageCommands.cpp");
    EXPECT_EQ(placeOf(" GetProductAppVer failed!!"), "DeviceCommands.cpp");
    EXPECT_EQ(placeOf(" CallCGIRaw failed! ret=7"), "RawCommands.cpp");
    EXPECT_EQ(placeOf(" API_RebootSystemTime out!!"), IsEncrypted() ? "SystemCommands.cpp" : "nowhere");
    const auto lineOf = [&](std::string_view text) { return log.substr(log.find(',', log.find('(', log.find(text)))); };
    EXPECT_NE(lineOf(" SetRatio parse failed!"), lineOf(" FlipVideo failed!!"));
    EXPECT_EQ(
        log.find(" CTarvelProtocolIdLink::SetSMTPConfig ", log.find(" CTarvelProtocolIdLink::SetSMTPConfig ") + 1),
        std::string::npos)
        << "not for a command that is refused";
    for (const char* text : {"GetRatio failed", "hunter2", "secret"})
        EXPECT_EQ(log.find(text), std::string::npos) << text;
}

TEST_P(TypedCommand, TellsHowTheCameraIsReached)
{
    _INFO_4_APP_ info{.connectKind = 9};
    EXPECT_EQ(QivSdk_GetInfo4APP(handle, &info), QIVCMDRET_OK);
    EXPECT_EQ(info.connectKind, 0);
    EXPECT_EQ(info.natType, -1);
    p2pMode mode{};
    EXPECT_EQ(QivSdk_GetP2PMode(handle, &mode), IsEncrypted() ? 0 : -1);
    EXPECT_EQ(QivSdk_GetP2PMode(handle, nullptr), QIVCMDRET_ARGS_ERROR);
}

} // namespace
} // namespace Qiv::Test
