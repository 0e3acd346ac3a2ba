#!/usr/bin/env bash
# Checks of ./run's help and arguments: every command the script takes has a
# help line, help answers exit 0 and an unknown command 2, a command's --help
# and a bad argument (status 2) are answered before anything is installed,
# configured or built (the build tools on PATH are recorders that fail), and
# the package check asks dpkg-query once.
# usage: run_help_test.sh RUN_SCRIPT
set -u
RUN=$1
fails=0
passes=0
ok() { passes=$((passes + 1)); }
bad() { fails=$((fails + 1)); echo "FAIL: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in cmake ctest make apt-get apt-cache dpkg dpkg-query clang clang++ gcc g++; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
export PATH="$work/bin:$PATH"

# The commands of the script's dispatcher.
# shellcheck disable=SC2016
mapfile -t commands < <(sed -n '/^case "$cmd" in/,/^esac/s/^  \([a-z]*\)).*/\1/p' "$RUN" | sort -u)
[ ${#commands[@]} -ge 8 ] || bad "found only ${#commands[@]} commands in $RUN"

# run EXPECTED_STATUS ARGS...: one call; its output in $work/out and err.
run() {
  local want=$1
  shift
  rm -f "$work/called"
  "$RUN" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" != "$want" ]; then
    bad "./run $* exited $got, not $want"
  elif [ -s "$work/called" ]; then
    bad "./run $* called $(head -1 "$work/called")"
  else
    ok
  fi
}

# The whole list: every command has its line.
for args in "help" "--help" "-h" ""; do
  # shellcheck disable=SC2086
  run 0 $args
  for c in "${commands[@]}"; do
    grep -qE "^  $c +" "$work/out" || bad "./run $args lists no line for $c"
  done
  [ -s "$work/err" ] && bad "./run $args wrote to standard error"
done

# One command's help, in each form: that command's line alone.
for c in "${commands[@]}"; do
  for args in "$c --help" "$c -h" "help $c" "$c -R x --help"; do
    # shellcheck disable=SC2086
    run 0 $args
    if [ "$(grep -cE '^  [a-z]+ ' "$work/out")" != 1 ] || ! grep -qE "^  $c +" "$work/out"; then
      bad "./run $args: not the one line of $c: $(cat "$work/out")"
    fi
  done
done

# Unknown commands: status 2, the list on standard error, nothing run.
for args in "nosuch" "nosuch --help" "help nosuch" "--nosuch"; do
  # shellcheck disable=SC2086
  run 2 $args
  [ -s "$work/out" ] && bad "./run $args wrote to standard output"
  grep -q "^usage: ./run" "$work/err" || bad "./run $args gave no usage"
done

# A bad argument: status 2, named on standard error, before anything is
# installed, configured or built.
for args in "build --bogus" "setup x" "fuzz --bogus" "bench --bogus" "bench armhf x" "test --bogus" \
  "test -R" "test -j x" "test -Rx" "test x" "sanitize --bogus" "cross --bogus" "tsan --bogus" "demo --bogus"; do
  # shellcheck disable=SC2086
  run 2 $args
  word=${args##* }
  grep -qF -- "$word" "$work/err" || bad "./run $args did not name '$word': $(head -1 "$work/err")"
done

# The ctest options the README names (and the others listed) get past the
# check: the package check, the first step, is reached.
for args in "test -R ^test_storage\$" "test -L unit" "test -E x -LE y -j 4 -j2 --output-on-failure -V" \
  "cross -R x --timeout 60" "tsan -R x --repeat until-fail:2 -N" "sanitize -I 1,5 -U --no-tests=ignore"; do
  rm -f "$work/called"
  # shellcheck disable=SC2086
  "$RUN" $args >"$work/out" 2>"$work/err"
  got=$?
  if [ "$got" = 2 ] || ! grep -q '^dpkg-query' "$work/called" 2>/dev/null; then
    bad "./run $args was refused ($got): $(head -1 "$work/err")"
  else
    ok
  fi
done

# The package check: one query for all the packages; those it does not
# report installed are the ones to install.
cat >"$work/bin/dpkg-query" <<EOF
#!/bin/sh
echo "dpkg-query \$*" >>"$work/called"
for p; do
  case "\$p" in
    -*) ;;
    clang-format) echo "\$p deinstall ok config-files" ;;
    make) ;;
    *) echo "\$p install ok installed" ;;
  esac
done
EOF
rm -f "$work/called"
"$RUN" setup >"$work/out" 2>"$work/err"
queries=$(grep -c '^dpkg-query' "$work/called" 2>/dev/null)
if [ "$queries" != 1 ]; then
  bad "./run setup asked dpkg-query $queries times"
elif ! grep -qx 'run: installing make clang-format' "$work/err"; then
  bad "./run setup: not the missing ones: $(cat "$work/err")"
else
  ok
fi

echo "run help: $passes passed, $fails failed"
[ "$fails" -eq 0 ]
