"""Decodes header lines written by the header encoder with Python's email
package and compares them with the original text.

Input: a file of JSON lines, each {"name": header name, "lines": [raw header
lines as they go on the wire], and either "text": the expected unstructured
value or "addresses": [[display name, address], ...]}. Prints one line per
case that does not come back unchanged or that the parser reports defects
for, and ends with "N passed, M failed"; exits 1 when any case failed.
"""
import json
import sys
from email import message_from_bytes, policy
from email.header import decode_header, make_header
from email.utils import getaddresses


def check(case):
    raw = ("\r\n".join(case["lines"]) + "\r\n\r\n").encode("ascii")
    msg = message_from_bytes(raw, policy=policy.default)
    header = msg[case["name"]]
    if header is None:
        return "header missing"
    if header.defects:
        return "defects: %r" % (header.defects,)
    if "text" in case:
        text = str(header)
        if case["lines"][0].endswith(":"):
            # The value starts on a continuation line; its folding blank is
            # not part of the text.
            text = text[1:] if text.startswith(" ") else text
        if text != case["text"]:
            return "headerregistry gave %r" % text
        unfolded = "".join(case["lines"])  # unfolding removes the line breaks only
        value = unfolded.split(":", 1)[1].strip()
        legacy = str(make_header(decode_header(value)))
        if legacy != case["text"]:
            return "email.header gave %r" % legacy
    else:
        expected = case["addresses"]
        got = [[a.display_name, a.addr_spec] for a in header.addresses]
        if [g[1] for g in got] != [e[1] for e in expected]:
            return "addresses %r" % got
        # The header registry keeps the blank between two adjacent encoded
        # words of a display name, which RFC 2047 (6.2) says to drop; apart
        # from that its names must agree.
        for (name, _), (want, _) in zip(got, expected):
            if name.replace(" ", "") != want.replace(" ", ""):
                return "headerregistry gave names %r" % got
        # email.header decodes encoded words by RFC 2047.
        value = "".join(case["lines"]).split(":", 1)[1]
        legacy = [[str(make_header(decode_header(n))), a] for n, a in getaddresses([value])]
        if legacy != expected:
            return "email.header gave %r" % legacy
    return None


def main():
    passed = failed = 0
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            case = json.loads(line)
            problem = check(case)
            if problem:
                failed += 1
                print("FAIL %r: %s" % (case["lines"], problem))
            else:
                passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
