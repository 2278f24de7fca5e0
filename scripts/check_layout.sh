#!/usr/bin/env bash
# Refuses project includes that climb a layer, and quoted includes that do not name their path from the
# repository root. The layers, lowest first: platform/ (our stand-ins for outside libraries; of our own code
# they may use only the XML layer), lib/ (the core library lies below the XML layer and the RPC runtime),
# applets/ (the web library), server/ (the two programs and the plumbing they share). Inside zrrpc, the property
# providers (props/) lie below the wire messages and handlers (calls/). Every header is guarded one way:
# "#ifndef NAME" and "#define NAME" before its code, never "#pragma once". No include circle (a source file and its
# header are one node; scripts/check_include_circles.sh); and, once switched on, no folder of more than 60 source
# files, tests apart (scripts/check_folder_size.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# No folder holds more than 60 source files (tests apart); LAYOUT_FOLDER_SIZE_CHECK=off in the environment
# passes over the check for one run.
folder_size_check=${LAYOUT_FOLDER_SIZE_CHECK:-on}

status=0
git ls-files -z -- '*.h' '*.cpp' '*.c' '*.cc' |
  xargs -0 grep -n -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' |
  awk '
    BEGIN {
      # file prefix -> include prefixes it may not name
      rule["platform/"] = "lib/pellutil/ lib/tavrpcsvc/ lib/mgrs/ applets/ server/"
      rule["lib/pellutil/"] = "lib/keshxml/ lib/tavrpcsvc/ lib/mgrs/ applets/ server/"
      rule["lib/"] = "applets/ server/"
      rule["applets/"] = "server/"
      rule["server/tav/zrrpc/props/"] = "server/tav/zrrpc/calls/"
      order = "platform/ lib/pellutil/ lib/ applets/ server/tav/zrrpc/props/"
      n = split(order, prefixes, " ")
      status = 0
    }
    {
      file = $0; sub(/:.*/, "", file)
      inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
      if (!(inc in known)) { known[inc] = (system("test -f \"" inc "\"") == 0) }
      if (!known[inc]) {
        printf "layout: %s includes \"%s\", which does not name a file from the repository root\n", file, inc > "/dev/stderr"
        status = 1
      }
      for (i = 1; i <= n; i++) {
        p = prefixes[i]
        if (index(file, p) != 1) continue
        m = split(rule[p], banned, " ")
        for (j = 1; j <= m; j++)
          if (index(inc, banned[j]) == 1) {
            printf "layout: %s includes %s (a %s file may not include %s)\n", file, inc, p, banned[j] > "/dev/stderr"
            status = 1
          }
        break
      }
    }
    END {
      exit status
    }' || status=1

# The first directive of a header is its guard: "#ifndef NAME", then "#define NAME".
git ls-files -z -- '*.h' |
  xargs -0 awk '
    FNR == 1 { state = "start" }
    state == "start" && /^[[:space:]]*#/ {
      if ($1 == "#ifndef" && NF == 2) { name = $2; state = "define"; next }
      printf "layout: %s: the first directive is not its guard (#ifndef NAME, #define NAME)\n", FILENAME > "/dev/stderr"
      bad = 1; state = "done"; next
    }
    state == "define" && /^[[:space:]]*#/ {
      if (!($1 == "#define" && $2 == name)) {
        printf "layout: %s: #ifndef %s is not followed by #define %s\n", FILENAME, name, name > "/dev/stderr"
        bad = 1
      }
      state = "done"
    }
    END { exit bad }' || status=1

scripts/check_include_circles.sh -k scripts/include_circles_open.txt . || status=1

if [ "$folder_size_check" = on ]; then
  scripts/check_folder_size.sh -l 60 . || status=1
fi

if [ "$status" -ne 0 ]; then
  echo "layout check failed" >&2
fi
exit "$status"
