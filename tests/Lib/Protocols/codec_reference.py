"""Reference encodings from Python's standard library for the coder tests.

Usage: codec_reference.py DIR

For every DIR/NAME.bin this writes
  NAME.b64        base64.b64encode of the data
  NAME.b64lines   base64.encodebytes (76-character lines), line ends CR LF
  NAME.qp         quopri.encodestring of the data
and, when the test left its own encodings next to the data,
  NAME.ours-qp   -> NAME.ours-qp.decoded   (quopri.decodestring)
  NAME.ours-b64  -> NAME.ours-b64.decoded  (base64.b64decode, strict)
"""
import base64
import pathlib
import quopri
import sys


def main() -> int:
    folder = pathlib.Path(sys.argv[1])
    for src in sorted(folder.glob("*.bin")):
        data = src.read_bytes()
        stem = src.with_suffix("")
        stem.with_suffix(".b64").write_bytes(base64.b64encode(data))
        stem.with_suffix(".b64lines").write_bytes(base64.encodebytes(data).replace(b"\n", b"\r\n"))
        stem.with_suffix(".qp").write_bytes(quopri.encodestring(data))
        ours_qp = stem.with_suffix(".ours-qp")
        if ours_qp.exists():
            pathlib.Path(str(ours_qp) + ".decoded").write_bytes(quopri.decodestring(ours_qp.read_bytes()))
        ours_b64 = stem.with_suffix(".ours-b64")
        if ours_b64.exists():
            decoded = base64.b64decode(ours_b64.read_bytes(), validate=True)
            pathlib.Path(str(ours_b64) + ".decoded").write_bytes(decoded)
    return 0


if __name__ == "__main__":
    sys.exit(main())
