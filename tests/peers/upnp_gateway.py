#!/usr/bin/python3
"""A stand-in for a home router's UPnP service. It prints "ready", then a line for each search and mapping request."""

import argparse
import http.server
import re
import socket
import threading

SSDP = ("239.255.255.250", 1900)
DEVICE = "urn:schemas-upnp-org:device:InternetGatewayDevice:1"
SERVICE = "urn:schemas-upnp-org:service:WANIPConnection:1"
DESCRIPTION = f"""<?xml version="1.0"?><root><device><deviceType>{DEVICE}</deviceType><serviceList>
<service><serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<controlURL>/common</controlURL><eventSubURL>/events</eventSubURL><SCPDURL>/common.xml</SCPDURL></service>
<service><serviceType>{SERVICE}</serviceType>
<controlURL>/control</controlURL><eventSubURL>/events</eventSubURL><SCPDURL>/wan.xml</SCPDURL></service>
</serviceList></device></root>"""
ANSWERS = {
    "GetStatusInfo": "<NewConnectionStatus>Connected</NewConnectionStatus><NewUptime>1</NewUptime>",
    "GetExternalIPAddress": "<NewExternalIPAddress>1.2.3.4</NewExternalIPAddress>",
}
MAPPING_FIELDS = ("ExternalPort", "InternalPort", "Protocol", "InternalClient", "LeaseDuration")


class Handler(http.server.BaseHTTPRequestHandler):
    refusals_left = 0

    def reply(self, status, text):
        self.send_response(status)
        self.send_header("Content-Length", len(text))
        self.end_headers()
        self.wfile.write(text.encode())

    def do_GET(self):
        self.reply(200, DESCRIPTION)

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"])).decode()
        action = self.headers["SOAPAction"].strip('"').split("#")[1]
        refused = action == "AddPortMapping" and Handler.refusals_left > 0
        Handler.refusals_left -= refused
        if action not in ANSWERS:
            fields = dict(re.findall(r"<New(\w+)>([^<]*)<", body))
            print("refused" if refused else action, *(fields.get(name) for name in MAPPING_FIELDS), flush=True)
        content = "<errorCode>718</errorCode>" if refused else ANSWERS.get(action, "")
        self.reply(500 if refused else 200, f"<s:Envelope><s:Body>{content}</s:Body></s:Envelope>")

    def log_message(self, *_):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--refuse", type=int, default=0, help="how many mapping requests to refuse at first")
    Handler.refusals_left = parser.parse_args().refuse
    web = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=web.serve_forever, daemon=True).start()

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("", SSDP[1]))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(SSDP[0]) + bytes(4))
    print("ready", flush=True)
    while True:
        search, (_, port) = sock.recvfrom(2048)
        if search.startswith(b"M-SEARCH * HTTP/1.1\r\n") and DEVICE.encode() in search:
            answer = f"HTTP/1.1 200 OK\r\nST: {DEVICE}\r\nLocation: http://127.0.0.1:{web.server_port}/root.xml\r\n\r\n"
            # On a host with only loopback, a multicast has no source address.
            sock.sendto(answer.encode(), ("127.0.0.1", port))
            print("search", flush=True)


if __name__ == "__main__":
    main()
