#!/usr/bin/env bash
# The Debian package as a user meets it: made by scripts/package.sh from an already
# built tree, unpacked into a scratch root (dpkg -x), then checked: the files are where
# Debian keeps them, the same ones cmake --install puts under a prefix; the programs
# run without a display or a terminal and give the package's version; the manual pages
# render without a warning and cover every option of --help; the programs are
# hardened as Debian's packages are (hardening-check); the desktop entry
# validates; the changelog matches the version; lintian finds no error.
#   package_test.sh SOURCE_DIR BUILD_DIR   (a built tree: CPack first builds what is missing)
set -uo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d /tmp/sitecase-package.XXXXXX)
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

deb=$(bash "$source_dir/scripts/package.sh" --built "$build_dir" --output "$work" | tail -n 1)
[ -f "$deb" ] || { echo "FAIL: scripts/package.sh made no package" >&2; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg --print-architecture)
echo "package: $(basename "$deb")"
[ "$(basename "$deb")" = "sitecase_${version}_${arch}.deb" ] || fail "package file name: $deb"
[ "$(dpkg-deb -f "$deb" Package)" = sitecase ] || fail "package name"

# The dependencies come from the programs' libraries, with versions.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in 'libc6 (>=' 'libqt6widgets6 (>=' 'libstdc++6 (>=' libnettle8 libgnutls30; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = "ca-certificates, openssh-client" ] ||
  fail "Recommends ca-certificates, openssh-client"

root=$work/root
dpkg -x "$deb" "$root"
files=(usr/bin/namefold usr/bin/linkfold
  usr/share/man/man1/namefold.1.gz usr/share/man/man1/linkfold.1.gz
  usr/share/applications/linkfold.desktop usr/share/icons/hicolor/scalable/apps/linkfold.svg
  usr/share/doc/sitecase/copyright usr/share/doc/sitecase/changelog.gz)
for file in "${files[@]}"; do
  [ -f "$root/$file" ] || fail "not in the package: /$file"
done
for program in namefold linkfold; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done

# Both programs carry Debian's hardening as dpkg-buildflags gives it: PIE, stack
# protector, fortified functions, RELRO and BIND_NOW (Debian 12's flags hold no
# control-flow protection, so that is not asked for). Both are built with the same
# flags; only namefold calls a fortifiable function on a buffer of a size known when
# it is compiled, so only there can hardening-check see _FORTIFY_SOURCE at work.
hardening-check --nocfprotection "$root/usr/bin/namefold" ||
  fail "/usr/bin/namefold lacks Debian's hardening"
hardening-check --nocfprotection --nofortify "$root/usr/bin/linkfold" ||
  fail "/usr/bin/linkfold lacks Debian's hardening"

# cmake --install puts the same files under any prefix.
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null || fail "cmake --install"
diff <(cd "$root/usr" && find . -type f | LC_ALL=C sort) \
     <(cd "$work/prefix" && find . -type f | LC_ALL=C sort) ||
  fail "cmake --install and the package hold different files"

# The installed programs: no display, no terminal (setsid), no Qt platform to fall back on.
headless() {
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb setsid -w "$@" </dev/null
}
for program in namefold linkfold; do
  binary=$root/usr/bin/$program
  out=$(headless "$binary" --version) || fail "$program --version: exit $?"
  [ "$out" = "$program (sitecase) $version" ] ||
    fail "$program --version printed '$out', the package is $version"
  headless "$binary" --help >"$work/$program.help" || fail "$program --help: exit $?"
  grep -q "^Usage: $program " "$work/$program.help" || fail "$program --help: no usage"
  headless "$binary" --no-such-option >/dev/null 2>"$work/$program.usage"
  status=$?
  [ "$status" -eq 2 ] || fail "$program --no-such-option: exit $status, not 2"
  grep -q "^usage: $program " "$work/$program.usage" || fail "$program --no-such-option: no usage line"

  # Its manual page renders without a warning and names every option of --help.
  page=$root/usr/share/man/man1/$program.1.gz
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >"$work/$program.man")
  [ -z "$warnings" ] || fail "man -l $program.1 warns: $warnings"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' EXAMPLES; do
    grep -q "^$section\$" "$work/$program.man" || fail "$program.1 has no $section section"
  done
  grep -q "sitecase $version" "$work/$program.man" || fail "$program.1 does not name version $version"
  for option in $(grep -oE '^ +(-[a-zA-Z], )?--[a-z-]+' "$work/$program.help" | grep -oE -- '--[a-z-]+'); do
    grep -qe "$option" "$work/$program.man" || fail "$program.1 does not describe $option"
  done
done

# The desktop entry validates and points at what the package holds.
entry=$root/usr/share/applications/linkfold.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate linkfold.desktop"
grep -qx 'Exec=linkfold' "$entry" || fail "linkfold.desktop does not start linkfold"
grep -qx 'Icon=linkfold' "$entry" || fail "linkfold.desktop does not name the linkfold icon"
grep -qx 'Categories=Utility;' "$entry" || fail "linkfold.desktop is not in Utility"
grep -q '^Name\[zh_CN\]=' "$entry" || fail "linkfold.desktop has no Chinese name"
python3 -c 'import sys, xml.etree.ElementTree as t; t.parse(sys.argv[1])' \
  "$root/usr/share/icons/hicolor/scalable/apps/linkfold.svg" || fail "linkfold.svg is no well-formed SVG"

# The changelog's newest entry is this version.
zcat "$root/usr/share/doc/sitecase/changelog.gz" >"$work/changelog"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's newest entry is $changelog_version, the package $version"

# lintian: no error; what else it says is shown.
lintian --pedantic --display-info --fail-on error "$deb"
status=$?
[ "$status" -eq 0 ] || fail "lintian reports errors (exit $status)"

[ "$failures" -eq 0 ] && echo "package test passed" || echo "$failures failures" >&2
[ "$failures" -eq 0 ]
