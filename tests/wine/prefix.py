"""ctest's set-up and clean-up of the prefix the Wine tests share:
  prefix.py make PREFIX   |   prefix.py remove PREFIX"""
import sys

import winekit

if __name__ == "__main__":
    action, prefix = sys.argv[1], sys.argv[2]
    if action == "make":
        winekit.make_prefix(prefix)
        winekit.start_server(prefix)
    else:
        winekit.remove_prefix(prefix)
