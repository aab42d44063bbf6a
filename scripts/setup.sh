#!/bin/sh
# Installs what the project needs on a fresh Debian machine; quick when all is present.
set -eu
cd "$(dirname "$0")/.."

missing=""
for p in $(grep -v '^#' scripts/packages.txt); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# Node's npm may come from Debian or with Node.js itself; only ask apt when there is none.
command -v npm >/dev/null 2>&1 || missing="$missing nodejs npm"
if [ -n "$missing" ]; then
  echo "setup: installing$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  # apt itself tells how much it is about to download.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing
fi

# The question bank is imported from this pinned package.
POETRY_VERSION=2.0.1
if [ ! -f third_party/npm/node_modules/chinese-poetry/package.json ] || \
   ! grep -q "\"version\": \"$POETRY_VERSION\"" third_party/npm/node_modules/chinese-poetry/package.json; then
  # The registry does not publish this version's size; these are the pinned tarball's.
  echo "setup: downloading chinese-poetry@$POETRY_VERSION, the texts of the question bank:" \
       "about 85 MB, 350 MB once unpacked into third_party/npm (a few minutes on a slow line)"
  mkdir -p third_party/npm
  npm install --prefix third_party/npm --no-audit --no-fund --progress=true --loglevel=http \
    "chinese-poetry@$POETRY_VERSION"
fi
