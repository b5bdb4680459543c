#!/usr/bin/env bash
# The linkfold demo: builds linkfold, copies the sample site to a throwaway folder,
# tells you which folder to pick and what to click, and opens the window when a
# display is available. When you close the window it shows what changed.
#   scripts/linkfold-demo.sh                  open linkfold on a copy of the sample site
#   scripts/linkfold-demo.sh --screenshot F   save a picture of the window after a run
#                                             over that copy to F (under Xvfb)
# (--auto, as scripts/demo.sh passes it, changes nothing here: the window waits for you.)
# BUILD_DIR names the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}

screenshot=
case "${1:-}" in
  --screenshot) screenshot=${2:?usage: $0 --screenshot FILE.png} ;;
  --auto | "") ;;
  *) echo "usage: $0 [--screenshot FILE.png]" >&2; exit 2 ;;
esac

# A copy of testdata/sample-site, or a small site of its own when that is missing.
make_site() {
  local site=$1
  if [ -d testdata/sample-site ]; then
    cp -a testdata/sample-site/. "$site"
    return
  fi
  mkdir -p "$site/Docs" "$site/Img"
  printf '<html><a href="Docs/Guide.HTM">Guide</a>\r\n<img src="Img/Logo.GIF"></html>\r\n' >"$site/index.htm"
  printf '<html><a href="../Index.htm">Home</a></html>\r\n' >"$site/Docs/Guide.htm"
  printf '<html><a href="index.htm">nothing to change</a></html>\r\n' >"$site/plain.html"
  printf 'GIF89a' >"$site/Img/Logo.GIF"
}

bash scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
work=$(mktemp -d /tmp/linkfold-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
site=$work/site
mkdir "$site"
make_site "$site"

if [ -n "$screenshot" ]; then
  cmake --build "$build" -j "$(nproc)" --target linkfold_screenshot
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/linkfold/window/linkfold_screenshot" "$site" "$screenshot"
  echo "Saved $screenshot"
  exit 0
fi

cmake --build "$build" -j "$(nproc)" --target linkfold
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "linkfold is a window program and no display is available (DISPLAY is not set)."
  echo "Run this again from a desktop session, or see docs/linkfold.png for the window after a run."
  exit 0
fi

cat <<TEXT
A copy of the sample site is in:
    $site
In the linkfold window:
  1. Click "Button1".
  2. In the folder dialog (选择网站目录, "choose the web site's folder"), open the tree
     down to the folder above and select it, then click OK.
  3. The top view lists the pages found; they are worked at once. The bottom view logs
     each link or image tag that held a capital ("Find: ..."), the middle one shows
     the last page worked. Every changed page keeps its old text as PAGE.bak.
  4. Close the window to end the demo.
TEXT
"$build/linkfold/linkfold"
echo
echo "Pages changed (their old text is in the .bak beside them):"
(cd "$site" && find . -name '*.bak' -printf '  %P\n' | sed 's/\.bak$//' | LC_ALL=C sort)
