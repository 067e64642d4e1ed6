#!/usr/bin/env bash
# The README's Dependencies section names every package scripts/setup installs,
# with --test and without, so that it cannot fall behind the script's list.
#   tests/ship/readme-packages.sh SOURCE_DIR
set -euo pipefail
source="$1"
missing=()
while read -r package; do
  grep -qF "\`$package\`" "$source/README.md" || missing+=("$package")
done < <("$source/scripts/setup" --list --test)
if [ ${#missing[@]} -gt 0 ]; then
  echo "readme-packages: the README does not name ${missing[*]}" >&2
  exit 1
fi
