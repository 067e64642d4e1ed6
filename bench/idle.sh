#!/usr/bin/env bash
# The running application at rest: wake-ups (context switches of all its
# threads), CPU and resident memory over SECONDS (60 by default), with the panel
# closed and open, over an empty feed and over 100,000 events. It runs the built
# executable on a throw-away X display (xvfb-run) inside scripts/with-keyring (a
# private session bus and keyring, a throw-away home), with an unreadable account
# list (bench_panel_show --write-feed writes it beside the feed), so that nothing
# is fetched, the feed stays through the refreshes and only Quillfen's own timers
# can wake it.
#   bench/idle.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLFEN_BUILD_DIR:-$root/build}"
seconds="${1:-60}"

if [ "${QUILLFEN_IDLE_INSIDE:-}" != 1 ]; then
  # xvfb-run needs xauth, which xvfb only recommends.
  missing=""
  for tool in xvfb-run:xvfb xauth:xauth; do
    package="${tool#*:}"
    command -v "${tool%%:*}" >/dev/null || missing="$missing $package"
  done
  [ -z "$missing" ] || { echo "idle.sh: install${missing} (scripts/setup --test)" >&2; exit 1; }
  [ -x "$build/bench/bench_panel_show" ] ||
    { echo "idle.sh: no $build/bench/bench_panel_show: build with the benchmarks (scripts/test)" >&2; exit 1; }
  export QUILLFEN_IDLE_INSIDE=1
  exec "$root/scripts/with-keyring" xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

app="$build/src/quillfen"
hz="$(getconf CLK_TCK)"

switches() { # voluntary + involuntary, over every thread of the process
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n + 0 }'
}
cpu_ticks() { awk '{ print $14 + $15 }' /proc/"$1"/stat; }
rss_kb() { awk '/^VmRSS/ { print $2 }' /proc/"$1"/status; }

measure() { # label pid
  local pid="$2" s0 c0 s1 c1
  s0="$(switches "$pid")"
  c0="$(cpu_ticks "$pid")"
  sleep "$seconds"
  s1="$(switches "$pid")"
  c1="$(cpu_ticks "$pid")"
  awk -v label="$1" -v s="$((s1 - s0))" -v c="$((c1 - c0))" -v hz="$hz" -v t="$seconds" -v rss="$(rss_kb "$pid")" \
    'BEGIN { printf "%-28s wake-ups %6d (%.2f/s)  CPU %.3f %%  RSS %.1f MB\n", label, s, s / t, 100 * c / hz / t, rss / 1024 }'
}

run_case() { # events
  local events="$1" data pid
  data="$(mktemp -d)"
  export XDG_DATA_HOME="$data"
  if [ "$events" -gt 0 ]; then
    "$build/bench/bench_panel_show" --write-feed "$data" "$events"
  fi
  "$app" 2>/dev/null &
  pid=$!
  # Started once its name is on the bus and its first frames are behind it.
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.quillfen.Quillfen 2>/dev/null | grep -q true && break
    sleep 0.1
  done
  sleep 5
  measure "$events events, panel closed" "$pid"
  "$app" # a second launch opens the running one's panel
  sleep 5
  measure "$events events, panel open" "$pid"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -rf "$data"
}

echo "Quillfen at rest over ${seconds} s (Xvfb, default scene graph; the feed kept by an unreadable account list):"
run_case 0
run_case 100000
