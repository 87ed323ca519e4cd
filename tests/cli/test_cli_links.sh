#!/usr/bin/env bash
# keldrona-cli needs no display: neither it nor anything it loads may be Qt
# Gui or Widgets, and Qt Core must be there (so the check sees real output).
#   tests/cli/test_cli_links.sh PROGRAM
set -euo pipefail
loaded=$(ldd "$1")
grep -q 'libQt6Core' <<<"$loaded" || { echo "no Qt Core in: $loaded"; exit 1; }
if grep -E 'libQt6(Gui|Widgets)' <<<"$loaded"; then
  echo "keldrona-cli loads Qt Gui or Widgets"
  exit 1
fi
echo "keldrona-cli loads no Qt Gui or Widgets"
