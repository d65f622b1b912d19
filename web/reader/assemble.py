#!/usr/bin/env python3
"""Writes the web book's template: one HTML file holding the reader's style
and script, with the script allowed by its hash in the page's
Content-Security-Policy. The book's title and archive go into the places
@QB_TITLE@ and @QB_BOOK@ when a book is made.

usage: assemble.py OUT.html
"""

import base64
import hashlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = ["names.js", "reader.js"]
PLACES = ["@QB_TITLE@", "@QB_BOOK@"]


def read(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as source:
        return source.read()


def fail(message):
    sys.stderr.write("assemble.py: " + message + "\n")
    sys.exit(1)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    out = sys.argv[1]
    page = read("webbook.html")
    css = read("reader.css")
    script = "\n" + "\n".join(read(name) for name in SCRIPTS) + "\n"
    for text, name, end in ((css, "reader.css", "</style"), (script, "the script", "</script")):
        if end in text.lower():
            fail(name + " holds " + end + ", which would end its element early")
        for place in PLACES:
            if place in text:
                fail(name + " holds " + place + ", which is filled in when a book is made")
    for place in PLACES:
        if place not in page:
            fail("webbook.html lacks " + place)
    digest = base64.b64encode(hashlib.sha256(script.encode("utf-8")).digest()).decode("ascii")
    page = page.replace("@@CSS@@", css.strip())
    page = page.replace("<script>\n@@SCRIPT@@\n</script>", "<script>" + script + "</script>")
    page = page.replace("'@@SCRIPT_HASH@@'", "'sha256-" + digest + "'")
    if "@@" in page:
        fail("webbook.html has a place the assembly does not fill")
    if page.count("@QB_BOOK@") != 1:
        fail("@QB_BOOK@ must stand once in webbook.html")
    temporary = out + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as target:
        target.write(page)
    os.replace(temporary, out)


if __name__ == "__main__":
    main()
