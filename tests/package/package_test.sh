#!/usr/bin/env bash
# Checks the Debian package as a user's system would see it. Usage:
#   tests/package/package_test.sh [DEB]   (without DEB: scripts/package.sh builds one first)
# The package is unpacked into a temporary root (dpkg-deb -x); its desktop entry and
# metainfo must validate, its programs run from there, its man pages and bash completion
# must know every command the program has, and lintian must report no error.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ $# -ge 1 ]; then
  deb=$(realpath "$1")
else
  scripts/package.sh
  deb=$(realpath build/package/discvault_*.deb)
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)
app_id=org.discvault.DiscVault
usr=$root/usr

# The file name and the control fields.
[ "$(basename "$deb")" = "discvault_${version}_$(dpkg --print-architecture).deb" ] &&
  pass "file name $(basename "$deb")" || fail "file name $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
# Qt and the C++ library come from dpkg-shlibdeps; libiscsi and libcrypto, loaded only when an
# iSCSI URL is given or a backup takes its checksums, are named by the package's own list.
for library in libiscsi7 libssl3 libqt6widgets6 libstdc++6; do
  [[ $depends == *"$library ("* ]] || fail "Depends lacks $library with its version: $depends"
done
for field in Maintainer Section Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field"
done
# apt can meet the dependencies from Debian's archive.
apt-get install --simulate --no-install-recommends "$deb" >/dev/null &&
  pass "Depends: $depends" || fail "apt cannot install the package"

# Every file a desktop and a user look for.
for file in bin/discvault bin/discvault-cli \
  share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$app_id.svg share/icons/hicolor/48x48/apps/$app_id.png \
  share/man/man1/discvault.1.gz share/man/man1/discvault-cli.1.gz \
  share/bash-completion/completions/discvault-cli share/doc/discvault/copyright; do
  [ -f "$usr/$file" ] || fail "missing /usr/$file"
done
file "$usr/share/icons/hicolor/48x48/apps/$app_id.png" | grep -q "PNG image data, 48 x 48" ||
  fail "the 48 px icon is not a 48 x 48 PNG"

# The desktop entry and the metainfo validate and point at what the package holds.
desktop=$usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" && pass "desktop-file-validate" || fail "desktop-file-validate"
appstreamcli validate --no-net "$usr/share/metainfo/$app_id.metainfo.xml" &&
  pass "appstreamcli validate --no-net" || fail "appstreamcli validate"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ -x "$usr/bin/$exec_name" ] || fail "the desktop entry starts $exec_name, which is not in /usr/bin"
[ "$icon_name" = "$app_id" ] || fail "the desktop entry's icon is $icon_name"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
  "$usr/share/metainfo/$app_id.metainfo.xml" || fail "the metainfo does not launch $app_id.desktop"
grep -q "<release version=\"$version\"" "$usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "the metainfo's release is not $version"

# The programs run from the unpacked root, without a display, and say the package's version.
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }
for program in discvault discvault-cli; do
  out=$(run "$usr/bin/$program" --version) || fail "$program --version exits with $?"
  [ "$out" = "$program $version" ] && pass "$program --version: $out" ||
    fail "$program --version printed '$out', not '$program $version'"
  out=$(run "$usr/bin/$program" --help) || fail "$program --help exits with $?"
  [[ $out == "usage: $program "* ]] && pass "$program --help" || fail "$program --help: $out"
done
run "$usr/bin/discvault-cli" --no-such-option >/dev/null 2>&1 && status=0 || status=$?
[ "$status" = 2 ] || fail "a wrong command line exits with $status, not 2"

# The man pages format cleanly, and they and the completion know every command and option
# the program's help lists.
for page in discvault discvault-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] && pass "man $page formats without warnings" || fail "man $page: $warnings"
done
man_text() { MANWIDTH=200 man -l "$usr/share/man/man1/$1.1.gz" 2>/dev/null | col -b; }
cli_help=$(run "$usr/bin/discvault-cli" --help)
commands=$(sed -n '/^commands:/,$p' <<<"$cli_help" | awk 'NR > 1 { print $1 }')
[ -n "$commands" ] || fail "discvault-cli --help lists no commands"
cli_man=$(man_text discvault-cli)
for command in $commands; do
  grep -qE "^ +$command( |$)" <<<"$cli_man" || fail "man discvault-cli lacks the command $command"
done
for program in discvault discvault-cli; do
  page=$(man_text "$program")
  for option in $(run "$usr/bin/$program" --help | grep -oE -- '--[a-z-]+' | sort -u); do
    grep -q -- "$option" <<<"$page" || fail "man $program lacks $option"
  done
done
pass "man pages know: $(echo $commands)"

# The completion completes commands (those the help lists, and those being written), options
# and the files after --disk and after the load commands.
completions=$(bash --norc --noprofile -s "$usr" <<'SCRIPT'
set +o posix
source /usr/share/bash-completion/bash_completion
source "$1/share/bash-completion/completions/discvault-cli"
cd "$(mktemp -d)" && mkdir folder && touch song.cpm movie.iso MOVIE2.ISO copier.img
complete_line() {
  COMP_LINE=$1 COMP_POINT=${#1}
  read -ra COMP_WORDS <<<"$1"
  [[ $1 == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _discvault_cli discvault-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  echo "$1|$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')"
}
complete_line "discvault-cli "
complete_line "discvault-cli li"
complete_line "discvault-cli --ve"
complete_line "discvault-cli --disk "
complete_line "discvault-cli --disk copier.img --trace load-iso 3 "
complete_line "discvault-cli load-cpm "
complete_line "discvault-cli list --"
SCRIPT
)
expected="discvault-cli |backup check delete delete-lsi devices export-cpm export-dvm export-iso \
export-lsi info list load-cpm load-dvm load-iso load-lsi restore titles verify 
discvault-cli li|list 
discvault-cli --ve|--version 
discvault-cli --disk |MOVIE2.ISO copier.img folder movie.iso song.cpm 
discvault-cli --disk copier.img --trace load-iso 3 |MOVIE2.ISO folder movie.iso 
discvault-cli load-cpm |folder song.cpm 
discvault-cli list --|--device --page "
[ "$completions" = "$expected" ] && pass "bash completion" ||
  fail "bash completion gave:"$'\n'"$completions"$'\n'"expected:"$'\n'"$expected"
completed_commands=" $(head -n 1 <<<"$completions" | cut -d '|' -f 2)"
for command in $commands; do
  [[ $completed_commands == *" $command "* ]] || fail "the bash completion lacks the command $command"
done

# lintian: no error. Warnings are printed for the record.
if lintian --fail-on error --display-level ">=warning" "$deb"; then
  pass "lintian reports no error"
else
  fail "lintian reports errors"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb"): all checks passed"
