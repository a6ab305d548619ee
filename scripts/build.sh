#!/usr/bin/env bash
# Installs what is missing and configures and builds the given presets
# (default: the product and its 64-bit twin).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(windows-x86 windows-x64)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for preset in "${presets[@]}"; do
  echo "Building ($preset)..."
  # Quiet unless something fails; then the whole output.
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" --parallel; } >"$log" 2>&1; then
    cat "$log"
    echo "Building ($preset) failed." >&2
    exit 1
  fi
done
