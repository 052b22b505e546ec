#!/usr/bin/env bash
# Builds everything and runs the main job: the installer on the built-in
# sample disks, on the virtual PC-98.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build"
exec "$root/build/apps/vm98/vm98" install "$@"
