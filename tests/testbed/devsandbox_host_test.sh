#!/usr/bin/env bash
# Checks of the device sandbox seen from the host: nothing written inside
# shows outside, IPC objects and killall stay inside, the journal option
# reaches a host file, and test programs refuse to run outside.
# usage: devsandbox_host_test.sh DEVSANDBOX TEST_BINARY [EMULATOR;ARGS]
set -u
SBX=$1
TESTBIN=$2
IFS=';' read -r -a EMU <<<"${3:-}"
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
      out=$(cd / && setpriv --reuid=65534 --regid=65534 --clear-groups "$SBX" -- sh -c 'reboot -f; cat $DEVSANDBOX_JOURNAL; ip -br link show eth0; ls /tmp/oem' 2>&1)
      if grep -q '\["reboot","-f"\]' <<<"$out" && grep -q '^eth0' <<<"$out" && grep -q '^app' <<<"$out"; then
        ok "works as an ordinary user"
        if (cd / && setpriv --reuid=65534 --regid=65534 --clear-groups "$SBX" -- "${EMU[@]}" "$TESTBIN" >"$work/nobody.log" 2>&1); then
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
