#!/bin/sh
# Stand-in for the programs the supervisor starts and watches. Copied to
# /tmp/oem/app/Vigilcore and /tmp/oem/app/VigilcoreGB: a script's process
# name is its file name, so the supervisor's /proc scan sees the right name
# (also under the cross run, where an armhf binary could not be spawned).
#
# Journal ($SERVICE_STUB_JOURNAL, default /tmp/service_stub.journal), one
# JSON object a line, time in milliseconds of the wall clock:
#   {"name":"Vigilcore","pid":123,"event":"start","time":1700000000123}
#   {"name":"Vigilcore","pid":123,"event":"signal","signal":"TERM","time":...}
# On TERM or INT the stub journals the signal and exits 0.
journal=${SERVICE_STUB_JOURNAL:-/tmp/service_stub.journal}
name=${0##*/}
pid=$$
sleeper=

note() {
  printf '{"name":"%s","pid":%d,"event":"%s"%s,"time":%s}\n' "$name" "$pid" "$1" "$2" "$(date +%s%3N)" >>"$journal"
}

stop() {
  note signal ",\"signal\":\"$1\""
  [ -n "$sleeper" ] && kill "$sleeper" 2>/dev/null
  exit 0
}

trap 'stop TERM' TERM
trap 'stop INT' INT
note start ""
while :; do
  # Sleeping in the background lets the trap run at once.
  sleep 1 &
  sleeper=$!
  wait "$sleeper"
done
