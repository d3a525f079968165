#!/usr/bin/env bash
# The main job on the embedded default: set-up, release build, then a smoke run of the command-line tool
# on a fresh database under demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
exec build/tallo-bank demo "${@}"
