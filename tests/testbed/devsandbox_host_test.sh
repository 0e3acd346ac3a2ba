#!/usr/bin/env bash
# Checks of the device sandbox seen from the host: nothing written inside
# shows outside, IPC objects, killall, addresses and device nodes stay inside,
# the journal option reaches a host file, kept folders are read-only unless
# asked, and test programs refuse to run outside.
# The time-zone tests leave the host's clock settings alone.
# usage: devsandbox_host_test.sh DEVSANDBOX TEST_BINARY [EMULATOR;ARGS] [FIXTURES] [TIMEZONE_TEST]
set -u
SBX=$1
TESTBIN=$2
IFS=';' read -r -a EMU <<<"${3:-}"
FIXTURES=${4:-}
TZBIN=${5:-}
ROOT=$(dirname "$(dirname "$(readlink -f "$SBX")")")
# The options the test binary's own ctest run gives it.
TESTOPTS=(--trace killall --trace sync --stub /bin/ftp_up.sh --stub /bin/mail)
[ -n "$FIXTURES" ] && TESTOPTS+=(--fixtures "$FIXTURES")
fails=0
passes=0
ok() { passes=$((passes + 1)); echo "ok: $*"; }
bad() { fails=$((fails + 1)); echo "FAIL: $*"; }

work=$(mktemp -d)
trap 'kill $victim 2>/dev/null; rm -rf "$work"' EXIT
tag=sbxhost$$

# Files written in the device folders stay inside.
"$SBX" -- sh -c "echo x >/tmp/$tag; echo x >/tmp/oem/app/$tag; echo x >/mnt/nand/$tag; echo x >/opt/ch/$tag; echo x >/run/$tag" \
  || bad "sandbox command failed"
found=""
for f in /tmp/$tag /tmp/oem/app/$tag /mnt/nand/$tag /opt/ch/$tag /run/$tag; do
  [ -e "$f" ] && found="$found $f"
done
[ -z "$found" ] && ok "device folders are private" || bad "written inside, seen outside:$found"

# Writes outside the private folders: /etc is a private copy, the rest is
# read-only; the host's files are unchanged and nothing new appears.
targets=(/etc/resolv.conf /etc/$tag /var/tmp/$tag /root/$tag /usr/local/$tag /home/$tag /srv/$tag "$ROOT/$tag" "$ROOT/README.md")
declare -A sums=()
for f in "${targets[@]}"; do
  [ -e "$f" ] && sums[$f]=$(sha1sum <"$f")
done
out=$("$SBX" -- sh -c 'for f in "$@"; do if echo x 2>/dev/null >>"$f"; then echo "w $f"; fi; done' sh "${targets[@]}" 2>&1)
[ "$out" = "w /etc/resolv.conf
w /etc/$tag" ] && ok "only /etc is writable inside" || bad "writable inside: $out"
changed=""
for f in "${targets[@]}"; do
  if [ -n "${sums[$f]:-}" ]; then
    [ "$(sha1sum <"$f")" = "${sums[$f]}" ] || changed="$changed $f"
  elif [ -e "$f" ]; then
    changed="$changed $f"; rm -f "$f"
  fi
done
[ -z "$changed" ] && ok "host files unchanged, nothing new" || bad "reached the host:$changed"

# An address added to eth0 inside is on no host interface.
addr=10.213.57.9
if ip -o addr | grep -q "$addr/"; then
  echo "skip: the host already holds $addr"
else
  "$SBX" -- sh -c "ip addr add $addr/32 dev eth0 && ip -o addr show eth0 | grep -q $addr/" || bad "could not add an address inside"
  ip -o addr | grep -q "$addr/" && bad "the address reached the host" || ok "interface address stays inside"
fi

# chown and chmod of /dev/null and /dev/tty inside never reach the host's nodes.
declare -A node=()
for n in /dev/null /dev/tty; do node[$n]=$(stat -c '%u:%g %a' $n); done
"$SBX" -- sh -c 'for n in /dev/null /dev/tty; do chown 1:1 $n; chmod 0600 $n; done 2>/dev/null; exit 0'
for n in /dev/null /dev/tty; do
  now=$(stat -c '%u:%g %a' $n)
  if [ "$now" = "${node[$n]}" ]; then
    ok "host $n unchanged"
  else
    read -r own mode <<<"${node[$n]}"
    chown "$own" $n; chmod "$mode" $n
    bad "host $n changed to $now (put back to ${node[$n]})"
  fi
done

# Kept folders are read-only unless kept writable; fixture devices carry the
# given bytes, a FIFO stays a FIFO.
mkdir -p "$work/ro" "$work/rw"
printf 'chip\001' >"$work/cry"
mkfifo "$work/fifo"
out=$("$SBX" --keep "$work/ro" --keep-rw "$work/rw" --dev cry="$work/cry" --dev block/sda="$work/fifo" --dev mtd/mtd3 -- \
  sh -c 'echo a 2>/dev/null >"$1/ro/f" && echo ro-written; echo b >"$1/rw/f" && echo rw-written
         od -An -c /dev/cry | tr -s " "; test -p /dev/block/sda && echo fifo; test -f /dev/mtd/mtd3 && echo mtd3
         grep -c sda /proc/partitions' sh "$work" 2>&1)
[ "$out" = "rw-written
 c h i p 001
fifo
mtd3
0" ] && ok "kept folders and --dev" || bad "kept folders and --dev: $out"
[ ! -e "$work/ro/f" ] && [ "$(cat "$work/rw/f" 2>/dev/null)" = b ] && ok "only the writable kept folder changed" \
  || bad "kept folders on the host: $(ls "$work/ro" "$work/rw")"

# An IPC queue made inside is gone from the host's view.
before=$(ipcs -q | sort)
"$SBX" -- sh -c 'ipcmk -Q >/dev/null && ipcs -q | grep -q 0x' && ok "queue created inside" || bad "could not create a queue inside"
after=$(ipcs -q | sort)
[ "$before" = "$after" ] && ok "host queues unchanged" || bad "host queues changed"

# killall inside does not reach a host process of that name.
cp "$(command -v sleep)" "$work/$tag"
"$work/$tag" 60 &
victim=$!
sleep 0.1
"$SBX" -- sh -c "killall $tag 2>/dev/null; exit 0"
kill -0 $victim 2>/dev/null && ok "host process survived killall" || bad "killall reached the host"

# The journal option writes to a host file.
journal=$work/journal
"$SBX" --journal "$journal" -- sh -c 'reboot -f; mkfs.vfat /dev/mmcblk0p1'
expected='["reboot","-f"]
["mkfs.vfat","/dev/mmcblk0p1"]'
[ "$(cat "$journal")" = "$expected" ] && ok "journal file" || bad "journal file holds: $(cat "$journal")"

# The time-zone test that applies zones sets the unit's zone inside: the host's /etc/localtime
# (link and bytes) is unchanged and nothing tried to set the clock.
if [ -n "$TZBIN" ]; then
  lt_before="$(readlink /etc/localtime 2>/dev/null) $(sha1sum </etc/localtime 2>/dev/null)"
  tzjournal=$work/tz-journal
  if (cd "$(dirname "$TZBIN")" && "$SBX" --keep-rw "$(dirname "$TZBIN")" --journal "$tzjournal" -- "${EMU[@]}" "$TZBIN" --gtest_filter=TimeZoneTest.SetAndLoad >"$work/tz.log" 2>&1); then
    ok "time-zone tests pass in the sandbox"
  else
    bad "time-zone tests: $(tail -20 "$work/tz.log")"
  fi
  lt_after="$(readlink /etc/localtime 2>/dev/null) $(sha1sum </etc/localtime 2>/dev/null)"
  [ "$lt_after" = "$lt_before" ] && ok "host /etc/localtime unchanged" || bad "host /etc/localtime changed: $lt_before -> $lt_after"
  clock=$(grep -E '^\["(date|hwclock)"' "$tzjournal")
  [ -z "$clock" ] && ok "no date/hwclock line in the journal" || bad "clock commands: $clock"
fi

# The step runner and the plain commands (its fallback) build the same
# sandbox: the same mount table and the same files in the private folders.
view='awk "{\$1=\$2=\$3=\"\"; print}" /proc/self/mountinfo | sed -E "s/(net|mnt):\[[0-9]+\]//; s/ (shared|master):[0-9]+//g"
  for d in /dev /run /sys/class /etc /tmp /opt /mnt /usr/sbin /proc/partitions; do
    find "$d" -xdev -path /sys/class/net -prune -o -printf "%p %y %m %s %l\n" 2>/dev/null
  done | sort; cat /proc/partitions /sys/class/gpio/gpio9/*; ip -4 -br addr; ip route; ip -n peer -4 -br addr; ip -n peer route'
mkdir -p "$work/same/rw"
sameopts=(--keep-rw "$work/same/rw" --dev block/sda1="$work/cry" --dev null2 --stub /tmp/oem/app/x.sh "${TESTOPTS[@]}")
runner=$("$SBX" "${sameopts[@]}" -- sh -c "$view" 2>&1)
shell=$(DEVSANDBOX_STEPS=shell "$SBX" "${sameopts[@]}" -- sh -c "$view" 2>&1)
if [ "$runner" = "$shell" ] && grep -q ' /etc .* - overlay ' <<<"$runner" && grep -q '^/dev/block/sda1 f' <<<"$runner"; then
  ok "step runner and commands give the same sandbox"
else
  bad "step runner and commands differ: $(diff <(echo "$shell") <(echo "$runner") | head -20)"
fi

# A test program started outside refuses to run.
out=$("${EMU[@]}" "$TESTBIN" 2>&1)
rc=$?
if [ $rc -ne 0 ] && grep -q "refusing to run outside the device sandbox" <<<"$out" && ! grep -q "RUN" <<<"$out"; then
  ok "test binary refuses outside (rc=$rc)"
else
  bad "test binary outside the sandbox: rc=$rc: $out"
fi

# The exit status of the command comes back.
"$SBX" -- sh -c 'exit 7'
[ $? -eq 7 ] && ok "exit status passed through" || bad "exit status lost"

# An ordinary user gets the same sandbox through a user namespace.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  if setpriv --reuid=65534 --regid=65534 --clear-groups unshare --user --map-root-user true 2>/dev/null; then
    if [ -r "$SBX" ] && setpriv --reuid=65534 --regid=65534 --clear-groups test -r "$TESTBIN"; then
      mkdir -p "$work/nobody" && chmod 0777 "$work" "$work/nobody"
      out=$(cd / && setpriv --reuid=65534 --regid=65534 --clear-groups "$SBX" -- sh -c 'reboot -f; cat $DEVSANDBOX_JOURNAL; ip -br link show eth0; ls /tmp/oem' 2>&1)
      if grep -q '\["reboot","-f"\]' <<<"$out" && grep -q '^eth0' <<<"$out" && grep -q '^app' <<<"$out"; then
        ok "works as an ordinary user"
        if (cd "$work/nobody" && setpriv --reuid=65534 --regid=65534 --clear-groups \
              "$SBX" --keep-rw "$work/nobody" "${TESTOPTS[@]}" -- "${EMU[@]}" "$TESTBIN" >"$work/nobody.log" 2>&1); then
          ok "sandbox tests pass as an ordinary user"
        else
          bad "sandbox tests as an ordinary user: $(tail -20 "$work/nobody.log")"
        fi
      else
        bad "as an ordinary user: $out"
      fi
    else
      echo "skip: the build folder is not readable by an ordinary user"
    fi
  else
    echo "skip: user namespaces are not open to ordinary users here"
  fi
fi

echo "$passes passed, $fails failed"
[ $fails -eq 0 ]
