#!/usr/bin/env bash
# The product folders are layers, lowest first: include/, runtime/ and
# resources/, setup_engine/, post_boot/, gui_toolkit/, gui_widgets/,
# gui_setup/, board/, update/, driver/. A layer includes and links only its
# own and lower layers; folders not there yet are skipped.
#
#   check-layers.sh [ROOT]      fails when a product file includes a header
#                               that only a higher layer has, or a product
#                               CMakeLists.txt links a higher layer's library
#                               or names a higher layer's folder
#   check-layers.sh --self-test runs the check over small good and bad trees
#   check-layers.sh --symbols FOLDER:LIBRARY...
#                               fails when a product library leaves a symbol
#                               undefined that only a higher layer defines
set -uo pipefail

LAYERS=(include:0 runtime:1 resources:1 setup_engine:2 post_boot:3 gui_toolkit:4 gui_widgets:5 gui_setup:6
        board:7 update:8 driver:9)

# "folder level" for each layer folder the tree at $1 has.
present_layers() {
  local entry
  for entry in "${LAYERS[@]}"; do
    [ -d "$1/${entry%%:*}" ] && echo "${entry%%:*} ${entry##*:}"
  done
  return 0
}

# Prints one line per fault of the tree at $1; the count of faults is the
# exit status (capped at 1).
check_tree() {
  local root=$1 faults=0 folder level
  local index
  index=$(mktemp)
  # Every product header with its layer: "level path".
  present_layers "$root" | while read -r folder level; do
    (cd "$root" && find "$folder" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.inc' \)) |
      sed "s|^|$level |" >>"$index"
  done

  # Includes: a header found only in higher layers is a fault.
  local report
  report=$(mktemp)
  present_layers "$root" | while read -r folder level; do
    (cd "$root" && grep -rnE --include='*.h' --include='*.hpp' --include='*.inc' --include='*.c' \
       --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' "$folder") |
      awk -v level="$level" -v index_file="$index" '
        BEGIN {
          while ((getline line < index_file) > 0) {
            split(line, part, " ")
            paths[part[2]] = part[1]
          }
        }
        {
          spec = $0
          sub(/^[^"<]*["<]/, "", spec)
          sub(/[">].*$/, "", spec)
          lowest = -1
          for (path in paths) {
            if (path == spec || substr(path, length(path) - length(spec)) == "/" spec) {
              if (lowest < 0 || paths[path] + 0 < lowest) { lowest = paths[path] + 0; found = path }
            }
          }
          if (lowest > level + 0) {
            split($0, where, ":")
            printf "%s:%s: includes \"%s\" (%s), a higher layer\n", where[1], where[2], spec, found
          }
        }' >>"$report"
  done

  # CMake: libraries by the layer that defines them, then every link and
  # folder reference checked against the linking target's layer.
  local targets
  targets=$(mktemp)
  present_layers "$root" | while read -r folder level; do
    while IFS= read -r list; do
      awk -v level="$level" -v file="${list#"$root"/}" '
        # Joins each command over its lines, counting parentheses.
        {
          text = $0
          sub(/#.*/, "", text)
          if (depth == 0) { command = ""; start = FNR }
          command = command " " text
          depth += gsub(/\(/, "(", text) - gsub(/\)/, ")", text)
          if (depth > 0) next
          depth = 0
          if (match(command, /(add_product_library|add_library)[[:space:]]*\([[:space:]]*[A-Za-z0-9_.-]+/)) {
            name = substr(command, RSTART, RLENGTH)
            sub(/.*\([[:space:]]*/, "", name)
            print "T " name " " level
          }
          if (match(command, /target_link_libraries[[:space:]]*\(/)) {
            rest = substr(command, RSTART + RLENGTH)
            sub(/\).*/, "", rest)
            n = split(rest, word, /[[:space:]]+/)
            owner = ""
            for (i = 1; i <= n; i++) {
              if (word[i] == "") continue
              if (owner == "") { owner = word[i]; continue }
              if (word[i] ~ /^(PUBLIC|PRIVATE|INTERFACE)$/ || word[i] ~ /^[$]/) continue
              print "L " owner " " word[i] " " file ":" start
            }
          }
          print "C " level " " file ":" start " " command
        }' "$list" >>"$targets"
    done < <(find "$root/$folder" -name CMakeLists.txt -o -name '*.cmake' | sort)
  done
  awk -v layers="${LAYERS[*]}" '
    BEGIN {
      n = split(layers, entry, " ")
      for (i = 1; i <= n; i++) { split(entry[i], part, ":"); folderLevel[part[1]] = part[2] + 0 }
    }
    $1 == "T" { level[$2] = $3 + 0 }
    $1 == "L" { owner[++links] = $2; lib[links] = $3; where[links] = $4 }
    $1 == "C" {
      # A folder of a higher layer named in a path.
      for (folder in folderLevel) {
        if (folderLevel[folder] <= $2 + 0) continue
        if (match($0, "(SOURCE_DIR}|[.][.])/" folder "([/ )]|$)")) {
          printf "%s: names %s/, a higher layer\n", $3, folder
        }
      }
    }
    END {
      for (i = 1; i <= links; i++) {
        if (!(owner[i] in level) || !(lib[i] in level)) continue
        if (level[lib[i]] > level[owner[i]]) printf "%s: %s links %s, a higher layer\n", where[i], owner[i], lib[i]
      }
    }' "$targets" >>"$report"

  faults=$(wc -l <"$report")
  cat "$report"
  rm -f "$index" "$report" "$targets"
  [ "$faults" -eq 0 ]
}

# The layer of a folder; empty for one that is not a layer.
layer_of() {
  local entry
  for entry in "${LAYERS[@]}"; do
    [ "${entry%%:*}" = "$1" ] && echo "${entry##*:}" && return
  done
}

# FOLDER:LIBRARY arguments: an undefined symbol of a library that no library
# of its own or a lower layer defines but a higher one does is a fault.
# Libraries of folders that are not layers are left out.
check_symbols() {
  local faults=0 arg folder level lib work
  work=$(mktemp -d)
  local -a levels=() libs=()
  for arg in "$@"; do
    folder=${arg%%:*} lib=${arg#*:}
    level=$(layer_of "$folder")
    [ -n "$level" ] || continue
    levels+=("$level") libs+=("$lib")
    nm --defined-only "$lib" | awk 'NF >= 3 { print $3 }' | sort -u >"$work/defined.${#libs[@]}" || faults=$((faults + 1))
  done
  local i j symbol
  for i in "${!libs[@]}"; do
    : >"$work/below" && : >"$work/above"
    for j in "${!libs[@]}"; do
      if [ "${levels[$j]}" -le "${levels[$i]}" ]; then
        cat "$work/defined.$((j + 1))" >>"$work/below"
      else
        cat "$work/defined.$((j + 1))" >>"$work/above"
      fi
    done
    nm -u "${libs[$i]}" | awk '{ print $NF }' | sort -u | comm -23 - <(sort -u "$work/below") |
      comm -12 - <(sort -u "$work/above") >"$work/upward"
    while IFS= read -r symbol; do
      echo "$(basename "${libs[$i]}"): calls $(echo "$symbol" | c++filt), defined only by a higher layer"
      faults=$((faults + 1))
    done <"$work/upward"
  done
  rm -rf "$work"
  [ "$faults" -eq 0 ] && echo "check-layers: ${#libs[@]} product libraries call only their own and lower layers"
  [ "$faults" -eq 0 ]
}

# Small trees, each with what the check must say of it.
self_test() {
  local tmp failed=0
  tmp=$(mktemp -d)
  make_tree() {
    rm -rf "$tmp/tree" && mkdir -p "$tmp/tree/include" "$tmp/tree/setup_engine/unit" "$tmp/tree/post_boot" \
      "$tmp/tree/driver"
    echo '#pragma once' >"$tmp/tree/include/shared.h"
    echo '#pragma once' >"$tmp/tree/setup_engine/unit/engine_unit.h"
    printf '#include "engine_unit.h"\n#include "shared.h"\n#include <cstring>\n' >"$tmp/tree/setup_engine/unit/a.cpp"
    echo '#pragma once' >"$tmp/tree/post_boot/post_unit.h"
    printf '#include "engine_unit.h"\n#include "post_unit.h"\n' >"$tmp/tree/post_boot/b.cpp"
    printf '#include "post_unit.h"\n#include "engine_unit.h"\n' >"$tmp/tree/driver/entry.cpp"
    printf 'add_product_library(engine unit/a.cpp)\n' >"$tmp/tree/setup_engine/CMakeLists.txt"
    printf 'add_product_library(post b.cpp)\ntarget_link_libraries(post PUBLIC engine)\n' \
      >"$tmp/tree/post_boot/CMakeLists.txt"
    printf 'add_product_library(setup_driver entry.cpp)\ntarget_link_libraries(setup_driver PUBLIC post engine)\n' \
      >"$tmp/tree/driver/CMakeLists.txt"
  }
  # name | what to do to the good tree | expected status (0 passes)
  local cases=(
    "good tree|true|0"
    "engine includes a post-time header|echo '#include \"post_unit.h\"' >>setup_engine/unit/a.cpp|1"
    "include/ includes an engine header|echo '#include \"unit/engine_unit.h\"' >include/bad.h|1"
    "engine links the post-time library|echo 'target_link_libraries(engine PUBLIC post)' >>setup_engine/CMakeLists.txt|1"
    "a cycle closed from the higher folder|printf 'target_link_libraries(engine\n  PUBLIC post)\n' >>post_boot/CMakeLists.txt|1"
    "engine names the post-time folder|echo 'target_include_directories(engine PUBLIC \${PROJECT_SOURCE_DIR}/post_boot)' >>setup_engine/CMakeLists.txt|1"
    "a new layer includes a higher one|mkdir gui_toolkit gui_setup && echo '#pragma once' >gui_setup/app.h && echo '#include \"app.h\"' >gui_toolkit/view.cpp|1"
    "a new layer includes a lower one|mkdir gui_widgets && echo '#include \"engine_unit.h\"' >gui_widgets/item.cpp|0"
    "post time includes the driver's header|echo '#pragma once' >driver/setup_driver.h && echo '#include \"setup_driver.h\"' >>post_boot/b.cpp|1"
  )
  local row name change expected status
  for row in "${cases[@]}"; do
    IFS='|' read -r name change expected <<<"$row"
    make_tree
    (cd "$tmp/tree" && eval "$change")
    check_tree "$tmp/tree" >"$tmp/out" 2>&1
    status=$?
    [ "$status" -ne 0 ] && status=1
    if [ "$status" -ne "$expected" ]; then
      echo "check-layers self-test: $name: status $status, expected $expected"
      cat "$tmp/out"
      failed=1
    fi
  done
  # Built libraries: the engine's calls one the post-time library defines.
  mkdir -p "$tmp/libs"
  printf 'int engine_own(void) { return 1; }\n' >"$tmp/libs/good.c"
  printf 'int post_time(void);\nint engine_own(void) { return post_time(); }\n' >"$tmp/libs/bad.c"
  printf 'int engine_own(void);\nint post_time(void) { return engine_own(); }\n' >"$tmp/libs/post.c"
  local unit
  for unit in good bad post; do
    cc -c "$tmp/libs/$unit.c" -o "$tmp/libs/$unit.o" && ar rcs "$tmp/libs/lib$unit.a" "$tmp/libs/$unit.o" || failed=1
  done
  if ! check_symbols "setup_engine:$tmp/libs/libgood.a" "post_boot:$tmp/libs/libpost.a" >"$tmp/out" 2>&1; then
    echo "check-layers self-test: a downward call was reported"
    cat "$tmp/out"
    failed=1
  fi
  if check_symbols "setup_engine:$tmp/libs/libbad.a" "post_boot:$tmp/libs/libpost.a" >"$tmp/out" 2>&1 ||
     ! grep -q "calls post_time" "$tmp/out"; then
    echo "check-layers self-test: the engine's call into the post-time library was not reported"
    cat "$tmp/out"
    failed=1
  fi
  rm -rf "$tmp"
  [ "$failed" -eq 0 ] && echo "check-layers self-test: ${#cases[@]} trees and two library sets ok"
  return $failed
}

case "${1:-}" in
  --self-test) self_test ;;
  --symbols) shift; check_symbols "$@" ;;
  *)
    root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
    check_tree "$root" && echo "check-layers: the product folders include and link only their own and lower layers"
    ;;
esac
