#!/usr/bin/env bash
# Installs what is missing, builds the product and its 64-bit twin, and runs
# the launcher's main job under Wine in a sample folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh windows-x86 windows-x64
PYTHONPATH="$PWD/tools" exec /usr/bin/python3 demo/run_demo.py build/windows-x64
