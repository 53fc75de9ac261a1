#!/bin/sh
# A stand-in for the vorn tool, packaged so that the installer can be built
# and exercised end to end. It answers --version like the real tool.
case "$1" in
  --version)
    echo "vorn version 1.0.0 (sample build)"
    ;;
  --help|"")
    echo "vorn - platform tool (sample build)"
    echo "usage: vorn [--version] [--help]"
    ;;
  *)
    echo "vorn: unknown command: $1" >&2
    exit 2
    ;;
esac
