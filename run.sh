#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the main job.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
echo "Built the libraries and programs into build/default; no server program exists yet to start."
