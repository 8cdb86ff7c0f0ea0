#!/usr/bin/env bash
# The Windows tests. Needs the native build (build/) and both Windows builds
# (build/windows-x64, build/windows-x86).
#
#  1. Both builds read from their files (the 32-bit one cannot run here):
#     machine, exports, imports, property list, resources.
#  2. Under Wine in a virtual display, velantra.exe applies every x86_64
#     plug-in to 8- and 16-bit images with 3 and 4 planes, with the defaults,
#     with every parameter set through the real dialog, and from a parameter
#     file; the output bytes, saved parameter files, settings files and
#     refusals equal the native build's.
#  3. Each dialog is driven and leaves a screenshot in
#     build/windows-x64/screenshots/; the about box measures 427 x 252.
#  4. The settings folder: --settings-dir, and the shell's application-data
#     folder without it.
#  5. The seam itself under real windows (seam_test.exe on the test plug-ins).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

# Dialogs need a display: run under a virtual one unless there is one.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

native=$root/build
win64=$root/build/windows-x64
win86=$root/build/windows-x86
pecheck=$native/tests/windows/pecheck
for f in "$native/bin/velantra" "$pecheck" "$win64/bin/velantra.exe" "$win86/bin/velantra.exe"; do
  [ -x "$f" ] || { echo "missing $f: build native, windows-x64 and windows-x86 first" >&2; exit 2; }
done

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# ---- 1. The files ---------------------------------------------------------------
shipped64=("$win64"/bin/plugins/*.8bf)
shipped86=("$win86"/bin/plugins/*.8bf)
[ -e "${shipped64[0]}" ] || { echo "no plug-ins in $win64/bin/plugins" >&2; exit 2; }
"$pecheck" --arch x86_64 --native "$native/bin/plugins" "${shipped64[@]}" || fail "x86_64 plug-ins"
"$pecheck" --arch i686 --native "$native/bin/plugins" "${shipped86[@]}" || fail "i686 plug-ins"
"$pecheck" --arch x86_64 "$win64"/tests/plugins/*.8bf || fail "x86_64 test plug-ins"
"$pecheck" --arch i686 "$win86"/tests/plugins/*.8bf || fail "i686 test plug-ins"
"$pecheck" --exe --arch x86_64 "$win64/bin/velantra.exe" || fail "x86_64 tool"
"$pecheck" --exe --arch i686 "$win86/bin/velantra.exe" || fail "i686 tool"
# Both builds ship the same plug-ins.
names64=$(cd "$win64/bin/plugins" && ls -1 -- *.8bf)
names86=$(cd "$win86/bin/plugins" && ls -1 -- *.8bf)
[ "$names64" = "$names86" ] || fail "the two builds ship different plug-ins"

# ---- Wine ---------------------------------------------------------------------------
export WINEPREFIX=$root/build/wine WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
WINE=${WINE:-$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)}
WINESERVER=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix $WINEPREFIX"
  "$WINE" wineboot -i >/dev/null 2>&1 || true
fi
# Without a window manager Wine draws the frames itself, so that screenshots
# show the captions.
cat > "$WINEPREFIX/velantra.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"
"Managed"="N"
EOF
"$WINE" regedit "$WINEPREFIX/velantra.reg" >/dev/null 2>&1
# One server for every run, kept for a minute between them.
"$WINESERVER" -p 60 >/dev/null 2>&1 || true

work=$win64/wine-tests
shots=$win64/screenshots
rm -rf "$work" "$shots"
mkdir -p "$work" "$shots"
cd "$work"

# Runs one case in both builds: arguments after the plug-in and its two
# folders are velantra's. Outputs and messages go to <case>.native/<case>.wine.
win() { "$WINE" "$win64/bin/velantra.exe" "$@"; }
both() {
  local case=$1 plugin=$2 nativeDir=$3 winDir=$4
  shift 4
  mkdir -p "$case.native" "$case.wine"
  local n=0 w=0
  (cd "$case.native" && "$native/bin/velantra" "$@" --plugins "$nativeDir" >out.txt 2>err.txt) || n=$?
  (cd "$case.wine" && win "$@" --plugins "$winDir" >out.txt 2>err.txt) || w=$?
  # Wine's own notices are not the tool's; Windows ends lines with CR LF.
  tr -d '\r' <"$case.wine/err.txt" | grep -v '^wine: ' >"$case.wine/err.clean" || true
  tr -d '\r' <"$case.wine/out.txt" >"$case.wine/out.clean"
  if [ "$n" != "$w" ]; then
    fail "$case: exit $n natively, $w under Wine"
    sed 's/^/  wine: /' "$case.wine/err.clean" >&2
    sed 's/^/  native: /' "$case.native/err.txt" >&2
    return
  fi
  if ! cmp -s "$case.native/err.txt" "$case.wine/err.clean"; then
    fail "$case: messages differ"
    diff "$case.native/err.txt" "$case.wine/err.clean" >&2 || true
  fi
  if ! cmp -s "$case.native/out.txt" "$case.wine/out.clean"; then
    fail "$case: output differs"
    diff "$case.native/out.txt" "$case.wine/out.clean" >&2 || true
  fi
  local f
  while IFS= read -r f; do
    if [ ! -f "$case.wine/$f" ]; then
      fail "$case: no $f under Wine"
    elif ! cmp -s "$case.native/$f" "$case.wine/$f"; then
      fail "$case: $f differs"
    fi
  done < <(cd "$case.native" && find . -type f ! -name '*.txt' | sort)
  return 0
}

# ---- 2. Images ----------------------------------------------------------------------
# 8 and 16 bits, 3 and 4 planes: smooth ramps with a fine pattern, odd sizes.
python3 - <<'EOF'
for depth in (8, 16):
    for planes, tupl in ((3, "RGB"), (4, "RGB_ALPHA")):
        w, h = 67, 45
        maxval = 255 if depth == 8 else 65535
        out = bytearray()
        for y in range(h):
            for x in range(w):
                v = [(x * 977 + y * 13) % (maxval + 1), (y * 1531 + x * 7) % (maxval + 1),
                     ((x ^ y) * 4099) % (maxval + 1), (x * y * 257) % (maxval + 1)][:planes]
                for s in v:
                    out += s.to_bytes(2, "big") if depth == 16 else bytes([s & 255])
        head = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" % (w, h, planes, maxval, tupl)
        open("img%d-%d.pam" % (depth, planes), "wb").write(head.encode() + out)
EOF
images=(img8-3.pam img8-4.pam img16-3.pam img16-4.pam)

# Every parameter of a plug-in set away from its default, as `velantra
# params` describes it: numbers two thirds into their range, the last list
# item, check boxes turned over, a colour of our own.
settings_for() {
  "$native/bin/velantra" params "$1" --plugins "$2" | tail -n +2 | python3 -c '
import sys, re
for line in sys.stdin:
    cells = re.split(r"\s{2,}", line.rstrip("\n").strip())
    if len(cells) < 2:
        continue
    name, rng, default = cells[0], cells[-2] if len(cells) >= 3 else "", cells[-1]
    m = re.fullmatch(r"(-?\d+(?:\.(\d+))?)\.\.(-?\d+(?:\.\d+)?)", rng)
    if rng.startswith("R,G,B"):
        print("--set", name + "=40,110,255")
    elif rng == "on | off":
        print("--set", name + "=" + ("off" if default == "on" else "on"))
    elif m:
        lo, hi, decimals = float(m.group(1)), float(m.group(3)), len(m.group(2) or "")
        v = lo + (hi - lo) * 2 / 3
        print("--set", name + "=" + ("%.*f" % (decimals, v)))
    elif " | " in rng:
        print("--set", name + "=" + rng.split(" | ")[-1])
' | tr '\n' ' '
}

check_plugin() {
  local name=$1 nativeDir=$2 winDir=$3 stem
  stem=$(echo "$name" | tr 'A-Z' 'a-z')
  local sets
  read -r -a sets <<<"$(settings_for "$name" "$nativeDir")"
  echo "== $name: ${sets[*]:-no parameters}"

  both "$stem-params" "$name" "$nativeDir" "$winDir" params "$name"
  for img in "${images[@]}"; do
    local tag=${img%.pam}
    # Defaults, with a fresh settings folder that the run fills in.
    both "$stem-$tag-default" "$name" "$nativeDir" "$winDir" \
      apply "$name" "$work/$img" out.pam --settings-dir settings
    # Every parameter typed, chosen or clicked in the real dialog; saved.
    both "$stem-$tag-set" "$name" "$nativeDir" "$winDir" \
      apply "$name" "$work/$img" out.pam --settings-dir settings "${sets[@]}" --save-params saved.prm
  done
  # The saved file loaded again with Load..., on the 16-bit image.
  if [ -f "$stem-img8-3-set.native/saved.prm" ]; then
    cp "$stem-img8-3-set.native/saved.prm" "$work/$stem.prm"
    for img in img8-4.pam img16-3.pam; do
      both "$stem-${img%.pam}-file" "$name" "$nativeDir" "$winDir" \
        apply "$name" "$work/$img" out.pam --settings-dir settings --params "$work/$stem.prm"
    done
  fi
  # A parameter file of another plug-in: the plug-in's message box, its text
  # reported, nothing written.
  if [ -f "$work/$stem.prm" ]; then
    { printf 'Xxxx'; tail -c +5 "$work/$stem.prm"; } >"$work/$stem-foreign.prm"
    both "$stem-foreign" "$name" "$nativeDir" "$winDir" \
      apply "$name" "$work/img8-3.pam" out.pam --settings-dir settings --params "$work/$stem-foreign.prm"
    [ ! -e "$stem-foreign.wine/out.pam" ] || fail "$name: a rejected parameter file still wrote the output"
  fi
  # A value the dialog refuses: the same message, nothing written.
  local first
  first=$(printf '%s\n' "${sets[@]}" | grep -m1 -E '=-?[0-9.]+$' | sed -E 's/=.*//') || true
  if [ -n "$first" ]; then
    both "$stem-refused" "$name" "$nativeDir" "$winDir" \
      apply "$name" "$work/img8-3.pam" out.pam --settings-dir settings --set "$first=99999"
    [ ! -e "$stem-refused.wine/out.pam" ] || fail "$name: a refused value still wrote the output"
  fi

  # The dialog once more with a screenshot, and the about box.
  (cd "$work" && win apply "$name" "$work/img8-3.pam" "shot-$stem.pam" --plugins "$winDir" \
     --settings-dir "shot-settings-$stem" "${sets[@]}" --screenshots "$shots" >/dev/null 2>"shot-$stem.txt") ||
    fail "$name: the dialog with a screenshot failed"
  grep -q "velantra: screenshot .*$name-dialog.bmp" "$work/shot-$stem.txt" || fail "$name: no screenshot of its dialog"
  [ -s "$shots/$name-dialog.bmp" ] || fail "$name: $shots/$name-dialog.bmp missing"
  cmp -s "$work/shot-$stem.pam" "$stem-img8-3-set.native/out.pam" ||
    fail "$name: the run with a screenshot gave other bytes than the native build"
  (cd "$work" && win about "$name" --plugins "$winDir" --screenshots "$shots" >/dev/null 2>"about-$stem.txt") ||
    fail "$name: the about box failed"
  grep -q "$name-about.bmp (427 x 252)" "$work/about-$stem.txt" ||
    fail "$name: the about box is not 427 x 252: $(grep screenshot "$work/about-$stem.txt" || echo none)"

  # The shell's application-data folder when the tool names none: the
  # settings file lands under the prefix's roaming profile.
  local appdata
  appdata=$(find "$WINEPREFIX/drive_c/users" -maxdepth 4 -type d -path '*AppData/Roaming' | head -n 1)
  if [ -n "$appdata" ]; then
    rm -f "$appdata/velantra/PS Filters/$name"
    (cd "$work" && win apply "$name" "$work/img8-3.pam" "shell-$stem.pam" --plugins "$winDir" >/dev/null 2>&1) ||
      fail "$name: a run without --settings-dir failed"
    [ -s "$appdata/velantra/PS Filters/$name" ] || fail "$name: no settings file under $appdata"
    cmp -s "$appdata/velantra/PS Filters/$name" "$stem-img8-3-default.native/settings/velantra/PS Filters/$name" ||
      fail "$name: the settings file in the shell's folder differs from the native one"
  else
    fail "no roaming application-data folder in the Wine prefix"
  fi
}

# The list of plug-ins, read from the files without loading them.
both "list" "" "$native/bin/plugins" "$win64/bin/plugins" list

# The seam under real windows: typing, trackbars, zoom buttons and label,
# pan and probe, the Cancel button's other labels.
echo "== the Windows seam"
(cd "$work" && "$WINE" "$win64/tests/windows/seam_test.exe" "$win64/tests/plugins/Testbed.8bf" \
   "$win64/tests/plugins/Testprobe.8bf" 2>/dev/null | tr -d '\r') || fail "the Windows seam"

for p in "${shipped64[@]}"; do
  name=$(basename "$p" .8bf)
  check_plugin "$name" "$native/bin/plugins" "$win64/bin/plugins"
done
# The test plug-ins: the pan-and-probe preview and a scaled slider.
for name in Testbed Testprobe; do
  [ -f "$win64/tests/plugins/$name.8bf" ] && [ -f "$native/tests/plugins/$name.so" ] || continue
  check_plugin "$name" "$native/tests/plugins" "$win64/tests/plugins"
done

# Ctrl-C while the output is written (under Wine SIGINT reaches the console
# handler): the temporary file goes, the old output stays, and the tool
# says "velantra: interrupted" and ends with status 130.
echo "== Ctrl-C while writing"
mkdir -p "$work/ctrlc"
cd "$work/ctrlc"
python3 -c '
w, h = 3000, 2000
open("big.pam", "wb").write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nENDHDR\n" % (w, h) +
                            (bytes(range(256)) * (w * h * 6 // 256 + 1))[:w * h * 6])'
caught=""
for attempt in 1 2 3; do
  printf old >ctrlc.pam
  "$WINE" "$win64/bin/velantra.exe" apply duskara big.pam ctrlc.pam --plugins "$win64/bin/plugins" >/dev/null 2>ctrlc.txt &
  pid=$!
  sent=""
  while kill -0 "$pid" 2>/dev/null; do
    f=$(ls -A | grep -m1 '^\.velantra-' || true)
    if [ -n "$f" ] && [ -s "$f" ]; then kill -INT "$pid"; sent=1; break; fi
    sleep 0.01
  done
  status=0
  wait "$pid" || status=$?
  [ -n "$sent" ] || continue
  caught=1
  [ "$status" = 130 ] || fail "Ctrl-C: exit $status, not 130"
  tr -d '\r' <ctrlc.txt | grep -qx 'velantra: interrupted' || fail "Ctrl-C: no message ($(cat ctrlc.txt))"
  if ls -A | grep -q '^\.velantra-'; then fail "Ctrl-C left a temporary file"; fi
  [ "$(cat ctrlc.pam)" = old ] || fail "Ctrl-C did not keep the old output"
  break
done
[ -n "$caught" ] || fail "Ctrl-C: the write was never caught under way"
cd "$work"

"$WINESERVER" -k >/dev/null 2>&1 || true
echo "Screenshots in $shots:"
ls -1 "$shots"
if [ "$failures" -ne 0 ]; then
  echo "$failures Windows check(s) failed" >&2
  exit 1
fi
echo "Windows tests passed"
