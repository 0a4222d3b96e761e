#!/usr/bin/env bash
# `cmake --install` into a scratch prefix lays out the program, its tools, schemas,
# icon and desktop entries where the README says, grants port 51 when run as root,
# and adds the module simulator only when its component is asked for.
#   layout.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 top=$2
scratch=$(mktemp -d /tmp/qort-install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix"

expected='644 etc/xdg/autostart/qort.desktop
755 bin/qort
755 bin/qort-mkdb
755 bin/qort-session
644 share/applications/qort.desktop
644 share/icons/hicolor/scalable/apps/qort.svg
644 share/qort/db/oracle.sql
644 share/qort/db/postgresql.sql
644 share/qort/db/sqlite.sql'
layout() { (cd "$prefix" && find . -type f -printf '%m %P\n' | LC_ALL=C sort -k2); }
diff <(echo "$expected" | LC_ALL=C sort -k2) <(layout) || fail "the installed files differ from the list above (< expected, > installed)"

for f in oracle postgresql sqlite; do
  cmp "$top/db/$f.sql" "$prefix/share/qort/db/$f.sql" || fail "share/qort/db/$f.sql is not db/$f.sql"
done
cmp "$prefix/share/applications/qort.desktop" "$prefix/etc/xdg/autostart/qort.desktop" ||
  fail "the menu's and the session's entries differ"

# The entries by the freedesktop.org rules, and what they name is installed.
desktop-file-validate "$prefix/share/applications/qort.desktop" || fail "the desktop entry is not valid"
entry() { sed -n "s/^$1=//p" "$prefix/share/applications/qort.desktop"; }
[ -f "$prefix/share/icons/hicolor/scalable/apps/$(entry Icon).svg" ] || fail "no icon named $(entry Icon)"
for key in Exec TryExec; do
  [ -x "$prefix/bin/$(entry "$key" | cut -d' ' -f1)" ] || fail "$key names no installed program"
done
dash -n "$prefix/bin/qort-session" || fail "qort-session is not a POSIX shell script"

if [ "$(id -u)" -eq 0 ]; then
  getcap "$prefix/bin/qort" | grep -q 'cap_net_bind_service=ep' || fail "bin/qort was not granted port 51"
  echo "bin/qort: $(getcap "$prefix/bin/qort" | cut -d' ' -f2-)"
else
  echo "not root: the grant of port 51 is not checked"
fi

cmake --install "$build" --prefix "$prefix" --component simulator
diff <(printf '%s\n755 bin/zelva-sim\n' "$expected" | LC_ALL=C sort -k2) <(layout) ||
  fail "the simulator's component installs more or less than bin/zelva-sim"
echo "PASS: the install lays out what it should"
