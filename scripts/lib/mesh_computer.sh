#!/usr/bin/env bash
# One "computer" of the mesh, run inside its network namespace (and a UTS namespace of its own,
# for its host name): a private session bus at <scratch>/bus, its own keyring, throw-away HOME and
# XDG folders under <scratch>, and Brellow against the mesh's Panel, driving brellow-engine.
# Ends when Brellow quits (the bus action "quit"); its engine outlives it, as it does on a desktop.
set -euo pipefail
name=$1 scratch=$2 build=$3 panel=$4
here=$(cd "$(dirname "$0")" && pwd)

hostname "$name"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR" "$XDG_STATE_HOME"

export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/bus"
dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile --nosyslog &
bus=$!
trap 'kill "$bus" 2>/dev/null || true; wait "$bus" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -S "$scratch/bus" ] && break; sleep 0.05; done

export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
export BRELLOW_PANEL_URL="$panel" BRELLOW_EXTRA_PANELS="$panel"
export BRELLOW_ENGINE_PATH="$build/engine/brellow-engine"
export BRELLOW_ENGINE_SOCKET="$XDG_RUNTIME_DIR/app.brellow.Brellow.tunnel/control"
bash "$here/with-keyring" "$build/LarkspanApp/brellow"
