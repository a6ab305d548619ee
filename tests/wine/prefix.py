"""ctest's set-up and clean-up of the one Wine prefix a test run uses:
  prefix.py make PREFIX   |   prefix.py stop PREFIX"""
import sys

import winekit

if __name__ == "__main__":
    action, prefix = sys.argv[1], sys.argv[2]
    if action == "make":
        winekit.make_prefix(prefix)
        winekit.start_server(prefix)
    else:
        winekit.stop_server(prefix)
