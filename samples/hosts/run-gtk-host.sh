#!/usr/bin/env bash
# Builds the library and the GTK 3 sample host (installing what is missing), then runs it.
# Arguments go to the host (see samples/hosts/gtk/main.c).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup.sh release >/dev/null
exec build/release/samples/hosts/qrp_gtk_host "$@"
