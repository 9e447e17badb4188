"""Reads a message written by `levkar-send --dump` the way a receiving server
and a mail reader would, and checks it against what went in.

The dump is what follows DATA: CR LF line ends, dot-stuffed, no final "."
line. The check undoes the dot-stuffing, parses the message with Python's
e-mail package (policy=default) and compares the decoded subject,
recipients, body text and attachments (names and bytes) with the inputs.
It prints "OK" and exits 0, or prints one line per problem and exits 1.

Allowed: the parser's note that an encoded word stands inside the quoted
file-name parameter ("encoded word inside quoted string", with "missing
trailing whitespace after encoded-word" for the closing quote right after
it), the form the program uses for attachment names and common readers
decode.

Layouts: "plain" (no attachment), "mixed" (attachments after a text part),
"attachments" (two or more attachments, no text part), "single" (one
attachment as the whole message).
"""
import argparse
import email
import email.policy
import os
import re
import sys

ALLOWED_PARAMETER_NOTES = {
    "encoded word inside quoted string",
    "missing trailing whitespace after encoded-word",
}


def split_lines(text):
    """Lines split at CR LF, a lone CR or a lone LF."""
    return re.split(r"\r\n|\r|\n", text)


def body_lines(path):
    """The body file's lines as the program takes them: a final line break
    adds no empty line; a leading byte order mark is dropped."""
    if path is None:
        return []
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    if text.startswith("\ufeff"):
        text = text[1:]
    if text == "":
        return []
    lines = split_lines(text)
    if lines[-1] == "":
        lines.pop()
    return lines


def wire_problems(raw):
    """Problems of the bytes as they would travel, and the bytes with the
    dot-stuffing undone."""
    problems = []
    if not raw.endswith(b"\r\n"):
        problems.append("the message does not end with CR LF")
    lines = raw.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    unstuffed = []
    for number, line in enumerate(lines, 1):
        if b"\r" in line or b"\n" in line:
            problems.append(f"line {number} holds a bare CR or LF")
        if len(line) > 998:
            problems.append(f"line {number} is {len(line)} bytes long")
        if any(byte >= 128 for byte in line):
            problems.append(f"line {number} holds 8-bit bytes")
        if line.startswith(b"."):
            if not line.startswith(b".."):
                problems.append(f"line {number} starts with one dot, which the server would take away")
            line = line[1:]
        unstuffed.append(line)
    if lines and lines[-1] == b".":
        problems.append("the message ends with the final \".\" line")
    return problems, b"\r\n".join(unstuffed) + b"\r\n"


def defect_problems(message):
    problems = []
    for part in message.walk():
        for defect in part.defects:
            problems.append(f"{part.get_content_type()}: {type(defect).__name__}: {defect}")
        for name, value in part.items():
            for defect in getattr(value, "defects", ()):
                allowed = (name.lower() in ("content-type", "content-disposition")
                           and part.get_content_disposition() == "attachment"
                           and str(defect) in ALLOWED_PARAMETER_NOTES)
                if not allowed:
                    problems.append(f"header {name}: {type(defect).__name__}: {defect}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("message", help="the dumped message")
    parser.add_argument("--layout", required=True, choices=["plain", "mixed", "attachments", "single"])
    parser.add_argument("--subject", default="")
    parser.add_argument("--recipient", nargs=2, action="append", default=[], metavar=("NAME", "ADDRESS"))
    parser.add_argument("--body", help="UTF-8 file holding the body that went in")
    parser.add_argument("--attach", action="append", default=[], help="an attached file, in order")
    args = parser.parse_args()

    with open(args.message, "rb") as f:
        raw = f.read()
    problems, data = wire_problems(raw)
    message = email.message_from_bytes(data, policy=email.policy.default)
    problems += defect_problems(message)

    def expect(what, wanted, got):
        if wanted != got:
            problems.append(f"{what}: wanted {wanted!r}, got {got!r}")

    if args.subject:
        subject = str(message.get("Subject", ""))
        # A long encoded subject is folded right after the colon
        # ("Subject:" alone on its line). Unfolding (RFC 5322) makes that the
        # same field as "Subject: =?...", but Python keeps the folding space
        # in front of the decoded text; it is not part of the subject.
        if b"\r\nSubject:\r\n" in b"\r\n" + data.split(b"\r\n\r\n", 1)[0] + b"\r\n":
            subject = subject[1:] if subject.startswith(" ") else subject
        expect("subject", args.subject, subject)
    elif "Subject" in message:
        problems.append("a Subject header for an empty subject")
    to = message.get("To")
    got_recipients = [[a.display_name, a.addr_spec] for a in to.addresses] if to is not None else []
    expect("recipients", [list(r) for r in args.recipient], got_recipients)

    lines = body_lines(args.body)
    if args.layout == "plain":
        expect("multipart", False, message.is_multipart())
        # The writer ends the body with one more empty line.
        expect("body", lines + ["", ""], split_lines(message.get_content()))
        attachments = []
    elif args.layout in ("mixed", "attachments"):
        expect("content type", "multipart/mixed", message.get_content_type())
        expect("MIME version", "1.0", str(message.get("MIME-Version", "")))
        parts = list(message.iter_parts())
        if args.layout == "mixed":
            if not parts or parts[0].get_content_type() != "text/plain" or parts[0].get_filename():
                problems.append("the first part is not the body text")
                attachments = parts
            else:
                expect("body", lines + [""], split_lines(parts[0].get_content()))
                attachments = parts[1:]
        else:
            attachments = parts
    else:
        expect("multipart", False, message.is_multipart())
        expect("MIME version", "1.0", str(message.get("MIME-Version", "")))
        attachments = [message]

    expect("attachment count", len(args.attach), len(attachments))
    for index, (path, part) in enumerate(zip(args.attach, attachments)):
        expect(f"attachment {index} disposition", "attachment", part.get_content_disposition())
        expect(f"attachment {index} name", os.path.basename(path), part.get_filename())
        if part.is_multipart():
            problems.append(f"attachment {index} is a multipart")
            continue
        with open(path, "rb") as f:
            wanted = f.read()
        got = part.get_content()
        if wanted != got:
            problems.append(f"attachment {index} bytes: wanted {len(wanted)} bytes, got {len(got)} other bytes")

    if problems:
        print("\n".join(problems))
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
