#!/usr/bin/env python3
"""Makes a web book for the browser tests and the benchmark: the book of a
script through `quirebind-cli web`.

usage: makewebbook.py BIN_DIR SCRIPT OUT.html [--title TITLE]
"""

import subprocess
import sys


def main():
    args = sys.argv[1:]
    if len(args) not in (3, 5) or (len(args) == 5 and args[3] != "--title"):
        sys.stderr.write(__doc__)
        sys.exit(2)
    bin_dir, script, out = args[:3]
    command = [bin_dir + "/quirebind-cli", "web", "--force"]
    if len(args) == 5:
        command += ["--title", args[4]]
    result = subprocess.run(command + [script, out], capture_output=True, text=True)
    if result.returncode != 0:
        sys.stderr.write("makewebbook.py: quirebind-cli web failed:\n" + result.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
