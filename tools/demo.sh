#!/usr/bin/env bash
# The demonstration: shows the installer's help screen.
set -euo pipefail
build=${1:-build}
"$build/packager" --help
