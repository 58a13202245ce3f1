#!/usr/bin/env bash
# scripts/install-into-prefix on prefixes as users have them: one made by
# `wine` alone (then the plug-in opens a video file and its labels fit, and a
# second run changes nothing, and the host's executable named gets Direct3D's
# command thread turned off, once), a 64-bit one and a folder that is no prefix
# (refused, nothing written), one with a font replacement of its own (kept
# unless asked), one with the real LAV Video decoder (left alone), and a
# system without the fonts (told what to install).
#
# install_into_prefix_test.sh SOURCE_DIR BIN_DIR MEDIA_DIR
set -uo pipefail
src=$1 bin=$2 media=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/install-into-prefix.XXXXXX")
prefixes=()
cleanup() {
  for p in "${prefixes[@]}"; do WINEPREFIX=$p wineserver -k 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export WINEDEBUG=-all MALLOC_ARENA_MAX=2
. "$(dirname "$0")/checks.sh"
has() { grep -qF -- "$2" "$1"; }
lacks() { ! grep -qF -- "$2" "$1"; }
install() {  # OUTPUT PREFIX ARGS...: runs the script, its status in $status
  local out=$1
  shift
  BUILD_DIR=$(dirname "$bin") "$src/scripts/install-into-prefix" "$@" >"$out" 2>&1
  status=$?
  show "$out"
}
value() {  # PREFIX KEY NAME: the registry value's data, as reg prints it
  WINEPREFIX=$1 wine reg query "$2" /v "$3" </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^ *.* REG_SZ *//p'
}
dword_value() {  # PREFIX KEY NAME
  WINEPREFIX=$1 wine reg query "$2" /v "$3" </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^ *.* REG_DWORD *//p'
}
default_value() {  # PREFIX KEY
  WINEPREFIX=$1 wine reg query "$2" /ve </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^ *.* REG_SZ *//p'
}
copy_of() {  # NAME: a copy of the untouched prefix
  cp -a "$work/made-by-wine" "$work/$1"
  prefixes+=("$work/$1")
  echo "$work/$1"
}
fonts='HKCU\Software\Wine\Fonts\Replacements'
lav='HKCR\CLSID\{EE30215D-164F-4A92-A4EB-9D4C13390F9F}'

echo "== a prefix made by wine alone"
pristine=$work/made-by-wine
prefixes+=("$pristine")
WINEPREFIX=$pristine WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot -i </dev/null >/dev/null 2>&1
WINEPREFIX=$pristine wineserver -w
check "wine made a 32-bit prefix" grep -qx '#arch=win32' "$pristine/system.reg"
user=$(copy_of user)
install "$work/first.txt" "$user"
check "the first run succeeds" [ "$status" -eq 0 ]
for change in 'sonavire.dll copied to C:\sonavire\sonavire.dll' '"Avi Splitter" mapped' \
  'sonavire_vdec.dll copied' 'video decoder registered' '"LAV Video decoder" mapped' \
  '"Palatino" replaced by P052' '"Arial" replaced by Liberation Sans' '"Courier New" replaced by Liberation Mono'; do
  check "the first run says: $change" has "$work/first.txt" "changed: $change"
done
check "the sound driver is left alone" lacks "$work/first.txt" Audio
install "$work/second.txt" "$user"
check "the second run succeeds" [ "$status" -eq 0 ]
check "the second run changes nothing" lacks "$work/second.txt" "changed:"
check "the second run says so" has "$work/second.txt" "nothing to change"
# The host's plug-in folder, by its Windows path: only the copy is new; a
# folder that is not there is reported.
mkdir -p "$user/drive_c/Host/Plug-ins"
install "$work/plugin-dir.txt" "$user" --plugin-dir 'C:\Host\Plug-ins'
check "with the host's folder the run succeeds" [ "$status" -eq 0 ]
check "the DLL is copied into the host's folder" cmp -s "$bin/sonavire.dll" "$user/drive_c/Host/Plug-ins/sonavire.dll"
check "only that copy is new" [ "$(grep -c 'changed:' "$work/plugin-dir.txt")" -eq 1 ]
install "$work/no-dir.txt" "$user" --plugin-dir 'C:\No\Such\Folder'
check "a host folder that is not there is reported" [ "$status" -eq 1 ]
check "the report names the folder" has "$work/no-dir.txt" 'C:\No\Such\Folder does not exist'
# The host's executable, by its path or its name: Direct3D's command thread
# off for it alone, said once; a value of the user's own is replaced (asked
# for by name), and a name that is no executable is refused.
d3d='HKCU\Software\Wine\AppDefaults\Host.exe\Direct3D'
install "$work/host-exe.txt" "$user" --host-exe 'C:\Host\Host.exe'
check "with the host's executable the run succeeds" [ "$status" -eq 0 ]
check "it says what it set" has "$work/host-exe.txt" "changed: Direct3D's command thread off for Host.exe ($d3d \"csmt\"=0)"
check "only that setting is new" [ "$(grep -c 'changed:' "$work/host-exe.txt")" -eq 1 ]
check "the setting is in the prefix" [ "$(dword_value "$user" "$d3d" csmt)" = 0x0 ]
check "other programs keep the command thread" [ -z "$(dword_value "$user" 'HKCU\Software\Wine\Direct3D' csmt)" ]
install "$work/host-exe-again.txt" "$user" --host-exe Host.exe
check "a second run with it changes nothing" has "$work/host-exe-again.txt" "nothing to change"
WINEPREFIX=$user wine reg add "$d3d" /v csmt /t REG_DWORD /d 1 /f </dev/null >/dev/null 2>&1
install "$work/host-exe-own.txt" "$user" --host-exe Host.exe
check "a value of its own is replaced and reported" has "$work/host-exe-own.txt" "\"csmt\"=0, was 0x1)"
check "the replaced value is 0" [ "$(dword_value "$user" "$d3d" csmt)" = 0x0 ]
install "$work/host-exe-bad.txt" "$user" --host-exe Host
check "a name that is no executable is refused" [ "$status" -eq 2 ]
# The host's side: a video file opens in the prefix, and the window's labels
# fit in its fonts.
sidecar="$work/clip.avi.quota"
cp "$media/quads-320x240-mpeg4.avi" "$work/clip.avi"
(cd "$work" && WINEPREFIX=$user timeout 120 wine "$bin/qhost.exe" info clip.avi </dev/null >"$work/info.txt" 2>&1)
show "$work/info.txt"
check "qhost info opens the video in the prefix" [ -f "$sidecar" ]
(cd "$bin" && WINEPREFIX=$user timeout 300 wine window_text_tests.exe </dev/null >"$work/texts.txt" 2>&1)
check "the window's texts fit in the prefix's fonts" grep -q 'PASSED.*2 tests' "$work/texts.txt" ||
  tail -30 "$work/texts.txt"

echo "== a 64-bit prefix and a folder that is no prefix"
wide=$work/wide
mkdir -p "$wide"
printf 'WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n' >"$wide/system.reg"
install "$work/wide.txt" "$wide"
check "a 64-bit prefix is refused" [ "$status" -eq 1 ]
check "the refusal names the reason" has "$work/wide.txt" "64-bit prefix"
check "nothing is written into it" [ ! -e "$wide/drive_c" ]
mkdir -p "$work/empty"
install "$work/empty.txt" "$work/empty"
check "a folder without a registry is refused" [ "$status" -eq 1 ]
check "the refusal says how to make a prefix" has "$work/empty.txt" "wineboot"
check "nothing is written into the folder" [ -z "$(ls -A "$work/empty")" ]

echo "== a prefix with a font replacement of its own"
own=$(copy_of own-fonts)
WINEPREFIX=$own wine reg add "$fonts" /v Palatino /d "Liberation Serif" /f </dev/null >/dev/null 2>&1
install "$work/own.txt" "$own"
check "the run succeeds" [ "$status" -eq 0 ]
check "it says the replacement is kept" has "$work/own.txt" 'kept: "Palatino" is replaced by "Liberation Serif"'
check "the replacement is unchanged" [ "$(value "$own" "$fonts" Palatino)" = "Liberation Serif" ]
check "the other faces are mapped" [ "$(value "$own" "$fonts" Arial)" = "Liberation Sans" ]
install "$work/own-replaced.txt" "$own" --replace-fonts
check "--replace-fonts says what it replaced" has "$work/own-replaced.txt" 'changed: "Palatino" replaced by P052 (was "Liberation Serif")'
check "--replace-fonts puts the twin in place" [ "$(value "$own" "$fonts" Palatino)" = P052 ]

echo "== a prefix with the real LAV Video decoder"
lavp=$(copy_of with-lav)
WINEPREFIX=$lavp wine reg add "$lav\\InprocServer32" /ve /d 'C:\Program Files\LAV Filters\x86\LAVVideo.ax' /f </dev/null >/dev/null 2>&1
install "$work/lav.txt" "$lavp"
check "the run succeeds" [ "$status" -eq 0 ]
check "it says the decoder is left alone" has "$work/lav.txt" "kept: LAV Video decoder is installed"
check "the decoder is not mapped" [ -z "$(default_value "$lavp" "$lav\\TreatAs")" ]
check "the real decoder's server is unchanged" \
  [ "$(default_value "$lavp" "$lav\\InprocServer32")" = 'C:\Program Files\LAV Filters\x86\LAVVideo.ax' ]

echo "== a system without the fonts"
nofonts=$(copy_of no-fonts)
# fontconfig with no font folders: the system as it is without the packages.
printf '<?xml version="1.0"?>\n<fontconfig><cachedir>%s</cachedir></fontconfig>\n' "$work/fc-cache" >"$work/fonts.conf"
FONTCONFIG_FILE=$work/fonts.conf install "$work/nofonts.txt" "$nofonts"
check "the run reports a problem" [ "$status" -eq 1 ]
check "it says which packages to install" has "$work/nofonts.txt" "apt-get install fonts-liberation fonts-urw-base35"
check "no face is mapped to a missing font" [ -z "$(value "$nofonts" "$fonts" Palatino)" ]
check "the rest is installed" [ -f "$nofonts/drive_c/sonavire/sonavire_vdec.dll" ]

checks_end
