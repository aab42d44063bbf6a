#!/bin/sh
# Every folder includes only itself and the layers below it. Prints each include that
# reaches up or across and fails when there is one.
set -eu
cd "$(dirname "$0")/.."

# folder: the folders its includes may name besides its own. util is below everything;
# net/wire is a layer of its own, below net, shared with the servers.
rules='util:
engine:util
net/wire:
core:util engine net
net:util engine core
app:util engine core net
scenes:util engine core net app
game:util engine core net app scenes
tools/driver:util engine core net app scenes
server:util net/wire'

found=$(mktemp)
trap 'rm -f "$found"' EXIT
echo "$rules" | while IFS=: read -r folder allowed; do
  grep -rno '^#include "[^"]*"' "$folder" --include='*.h' --include='*.cpp' | while IFS=: read -r file _ inc; do
    case "$folder:$file" in net:net/wire/*) continue ;; esac
    target=${inc#\#include \"}
    target=${target%\"}
    ok=0
    for prefix in "$folder" $allowed; do
      case "$target" in "$prefix"/*) ok=1 ;; esac
    done
    case "$folder:$target" in net/wire:net/wire/*) ;; net/wire:*) ok=0 ;; esac
    [ $ok -eq 1 ] || echo "layers: $file includes \"$target\", above or beside $folder" >>"$found"
  done
done
if [ -s "$found" ]; then
  cat "$found" >&2
  exit 1
fi
