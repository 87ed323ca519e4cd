#!/usr/bin/env bash
# cmake --install into a temporary prefix, then CPack: checks what lands where,
# that the installed files are valid, that the installed server serves, and
# what each .deb holds and needs.
#   tests/packaging/test_packaging.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
passes=0
check() { # description, command...
  local what=$1
  shift
  if "$@" >"$work/out" 2>&1; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    echo "FAIL: $what"
    sed 's/^/    /' "$work/out" | head -20
  fi
}
has_line() { grep -qxF -- "$2" "$1"; }

client_files=(
  bin/keldrona
  bin/keldrona-cli
  share/man/man1/keldrona-cli.1
  share/bash-completion/completions/keldrona-cli
  share/applications/keldrona.desktop
  share/icons/hicolor/scalable/apps/keldrona.svg
  share/man/man1/keldrona.1
  share/doc/keldrona/user-guide.html
)
server_files=(
  bin/keldrona-server
  lib/systemd/system/keldrona-server.service
  share/man/man8/keldrona-server.8
  share/doc/keldrona-server/keldrona-server.default
)

# --- cmake --install into a temporary prefix ---
prefix=$work/prefix
check "cmake --install into $prefix" cmake --install "$build" --prefix "$prefix"
for f in "${client_files[@]}" "${server_files[@]}"; do
  check "installed $f" test -s "$prefix/$f"
done
check "programs are executable" test -x "$prefix/bin/keldrona" -a -x "$prefix/bin/keldrona-server" -a -x "$prefix/bin/keldrona-cli"
check "installed keldrona-cli runs without a display" env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/keldrona-cli" --help
check "bash completion is a valid script" bash -n "$prefix/share/bash-completion/completions/keldrona-cli"
completes() { # words..., expected
  local expected=${*: -1}
  bash -c "source '$prefix/share/bash-completion/completions/keldrona-cli'
    COMP_WORDS=(${*:1:$#-1}); COMP_CWORD=\$((\${#COMP_WORDS[@]} - 1)); _keldrona_cli
    printf '%s\n' \"\${COMPREPLY[@]}\"" | grep -qxF -- "$expected"
}
check "completion offers the commands" completes keldrona-cli l list
check "completion offers the list groups" completes keldrona-cli list --group f favourites
# The end-to-end test's probe prints every grid cell: only its own build has it.
holds_no_probe() { ! grep -qa -e KELDRONA_TEST_PROBE -e TestProbe "$1"; }
check "installed client holds no test probe" holds_no_probe "$prefix/bin/keldrona"
check "nothing installed is the probed client" bash -c "! find '$prefix' -name '*probe*' | grep ."
unit=$prefix/lib/systemd/system/keldrona-server.service
check "unit runs the installed server" grep -q "^ExecStart=$prefix/bin/keldrona-server " "$unit"
check "unit runs as its own user" has_line "$unit" "User=keldrona"
check "unit keeps its state in /var/lib/keldrona" has_line "$unit" "StateDirectory=keldrona"
check "unit database in /var/lib/keldrona" grep -q -- "--db /var/lib/keldrona/vault.db" "$unit"
check "unit reads its options file" has_line "$unit" "EnvironmentFile=-/etc/default/keldrona-server"
if command -v systemd-analyze >/dev/null; then
  check "systemd-analyze verify" bash -c "systemd-analyze verify --man=no '$unit' 2>&1 | { ! grep -v -e 'keldrona.*user' -e '^$'; }"
fi
# "User Guide" looks beside the program, then in the folder whose path from
# the program's folder is compiled in (a UTF-16 text in the program).
guide=$prefix/share/doc/keldrona/user-guide.html
guide_from_program=$(strings -el "$prefix/bin/keldrona" | grep -m1 -x '\.\./.*doc/keldrona/' || true)
check "installed program looks for the guide in a documentation folder" test -n "$guide_from_program"
check "installed user guide is where the program looks ($guide_from_program)" \
  test -s "$prefix/bin/${guide_from_program}user-guide.html"
check "installed user guide is a whole HTML page" grep -q '^<!DOCTYPE html>' "$guide"
check "installed user guide has its chapters" grep -q '<h2>Running the server</h2>' "$guide"
for picture in $(grep -o 'src="images/[^"]*"' "$guide" | sed 's/^src="//; s/"$//'); do
  check "installed user guide's picture $picture" test -s "$(dirname "$guide")/$picture"
done
check "installed user guide shows pictures" grep -q 'src="images/' "$guide"
check "desktop entry is valid" desktop-file-validate "$prefix/share/applications/keldrona.desktop"
check "desktop entry starts keldrona" has_line "$prefix/share/applications/keldrona.desktop" "Exec=keldrona"
check "desktop entry names the themed icon" has_line "$prefix/share/applications/keldrona.desktop" "Icon=keldrona"
check "icon is SVG" grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/keldrona.svg"
for page in share/man/man1/keldrona.1 share/man/man1/keldrona-cli.1 share/man/man8/keldrona-server.8; do
  check "man page $page formats without warnings" bash -c "! groff -man -ww -z '$prefix/$page' 2>&1 | grep ."
  check "man page $page has no placeholders left" bash -c "! grep -n '@[A-Z_]*@' '$prefix/$page'"
done
# Every option the server knows is in its man page.
sed 's/\\-/-/g' "$prefix/share/man/man8/keldrona-server.8" >"$work/server-man.txt"
for option in $("$prefix/bin/keldrona-server" --help | grep -o -- '^ *--[a-z-]*' | tr -d ' '); do
  check "man page documents $option" grep -qw -- "$option" "$work/server-man.txt"
done

# Every command keldrona-cli knows is in its man page.
sed 's/\\-/-/g' "$prefix/share/man/man1/keldrona-cli.1" >"$work/cli-man.txt"
for command in $("$prefix/bin/keldrona-cli" --help | sed -n 's/^  \([a-z]*\) .*/\1/p'); do
  check "man page documents the command $command" grep -q "^\.B[IR]* $command\b" "$work/cli-man.txt"
done

# The installed server serves: it starts on a free port and answers a ping.
mkdir -p "$work/state"
"$prefix/bin/keldrona-server" --port 0 --db "$work/state/vault.db" --outbox "$work/state/outbox" \
  >"$work/listening" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do
  [ -s "$work/listening" ] && break
  sleep 0.1
done
port=$(grep -o '[0-9]*$' "$work/listening" || true)
answers_ping() {
  local request='{"op":"ping","id":"installed"}' reply=""
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf "$(printf '\\x%02x' 0 0 0 ${#request})%s" "$request" >&3
  IFS= read -r -t 5 -d '}' -u 3 reply || true
  exec 3>&-
  [[ $reply == *'"id":"installed"'* ]]
}
check "installed server listens ($(cat "$work/server.log" | head -1))" test -n "$port"
[ -n "$port" ] && check "installed server answers a ping" answers_ping
kill "$server_pid" && wait "$server_pid" 2>/dev/null
server_pid=""

# --- the Debian packages ---
packages=$work/packages
check "cpack builds the packages" cpack --config "$build/CPackConfig.cmake" -B "$packages"
client_deb=$(ls "$packages"/keldrona_*.deb 2>/dev/null || true)
server_deb=$(ls "$packages"/keldrona-server_*.deb 2>/dev/null || true)
check "one client package" test -f "$client_deb"
check "one server package" test -f "$server_deb"
contents() { dpkg-deb --contents "$1" | awk '{print $6}' | sed 's|^\./||'; }
if [ -f "$client_deb" ] && [ -f "$server_deb" ]; then
  contents "$client_deb" >"$work/client.list"
  contents "$server_deb" >"$work/server.list"
  for f in "${client_files[@]}"; do
    check "client package holds usr/$f" has_line "$work/client.list" "usr/$f"
    check "server package does not hold usr/$f" bash -c "! grep -qxF 'usr/$f' '$work/server.list'"
  done
  for f in "${server_files[@]}"; do
    check "server package holds usr/$f" has_line "$work/server.list" "usr/$f"
    check "client package does not hold usr/$f" bash -c "! grep -qxF 'usr/$f' '$work/client.list'"
  done
  for list in client server; do
    check "$list package holds nothing of a probe" bash -c "! grep -i probe '$work/$list.list'"
  done
  mkdir -p "$work/client-deb"
  dpkg-deb --fsys-tarfile "$client_deb" | tar -x -C "$work/client-deb" ./usr/bin/keldrona
  check "packaged client holds no test probe" holds_no_probe "$work/client-deb/usr/bin/keldrona"
  check "nothing outside /usr" bash -c "! grep -v -e '^usr/' -e '^$' '$work/client.list' '$work/server.list'"
  server_depends=$(dpkg-deb -f "$server_deb" Depends)
  client_depends=$(dpkg-deb -f "$client_deb" Depends)
  for dep in libqt6sql6-sqlite adduser libsodium23 libcurl4 libqt6network6; do
    check "server package depends on $dep" grep -q "\b$dep\b" <<<"$server_depends"
  done
  for dep in libqt6widgets6 libqt6svg6; do
    check "client package depends on $dep" grep -q "\b$dep\b" <<<"$client_depends"
  done
  dpkg-deb --ctrl-tarfile "$server_deb" | tar -x -C "$work" ./postinst ./prerm ./postrm
  for script in postinst prerm postrm; do
    check "server $script is a valid shell script" sh -n "$work/$script"
  done
  check "postinst makes the keldrona system user" grep -q 'adduser --system --group' "$work/postinst"
  check "postrm keeps /var/lib/keldrona" bash -c "! grep -q 'rm .*/var/lib/keldrona' '$work/postrm' '$work/prerm'"
  dpkg-deb --fsys-tarfile "$server_deb" | tar -xO ./usr/lib/systemd/system/keldrona-server.service >"$work/packaged.service"
  check "packaged unit runs /usr/bin/keldrona-server" grep -q '^ExecStart=/usr/bin/keldrona-server ' "$work/packaged.service"
fi

echo "test_packaging: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
