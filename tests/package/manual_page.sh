#!/usr/bin/env bash
# A manual page renders cleanly (groff has nothing to say about it), and
# every option that its program's --help names starts a tagged paragraph of
# its own: a line at the tag's indent that begins with the option, after a
# blank line or a heading. An option whose paragraph lacks its .TP runs into the text of
# the option before it and fails here.
# Usage: manual_page.sh GROFF PAGE PROGRAM
set -euo pipefail
groff=$1 page=$2 program=$3
name=$(basename "$page")

out=$("$groff" -ww -man -Tutf8 -z "$page" 2>&1)
if [ -n "$out" ]; then
  echo "$out"
  exit 1
fi

# The page as man shows it, without bold and underlining.
rendered=$("$groff" -man -Tutf8 -P-cbou "$page" 2> /dev/null)
# The options of --help: the lines that begin with two blanks and --.
mapfile -t options < <("$program" --help | sed -n 's/^  \(--[a-z0-9][a-z0-9-]*\).*/\1/p' | sort -u)
if [ ${#options[@]} -eq 0 ]; then
  echo "$program --help names no option" >&2
  exit 1
fi
# The indent of the text under a heading, where a tag begins: that of the
# line after NAME.
indent=$(awk 'found { match($0, /^ */); print RLENGTH; exit } /^NAME$/ { found = 1 }' <<< "$rendered")

missing=()
for option in "${options[@]}"; do
  if ! awk -v indent="$indent" -v option="$option" '
      {
        text = substr($0, indent + 1)
        if ((previous ~ /^ *$/ || previous ~ /^[^ ]/) && substr($0, 1, indent) ~ /^ *$/ && index(text, option) == 1 &&
            substr(text, length(option) + 1, 1) !~ /[A-Za-z0-9-]/) found = 1
        previous = $0
      }
      END { exit !found }' <<< "$rendered"; then
    missing+=("$option")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "$name: no tagged paragraph begins with ${missing[*]} (a missing .TP?)" >&2
  exit 1
fi
echo "$name: renders cleanly, a tagged paragraph for each of ${options[*]}"
