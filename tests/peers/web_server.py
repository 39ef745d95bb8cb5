"""Python's own HTTP server, as the judge of the SDK's client: web_server.py FILE

It prints its port. GET /length, /chunked and /close give FILE in that framing. A POST of a multipart form is answered
with the uploaded file's name and SHA-256.
"""

import email.parser
import hashlib
import http.server
import itertools
import pathlib
import sys

BODY = pathlib.Path(sys.argv[1]).read_bytes()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def reply(self, body, headers):
        self.send_response(200)
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/chunked":
            self.reply(b"", {"Transfer-Encoding": "chunked"})
            at = 0
            for size in itertools.cycle([1, 2, 4093, 17, 65537, 255]):
                chunk = BODY[at : at + size]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                at += size
                if not chunk:
                    break
        else:
            self.reply(BODY, {"Content-Length": len(BODY)} if self.path == "/length" else {})

    def do_POST(self):
        form = self.rfile.read(int(self.headers["Content-Length"]))
        head = f"Content-Type: {self.headers['Content-Type']}\r\n\r\n".encode()
        (part,) = email.parser.BytesParser().parsebytes(head + form).get_payload()
        digest = hashlib.sha256(part.get_payload(decode=True)).hexdigest()
        self.reply(f"{part.get_filename()} {digest}".encode(), {})

    def log_message(self, *arguments):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
