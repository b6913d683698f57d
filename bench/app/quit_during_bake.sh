#!/bin/bash
# How long Ctrl+Q takes to end the viewer while the ambient occlusion bakes:
# from the key sent (xdotool) to the process's end, on a display of its own
# (Xvfb, 1600 x 1200). Needs xdotool and Xvfb.
#   bench/app/quit_during_bake.sh build/app/kesp FILE [runs] [seconds before the key]
# QT_SCALE_FACTOR passes through. The key reaches the window through the X
# server, which adds its own tens of milliseconds.
set -u
kesp=$1 file=$2 runs=${3:-5} wait=${4:-4}
settings=$(mktemp -d)
# A display number no other server has.
Xvfb -displayfd 1 -screen 0 1600x1200x24 >"$settings/display" 2>/dev/null &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$settings"' EXIT
sleep 1
display=:$(head -1 "$settings/display")
for _ in $(seq "$runs"); do
  DISPLAY=$display GALLIUM_DRIVER=llvmpipe QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$settings "$kesp" "$file" >/dev/null 2>&1 &
  viewer=$!
  sleep "$wait"
  # A click on the menu bar makes the window active (no window manager here).
  DISPLAY=$display xdotool mousemove 1000 10 click 1
  sleep 0.3
  start=$(date +%s%N)
  DISPLAY=$display xdotool key ctrl+q
  ( sleep 10; kill $viewer 2>/dev/null ) &
  watchdog=$!
  wait $viewer
  end=$(date +%s%N)
  kill $watchdog 2>/dev/null
  echo "$(( (end - start) / 1000000 )) ms from Ctrl+Q to the end of the process (load $(cut -d' ' -f1 /proc/loadavg))"
done
