#!/usr/bin/env bash
# The demo: installs what is missing, builds namefold, starts a throwaway FTP server (vsftpd)
# over a copy of testdata/sample-site on 127.0.0.1 port 21 inside a private network namespace,
# tells you what to type, runs namefold in your terminal and shows the site before and after.
# Then, when a display is available, the linkfold demo follows.
#   scripts/demo.sh           interactive: you answer namefold's three questions
#   scripts/demo.sh --auto    no typing: the answers are given for you (also without a terminal)
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=/usr/bin/python3
FTP_USER=webmaster

show_tree() {
  (cd "$1" && find . -mindepth 1 \
      \( -type l -printf '  %P -> %l\n' \) -o \( -type d -printf '  %P/\n' \) -o -printf '  %P\n' |
    LC_ALL=C sort)
}

banner() {
  printf '\n=== %s ===\n' "$1"
}

# Runs inside the private namespace: server, namefold, trees. Leaving ends the server.
inside() {
  local work=$1 auto=$2 namefold=$3
  local site=$work/site password
  ip link set lo up
  "$PYTHON" scripts/ftp_server.py site "$site"
  password=$("$PYTHON" -c 'import secrets; print(secrets.token_urlsafe(12))')
  "$PYTHON" scripts/ftp_server.py start --server vsftpd --tree "$site" --work "$work" \
    --user "$FTP_USER" <<<"$password"
  banner "The site on the server, before"
  show_tree "$site"
  banner "A throwaway FTP server (vsftpd) is listening on 127.0.0.1 port 21"
  printf '  请输入服务器地址 (server address):  127.0.0.1\n'
  printf '  请输入用户名     (user name):       %s\n' "$FTP_USER"
  printf '  请输入密码       (password):        %s\n' "$password"
  if [ "$auto" -eq 1 ]; then
    banner "namefold (answers typed for you)"
    "$PYTHON" scripts/namefold_pty.py "$namefold" 127.0.0.1 "$FTP_USER" <<<"$password"
  else
    banner "namefold: type the answers above (in its input boxes when a display is available); press Enter when it has finished"
    "$namefold"
  fi
  banner "The site on the server, after"
  show_tree "$site"
}

has_terminal() {
  { : </dev/tty; } 2>/dev/null
}

main() {
  local auto=0
  case "${1:-}" in
    --auto) auto=1 ;;
    --inside) shift; inside "$@"; return ;;
    "") ;;
    *) echo "usage: $0 [--auto]" >&2; exit 2 ;;
  esac
  if [ "$(id -u)" -ne 0 ]; then
    echo "demo: run as root: it installs packages and starts a server in a private namespace" >&2
    exit 1
  fi
  if [ "$auto" -eq 0 ] && ! has_terminal; then
    echo "demo: no terminal to type in; answering namefold's questions automatically" >&2
    auto=1
  fi
  bash scripts/install-deps.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$(nproc)" --target namefold
  local namefold=$PWD/build/namefold/namefold
  demo_work=$(mktemp -d /tmp/namefold-demo.XXXXXX)
  trap 'rm -rf -- "$demo_work"' EXIT
  unshare --net --mount --pid --fork --kill-child --mount-proc \
    bash "$0" --inside "$demo_work" "$auto" "$namefold"
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -f scripts/linkfold-demo.sh ]; then
    banner "linkfold"
    bash scripts/linkfold-demo.sh ${1:+"$1"}
  fi
}

main "$@"
