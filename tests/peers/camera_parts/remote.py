"""Lets a test in another language drive the camera through standard input and output.

A request is a line of Python, run with the camera's attributes as its variables. The answer is two lines:
"ok" and the expression's value, or "error" and the traceback. The second line is percent-encoded.
"""

import sys
import traceback
from urllib.parse import unquote_to_bytes


def _to_bytes(value):
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    if isinstance(value, list):
        return b"\n".join(map(_to_bytes, value))
    return b"" if value is None else str(value).encode(errors="surrogateescape")


class _Attributes:
    def __init__(self, camera, names):
        self._camera, self._names = camera, names

    def __getitem__(self, name):
        if not hasattr(self._camera, name):
            raise KeyError(name)
        return getattr(self._camera, name)

    def __setitem__(self, name, value):
        if hasattr(type(self._camera), name) or name in vars(self._camera):
            setattr(self._camera, name, value)
        else:
            self._names[name] = value


def serve(arguments, names, kind="Camera"):
    """Makes Camera(arguments) and answers until the input ends. Comprehensions see only `names` and `camera`.

    Another stand-in gives its class as `kind`, and is then known by that name in lower case.
    """
    names = {**names, "unquote": unquote_to_bytes}
    camera = names[kind.lower()] = eval(f"{kind}({arguments})", names)
    for line in sys.stdin.buffer:
        source = line.decode(errors="surrogateescape")
        try:
            try:
                code = compile(source, "<test>", "eval")
            except SyntaxError:
                code = compile(source, "<test>", "exec")
            status, value = b"ok", _to_bytes(eval(code, names, _Attributes(camera, names)))
        except Exception:  # Whatever it is, the test is to fail with it.
            status, value = b"error", traceback.format_exc().encode()
        sys.stdout.buffer.write(b"%s\n%s\n" % (status, value.replace(b"%", b"%25").replace(b"\n", b"%0A")))
        sys.stdout.buffer.flush()
