#!/usr/bin/env bash
# Installs what is missing and builds the product and its 64-bit twin.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
for preset in windows-x86 windows-x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel >/dev/null
done
echo "The product: build/windows-x86/dravelin.exe"
echo "Its 64-bit twin, for Wine: build/windows-x64/dravelin.exe"
