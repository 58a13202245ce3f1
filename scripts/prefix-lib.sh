# What a Wine prefix needs for the plug-in, shared by make-prefix (the
# project's own prefixes) and install-into-prefix (a user's prefix); sourced,
# not run. The callers set WINEPREFIX.

# The listed "Avi Splitter" class, mapped (COM TreatAs) to Wine's GStreamer
# splitter, which opens every container GStreamer can.
avi_splitter_clsid='{1B544C20-FD0B-11CE-8C63-00AA0044B51E}'
gst_splitter_clsid='{F9D8D64E-A144-47DC-8EE0-F53498372C29}'
# The listed "LAV Video decoder" class, mapped to the project's stand-in.
lav_video_clsid='{EE30215D-164F-4A92-A4EB-9D4C13390F9F}'
vdec_clsid='{40485157-4E94-4F07-8065-E3958588F780}'
fonts_key='HKCU\Software\Wine\Fonts\Replacements'

# Wine's Direct3D runs its calls on a command thread ("csmt") that spins while
# it waits for work: with the render window showing a 640x360 video that
# thread cost the host 0.32-0.39 of its 0.75-0.84 cores, and without it the
# picture is the same (docs/performance.md). Turned off for one program only,
# under the key of its executable's file name.
direct3d_key() { printf 'HKCU\\Software\\Wine\\AppDefaults\\%s\\Direct3D' "$1"; }

# The faces the plug-in's windows ask for, each with the free font made to
# its metrics, the Debian package that has it, and the file of the face
# itself that a prefix may hold (then no replacement is needed).
font_twins=(
  "Palatino|P052|fonts-urw-base35|pala.ttf"
  "Arial|Liberation Sans|fonts-liberation|arial.ttf"
  "Courier New|Liberation Mono|fonts-liberation|cour.ttf"
)

# win32, win64, or nothing when DIR is not a prefix Wine has set up.
prefix_arch() {
  local reg="$1/system.reg"
  [ -f "$reg" ] || return 0
  local arch
  arch=$(sed -n '1,10s/^#arch=//p' "$reg" | head -1)
  if [ -z "$arch" ]; then
    # Prefixes of older Wine releases carry no arch line; a 64-bit one has
    # the 32-bit system folder beside the 64-bit one.
    if [ -d "$1/drive_c/windows/syswow64" ]; then arch=win64; else arch=win32; fi
  fi
  echo "$arch"
}

# True when the system's fonts (which Wine finds through fontconfig) have
# the family.
system_has_font() {
  local family=$1
  if command -v fc-list >/dev/null 2>&1; then
    [ -n "$(fc-list "$family" family 2>/dev/null)" ]
    return
  fi
  # Without fontconfig's tools: the packages' files.
  local file
  case $family in
    P052) file='P052-Roman.*' ;;
    'Liberation Sans') file='LiberationSans-Regular.ttf' ;;
    'Liberation Mono') file='LiberationMono-Regular.ttf' ;;
    *) return 1 ;;
  esac
  [ -n "$(find /usr/share/fonts /usr/local/share/fonts -name "$file" -print -quit 2>/dev/null)" ]
}

# True when the prefix holds a font file of that name (any case) in its
# Fonts folder, as font installers for Wine put them there.
prefix_has_font_file() {
  local dir="$WINEPREFIX/drive_c/windows/Fonts"
  [ -d "$dir" ] && [ -n "$(find "$dir" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null)" ]
}

# The data of a registry value (NAME, or "" for the key's default value), or
# status 1 when there is none.
reg_value() {
  local key=$1 name=$2 out
  if [ -z "$name" ]; then
    out=$(wine reg query "$key" /ve </dev/null 2>/dev/null) || return 1
  else
    out=$(wine reg query "$key" /v "$name" </dev/null 2>/dev/null) || return 1
  fi
  out=$(printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^ *.* REG_[A-Z_]* *//p' | head -1)
  printf '%s' "$out"
  return 0
}

# A registry file's text for REGEDIT4, with backslashes doubled in strings.
# (reg_key: a key's name in full, for a section's header.)
reg_key() { printf '%s' "$1" | sed 's/^HKCU/HKEY_CURRENT_USER/; s/^HKCR/HKEY_CLASSES_ROOT/'; }
reg_string() { printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g')"; }

# Imports a REGEDIT4 file (its text on standard input) into the prefix.
reg_import() {
  local dir="$WINEPREFIX/drive_c/sonavire"
  mkdir -p "$dir"
  local name=".import-$$.reg"
  { printf 'REGEDIT4\r\n\r\n'; sed 's/$/\r/'; } >"$dir/$name"
  local status=0
  wine reg import "C:\\sonavire\\$name" </dev/null >/dev/null 2>&1 || status=$?
  rm -f "$dir/$name"
  return $status
}
