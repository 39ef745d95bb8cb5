"""The camera's HTTP side: one request a connection."""

import re

from . import cgi

CGI_PATH = "/cgi-bin/CGIProxy.fcgi"


def serve(camera, sock):
    with sock.makefile("rb") as reader:
        _, target, _ = reader.readline().decode(errors="surrogateescape").split(" ")
        lines = iter(lambda: reader.readline().decode().strip(), "")
        headers = {name.lower(): value.strip() for name, _, value in (line.partition(":") for line in lines)}
        body = reader.read(int(headers.get("content-length", 0)))
        path, _, query = target.partition("?")
        camera.record(camera.http_targets, target)
        if path == CGI_PATH:
            status, content = 200, _command(camera, cgi.parse("http", query), headers, body)
        elif path == camera.snapshot_link:
            status, content = 200, camera.snapshot
        else:
            status, content = 404, b"<html>Not found</html>"
        if content is None or camera.silent:
            reader.read()  # Stays mute until the client gives up.
            return
    head = f"HTTP/1.1 {status} {'OK' if status == 200 else 'Not Found'}\r\nContent-Length: {len(content)}\r\n"
    camera.write(sock, f"{head}Connection: close\r\n\r\n".encode() + content)


def _command(camera, request, headers, body):
    """The answer's body, or None for no answer."""
    if body:
        boundary = headers["content-type"].partition("boundary=")[2].encode()
        head, _, data = body.removesuffix(b"\r\n--" + boundary + b"--\r\n").partition(b"\r\n\r\n")
        name = re.search(b'filename="(.*?)"', head).group(1).decode()
        camera.store_upload(request.cmd, name, data)
    own = {
        "snapPicture2": lambda: camera.snapshot_page() if camera.snapshot_by_link else camera.snapshot,
        "fwUpgrade": lambda: cgi.reply(upgradeResult=0).encode(),
        "importConfig": lambda: cgi.reply(importResult=0).encode(),
    }
    return camera.answer_cgi(request, own.get(request.cmd))
