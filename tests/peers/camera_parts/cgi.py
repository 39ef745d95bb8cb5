"""The camera's CGI commands: accounts, and settings that it remembers."""

from collections import namedtuple
from html import escape
from urllib.parse import parse_qsl, unquote_plus

# road: "http" or "frame". query: all of it, as sent. text: what follows the credentials.
# user, password and params (the values in text) are decoded.
Request = namedtuple("Request", "road query user password text cmd params")

WRONG_CREDENTIALS = -2
LOGIN_WRONG_PASSWORD = -5

PRODUCT = {
    "model": 5001, "modelName": "Stand-in", "language": 0, "sensorType": 3, "wifiType": 1,
    **{f"reserve{flag}{n}": 0 for flag in ("", "Flag") for n in range(1, 5)},
    "sdFlag": 1, "outdoorFlag": 0, "ptFlag": 1, "zoomFlag": 0, "rs485Flag": 0, "ioAlarmFlag": 0,
    "onvifFlag": 1, "p2pFlag": 1, "wpsFlag": 0, "audioFlag": 1, "talkFlag": 1, "appVer": "1.0.0",
}


def settings(camera):
    """What a new camera answers of itself."""
    return {
        "ProductAllInfo": dict(PRODUCT),
        "DevName": {"devName": camera.name},
        "DevInfo": {"productName": camera.name, "serialNo": "SI0000000001", "devName": camera.name,
                    "mac": camera.mac.upper(), "year": 2024, "mon": 1, "day": 1, "hour": 0, "min": 0, "sec": 0,
                    "timeZone": 0, "firmwareVer": "2.14.1.7", "hardwareVer": "1.4.1.8"},
    }


def reply(result=0, **fields):
    """A reply's XML text."""
    fields = {"result": result, **fields}
    elements = "".join(f"    <{tag}>{escape(str(value), quote=False)}</{tag}>\n" for tag, value in fields.items())
    return f"<CGI_Result>\n{elements}</CGI_Result>\n"


def _values(text):
    return dict(parse_qsl(text, keep_blank_values=True, errors="surrogateescape"))


def parse(road, query):
    head, text = {}, query
    if query.startswith("usr=") and query.count("&") >= 2:
        user, password, text = query.split("&", 2)
        head = _values(f"{user}&{password}")
    params = _values(unquote_plus(text) if text.startswith("cmd%3D") else text)  # Some are encoded as a whole.
    return Request(road, query, head.get("usr"), head.get("pwd"), text, params.get("cmd", ""), params)


def answer(camera, request):
    """The reply to a command that needs nothing of its connection. "getX" gives what "setX" was given."""
    cmd, params = request.cmd, request.params
    if cmd == "getSWFlag":
        return reply(flag="0010" if camera.encrypted else "0000")
    if not camera.accepts(request.user, request.password):
        return reply(WRONG_CREDENTIALS)
    if cmd == "logIn":
        accepted = camera.accepts(params.get("usrName"), params.get("pwd"))
        return reply(logInResult=0 if accepted else LOGIN_WRONG_PASSWORD, privilege=camera.privilege)
    if cmd in ("changePassword", "changeUserName", "changeUserNameAndPwdTogether"):
        return _change_account(camera.accounts, params)
    values = {key: value for key, value in params.items() if key != "cmd"}
    if cmd == "addAccount":
        camera.accounts[params.get("usrName")] = params.get("usrPwd")
    elif cmd == "echo":
        return reply(**values)
    elif cmd.startswith("set"):
        camera.settings.setdefault(cmd[3:], {}).update(values)
    elif cmd.startswith("get"):
        return reply(**camera.settings.get(cmd[3:], {}))
    return reply()


def _change_account(accounts, params):
    name = params.get("usrName")
    if name not in accounts or params.get("oldPwd", accounts[name]) != accounts[name]:
        return reply(-4)
    password = accounts.pop(name)
    accounts[params.get("newUsrName", name)] = params.get("newPwd", password)
    return reply()
