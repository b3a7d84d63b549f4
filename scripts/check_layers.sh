#!/usr/bin/env bash
# Fails when a file includes a header from a higher layer. The layer order is the order of the
# quillex_library() lines in src/CMakeLists.txt, lowest first. A file under src/<folder>/ may
# include "<layer>/…" for its own layer and lower ones; a file under tests/<folder>/ likewise,
# plus "support/…"; tests/support/ serves every test folder. The build enforces the same
# through include roots; this check names the offending line before anything compiles.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=$(sed -n 's/^quillex_library(\([A-Za-z0-9_]*\).*/\1/p' src/CMakeLists.txt)
if [ -z "$layers" ]; then
  echo "check_layers: no quillex_library() lines in src/CMakeLists.txt" >&2
  exit 2
fi

find src tests -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) | LC_ALL=C sort |
  awk -v layers="$layers" '
    BEGIN {
      n = split(layers, order, "\n")
      for (i = 1; i <= n; i++) rank[order[i]] = i
      bad = 0
    }
    function fail(file, line, text, why) {
      printf "%s:%d: %s: %s\n", file, line, text, why
      bad++
    }
    {
      file = $0
      split(file, part, "/")
      top = part[1]; folder = part[2]
      if (part[3] == "") next  # a file directly under src/ or tests/
      if (top == "tests" && folder == "support") own = n  # serves every layer
      else if (folder in rank) own = rank[folder]
      else {
        fail(file, 1, folder "/", "not a layer of src/CMakeLists.txt")
        next
      }
      line = 0
      while ((getline text < file) > 0) {
        line++
        if (text !~ /^[ \t]*#[ \t]*include[ \t]*"[^"\/]+\//) continue
        included = text
        sub(/^[^"]*"/, "", included)
        sub(/\/.*/, "", included)
        if (top == "tests" && included == "support") continue
        if (!(included in rank))
          fail(file, line, text, "\"" included "\" is not a layer")
        else if (rank[included] > own)
          fail(file, line, text, included " is a higher layer than " folder)
      }
      close(file)
    }
    END {
      if (bad > 0) {
        printf "check_layers: %d include(s) against the layer order:\n", bad
        for (i = 1; i <= n; i++) printf "%s%s", order[i], (i < n ? " < " : "\n")
        exit 1
      }
    }'
