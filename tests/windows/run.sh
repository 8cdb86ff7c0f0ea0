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
#     refusals equal the native build's. The native side names a settings
#     folder with --settings-dir; the Windows plug-ins keep theirs in the
#     prefix's application-data folder, emptied before each case and copied
#     out after it.
#  3. Each dialog is driven and leaves a screenshot in
#     build/windows-x64/screenshots/, where the swatch shows only its own
#     border and the icon shows whole; the about box measures 427 x 252.
#  4. The tool: --settings-dir refused, a name the file dialog refuses, paths
#     with characters outside the code page, two runs at once.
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
# Where the Windows plug-ins keep their settings, and where they would if the
# shell named no such folder.
appdata=$(find "$WINEPREFIX/drive_c/users" -maxdepth 4 -type d -path '*AppData/Roaming' | head -n 1)
[ -n "$appdata" ] || { echo "no roaming application-data folder in the Wine prefix" >&2; exit 2; }
windir=$WINEPREFIX/drive_c/windows

work=$win64/wine-tests
shots=$win64/screenshots
rm -rf "$work" "$shots"
mkdir -p "$work" "$shots"
cd "$work"

# A run that does not end in two minutes hangs: it fails (status 124).
win() { timeout 120 "$WINE" "$win64/bin/velantra.exe" "$@"; }
# Runs one case in both builds: arguments after the plug-in and its two
# folders are velantra's. Outputs and messages go to <case>.native/<case>.wine.
# --settings-dir DIR goes to the native build alone; under Wine the plug-ins'
# settings folder starts empty and is copied to DIR after the run.
both() {
  local case=$1 plugin=$2 nativeDir=$3 winDir=$4
  shift 4
  mkdir -p "$case.native" "$case.wine"
  local args=() settings=""
  while [ $# -gt 0 ]; do
    if [ "$1" = --settings-dir ]; then
      settings=$2
      shift 2
    else
      args+=("$1")
      shift
    fi
  done
  local n=0 w=0
  (cd "$case.native" && "$native/bin/velantra" "${args[@]}" ${settings:+--settings-dir "$settings"} \
     --plugins "$nativeDir" >out.txt 2>err.txt) || n=$?
  rm -rf "$appdata/velantra"
  (cd "$case.wine" && win "${args[@]}" --plugins "$winDir" >out.txt 2>err.txt) || w=$?
  if [ -n "$settings" ] && [ -d "$appdata/velantra" ]; then
    mkdir -p "$case.wine/$settings"
    cp -r "$appdata/velantra" "$case.wine/$settings/"
  fi
  # Wine's own notices are not the tool's; Windows ends lines with CR LF.
  tr -d '\r' <"$case.wine/err.txt" | grep -av '^wine: ' >"$case.wine/err.clean" || true
  tr -d '\r' <"$case.wine/out.txt" >"$case.wine/out.clean"
  if [ "$w" = 124 ]; then
    fail "$case: hung under Wine (stopped after 120 s): velantra ${args[*]}"
    return
  fi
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
  while IFS= read -r f; do
    [ -f "$case.native/$f" ] || fail "$case: $f only under Wine"
  done < <(cd "$case.wine" && find . -type f ! -name '*.txt' ! -name '*.clean' | sort)
  return 0
}

# A shipped plug-in's screenshot: each colour swatch shows only the border
# its painter draws (--swatch), and the icon at its bottom shows whole inside the
# client area.
check_screenshot() {
  python3 - "$@" <<'PY'
import struct, sys
from collections import Counter

path, swatch = sys.argv[1], '--swatch' in sys.argv[2:]
b = open(path, 'rb').read()
off = struct.unpack_from('<I', b, 10)[0]
w, h = struct.unpack_from('<ii', b, 18)
if struct.unpack_from('<H', b, 28)[0] != 24:
    sys.exit('%s: not a 24-bit picture' % path)
stride, rows = (w * 3 + 3) & ~3, abs(h)
def px(x, y):
    at = off + (rows - 1 - y if h > 0 else y) * stride + 3 * x
    return (b[at + 2], b[at + 1], b[at])
h = rows
problems = []
face = Counter(px(x, y) for y in range(0, h, 3) for x in range(0, w, 3)).most_common(1)[0][0]

if swatch:
    # The painter's border: dark top and left, light bottom and right, a
    # black frame inside. Outside it, the dialog's face and nothing else.
    dark, light, black = (127, 127, 127), (230, 230, 230), (0, 0, 0)
    corners = [(x, y) for y in range(1, h - 2) for x in range(1, w - 2) if px(x, y) == dark and
               px(x + 1, y) == dark and px(x, y + 1) == dark and px(x + 1, y + 1) == black]
    if not corners:
        problems.append('no swatch border')
    for x0, y0 in corners:
        x1, y1 = x0, y0
        while x1 + 1 < w and px(x1 + 1, y0) == dark: x1 += 1
        while y1 + 1 < h and px(x0, y1 + 1) == dark: y1 += 1
        x1, y1 = min(x1 + 1, w - 2), min(y1 + 1, h - 2)
        if px(x1, y0) != light or px(x0, y1) != light:
            problems.append('the swatch border at (%d, %d) is not light at the right and bottom' % (x0, y0))
        ring = [(x, y) for x in range(x0 - 1, x1 + 2) for y in (y0 - 1, y1 + 1)] + \
               [(x, y) for y in range(y0, y1 + 1) for x in (x0 - 1, x1 + 1)]
        other = sorted({px(x, y) for x, y in ring} - {face})
        if other:
            problems.append('around the swatch (%d, %d)-(%d, %d) lie %s besides the face %s' % (x0, y0, x1, y1, other, face))

# The icon is a disc with a dark rim; the client area is where the coloured
# strip down its left edge shows.
rim = [(x, y) for y in range(h) for x in range(w) if px(x, y) == (30, 30, 40)]
grey = lambda c: c[0] == c[1] == c[2]
strip = next((x for x in range(w) if not grey(px(x, h // 2))), None)
if not rim or strip is None:
    problems.append('no icon or no strip')
else:
    client = [y for y in range(h) if not grey(px(strip, y))]
    xs, ys = [p[0] for p in rim], [p[1] for p in rim]
    iw, ih = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
    if iw != ih or not 8 <= iw <= 16:
        problems.append('the icon shows %d x %d, not whole within 16 x 16' % (iw, ih))
    if min(ys) <= client[0] or max(ys) >= client[-1]:
        problems.append('the icon (rows %d..%d) is not inside the client area (rows %d..%d)' %
                        (min(ys), max(ys), client[0], client[-1]))
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
PY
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
    if len(cells) < 2 or "(disabled" in line:
        continue
    name, rng, default = cells[0], cells[-2] if len(cells) >= 3 else "", cells[-1]
    # A list of presets sets fields that are set here on their own.
    if name.endswith("Preset"):
        continue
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
        # The last item, by a first word that names it alone (the words
        # here are split at spaces), else by its index.
        items = rng.split(" | ")
        word = items[-1].split()[0]
        unique = sum(i.lower().startswith(word.lower()) for i in items) == 1
        print("--set", name + "=" + (word if unique else str(len(items) - 1)))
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
    [ -s "$stem-$tag-set.native/out.pam" ] || fail "$name: the run with every parameter set wrote nothing"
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

  # A folder that does not exist for --save-params: the file dialog refuses
  # the name; the tool ends as the native one does.
  both "$stem-nodir" "$name" "$nativeDir" "$winDir" \
    apply "$name" "$work/img8-3.pam" out.pam --settings-dir settings "${sets[@]}" --save-params nodir/x.prm

  # The dialog once more with a screenshot, and the about box.
  (cd "$work" && win apply "$name" "$work/img8-3.pam" "shot-$stem.pam" --plugins "$winDir" \
     "${sets[@]}" --screenshots "$shots" >/dev/null 2>"shot-$stem.txt") ||
    fail "$name: the dialog with a screenshot failed"
  grep -q "velantra: screenshot .*$name-dialog.bmp" "$work/shot-$stem.txt" || fail "$name: no screenshot of its dialog"
  if [ "$winDir" != "$win64/bin/plugins" ]; then
    :  # the test plug-ins' own controls may cover their icon
  elif [ -s "$shots/$name-dialog.bmp" ]; then
    local swatch="" a
    for a in "${sets[@]}"; do
      if [ "${a#*=}" = 40,110,255 ]; then swatch=--swatch; fi
    done
    check_screenshot "$shots/$name-dialog.bmp" $swatch | sed "s/^/  /" >&2 ||
      fail "$name: the dialog's screenshot"
  fi
  [ -s "$shots/$name-dialog.bmp" ] || fail "$name: $shots/$name-dialog.bmp missing"
  cmp -s "$work/shot-$stem.pam" "$stem-img8-3-set.native/out.pam" ||
    fail "$name: the run with a screenshot gave other bytes than the native build"
  (cd "$work" && win about "$name" --plugins "$winDir" --screenshots "$shots" >/dev/null 2>"about-$stem.txt") ||
    fail "$name: the about box failed"
  grep -q "$name-about.bmp (427 x 252)" "$work/about-$stem.txt" ||
    fail "$name: the about box is not 427 x 252: $(grep screenshot "$work/about-$stem.txt" || echo none)"
}

# The list of plug-ins, read from the files without loading them.
both "list" "" "$native/bin/plugins" "$win64/bin/plugins" list

# The seam under real windows: typing, trackbars, zoom buttons and label,
# pan and probe, the Cancel button's other labels.
# Its messages (each case's name as it starts, each failure with its case)
# go to seam.log and into this log; a run that hangs is named by its case.
echo "== the Windows seam"
rm -rf "$appdata/velantra"
status=0
(cd "$work" && timeout 300 "$WINE" "$win64/tests/windows/seam_test.exe" "$win64/tests/plugins/Testbed.8bf" \
   "$win64/tests/plugins/Testprobe.8bf" >seam.log 2>&1) || status=$?
tr -d '\r' <"$work/seam.log" | grep -av '^wine: ' | sed 's/^/  /'
if [ "$status" = 124 ]; then
  fail "the Windows seam hung in case '$(tr -d '\r' <"$work/seam.log" | sed -n 's/^case: //p' | tail -n 1)'"
elif [ "$status" != 0 ]; then
  fail "the Windows seam (exit $status): $(tr -d '\r' <"$work/seam.log" | grep -a '^FAIL' | tr '\n' ';')"
fi

for p in "${shipped64[@]}"; do
  name=$(basename "$p" .8bf)
  check_plugin "$name" "$native/bin/plugins" "$win64/bin/plugins"
done
# The blurs' alpha options, which only four planes enable: the radius map
# on both depths, the same bytes natively and under Wine.
for name in Halvenor Bokara; do
  [ -f "$win64/bin/plugins/$name.8bf" ] || continue
  for img in img8-4.pam img16-4.pam; do
    both "$name-alpha-${img%.pam}" "$name" "$native/bin/plugins" "$win64/bin/plugins" \
      apply "$name" "$work/$img" out.pam --settings-dir settings --set useAlpha=on --set invert=on
  done
done
# Tintara moving a colour (the cases above set both colours alike, which
# moves nothing): RGB only, so that no colour conversion is involved, which
# the Windows host does by formula where Little CMS is missing.
if [ -f "$win64/bin/plugins/Tintara.8bf" ]; then
  for img in "${images[@]}"; do
    both "tintara-move-${img%.pam}" Tintara "$native/bin/plugins" "$win64/bin/plugins" \
      apply Tintara "$work/$img" out.pam --settings-dir settings --set 'source[0]=30' --set 'source[1]=60' \
      --set 'source[2]=45' --set 'destination[0]=70' --set 'destination[1]=20' --set 'destination[2]=50' \
      --set range=90
    cmp -s "tintara-move-${img%.pam}.native/out.pam" "$work/$img" &&
      fail "Tintara: moving a colour left $img as it was"
  done
fi
# The test plug-ins: the pan-and-probe preview and a scaled slider; every
# kind of control the dialog binds (a list, radio buttons, an upright
# slider, rows a swatch points at another colour, a popup menu and the
# second dialog one of its items opens).
for name in Testbed Testprobe Testcontrols; do
  [ -f "$win64/tests/plugins/$name.8bf" ] && [ -f "$native/tests/plugins/$name.so" ] || continue
  check_plugin "$name" "$native/tests/plugins" "$win64/tests/plugins"
done

[ -s "$shots/Testcontrols-dialog128.bmp" ] || fail "Testcontrols: no screenshot of its second dialog"
# Perspective's custom focal-length dialog, opened by the field of view its
# settings type into it.
[ -s "$shots/Perspective-dialog128.bmp" ] || fail "Perspective: no screenshot of its custom focal-length dialog"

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
# A loaded machine may finish the write between two looks: up to six tries.
caught=""
for attempt in 1 2 3 4 5 6; do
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
  # Wine runs the console handler on a thread of its own, which a loaded
  # machine may start only after the run has ended (status 0, the output
  # whole): not caught, another try.
  if [ "$status" = 0 ]; then
    [ "$(head -c 2 ctrlc.pam)" = P7 ] || fail "Ctrl-C: exit 0 without the whole output"
    continue
  fi
  caught=1
  [ "$status" = 130 ] || fail "Ctrl-C: exit $status, not 130"
  tr -d '\r' <ctrlc.txt | grep -qx 'velantra: interrupted' || fail "Ctrl-C: no message ($(cat ctrlc.txt))"
  if ls -A | grep -q '^\.velantra-'; then fail "Ctrl-C left a temporary file"; fi
  # Caught past the rename (the handler came late), the output is the whole
  # new one; else the old one stays.
  [ "$(cat ctrlc.pam)" = old ] || cmp -s <(head -c 2 ctrlc.pam) <(printf P7) ||
    fail "Ctrl-C left neither the old output nor the new one"
  break
done
[ -n "$caught" ] || fail "Ctrl-C: the write was never caught under way"

# SIGTERM while the output is written: Wine ends the process with no code
# of ours run, and the system deletes the temporary file the tool holds
# open for deletion until it is whole; the old output stays.
echo "== SIGTERM while writing"
caught=""
for attempt in 1 2 3 4 5 6; do
  printf old >term.pam
  "$WINE" "$win64/bin/velantra.exe" apply duskara big.pam term.pam --plugins "$win64/bin/plugins" >/dev/null 2>&1 &
  pid=$!
  sent=""
  while kill -0 "$pid" 2>/dev/null; do
    f=$(ls -A | grep -m1 '^\.velantra-' || true)
    if [ -n "$f" ] && [ -s "$f" ]; then kill -TERM "$pid"; sent=1; break; fi
    sleep 0.01
  done
  wait "$pid" || true
  [ -n "$sent" ] || continue
  caught=1
  sleep 1  # the server closes the ended process's files
  if ls -A | grep -q '^\.velantra-'; then fail "SIGTERM left a temporary file"; fi
  [ "$(cat term.pam)" = old ] || fail "SIGTERM did not keep the old output"
  break
done
[ -n "$caught" ] || fail "SIGTERM: the write was never caught under way"

# Ctrl-C while the dialog is being driven (its first event traced): the same
# status and message, and no output.
echo "== Ctrl-C while the dialog is driven"
for attempt in 1 2 3; do
  rm -f dialog.pam
  VELANTRA_TRACE_DIALOGS=1 "$WINE" "$win64/bin/velantra.exe" apply duskara "$work/img8-3.pam" dialog.pam \
    --plugins "$win64/bin/plugins" --set maximum=30 --set rotation=45 --set maximum=40 --set rotation=10 \
    >/dev/null 2>dialog.txt &
  pid=$!
  for k in $(seq 1 3000); do grep -q '^event' dialog.txt 2>/dev/null && break; sleep 0.01; done
  kill -INT "$pid"
  status=0
  wait "$pid" || status=$?
  [ "$status" = 130 ] || fail "Ctrl-C in the dialog, try $attempt: exit $status, not 130"
  tr -d '\r' <dialog.txt | grep -qx 'velantra: interrupted' || fail "Ctrl-C in the dialog, try $attempt: no message"
  [ ! -e dialog.pam ] || fail "Ctrl-C in the dialog, try $attempt: the output was written"
done
cd "$work"

# ---- 4. The tool --------------------------------------------------------------------
name=$(basename "${shipped64[0]}" .8bf)
stem=$(echo "$name" | tr 'A-Z' 'a-z')
read -r -a sets <<<"$(settings_for "$name" "$native/bin/plugins")"

# The Windows plug-ins keep their settings in the shell's folder, which the
# tool cannot move: --settings-dir is refused before anything runs, however
# long the name, and nothing lands in the user's folders.
echo "== --settings-dir under Windows"
long=$work/$(printf 'long%.0s' $(seq 1 80))
for dir in settings "$long"; do
  rm -rf "$appdata/velantra" "$windir/velantra" refused.pam
  status=0
  win apply "$name" "$work/img8-3.pam" refused.pam --plugins "$win64/bin/plugins" --settings-dir "$dir" \
    >/dev/null 2>refused.txt || status=$?
  [ "$status" = 2 ] || fail "--settings-dir of ${#dir} characters: exit $status, not 2"
  grep -q "velantra: --settings-dir: on Windows the plug-ins keep their settings in the user's application-data folder" \
    refused.txt || fail "--settings-dir of ${#dir} characters: $(tr -d '\r' <refused.txt)"
  [ ! -e refused.pam ] || fail "--settings-dir of ${#dir} characters: the output was written"
  [ ! -e "$appdata/velantra" ] && [ ! -e "$windir/velantra" ] ||
    fail "--settings-dir of ${#dir} characters: settings written to the user's or the system's folder"
done

# Paths with characters outside the code page: arguments, plug-in folder,
# images, parameter files and screenshots.
echo "== paths with é and 日本"
odd=$work/é-日本
mkdir -p "$odd/native-plug-ins-é" "$odd/plug-ins-日本"
cp "$native/bin/plugins/$name.so" "$odd/native-plug-ins-é/"
cp "$win64/bin/plugins/$name.8bf" "$odd/plug-ins-日本/"
cp "$work/img8-3.pam" "$odd/image-é.pam"
[ -f "$work/$stem.prm" ] && cp "$work/$stem.prm" "$odd/日本.prm"
both "utf8-missing" "$name" "$native/bin/plugins" "$win64/bin/plugins" \
  apply "$name" "$odd/missing-日本.pam" out.pam --settings-dir settings
both "utf8-plugins" "$name" "$odd/native-plug-ins-é" "$odd/plug-ins-日本" \
  apply "$name" "$work/img8-3.pam" out.pam --settings-dir settings "${sets[@]}"
both "utf8-image" "$name" "$native/bin/plugins" "$win64/bin/plugins" \
  apply "$name" "$odd/image-é.pam" "out-日本.pam" --settings-dir settings "${sets[@]}"
[ -f "$odd/日本.prm" ] && both "utf8-params" "$name" "$native/bin/plugins" "$win64/bin/plugins" \
  apply "$name" "$work/img8-3.pam" out.pam --settings-dir settings --params "$odd/日本.prm"
both "utf8-save" "$name" "$native/bin/plugins" "$win64/bin/plugins" \
  apply "$name" "$work/img8-3.pam" out.pam --settings-dir settings "${sets[@]}" --save-params "saved-é-日本.prm"
rm -rf "$odd/shots-é"
win apply "$name" "$work/img8-3.pam" utf8-shot.pam --plugins "$win64/bin/plugins" --screenshots "$odd/shots-é" \
  >/dev/null 2>/dev/null || fail "screenshots into $odd/shots-é: the run failed"
[ -s "$odd/shots-é/$name-dialog.bmp" ] || fail "no screenshot in $odd/shots-é"

# Names the file dialog cannot take are refused before it opens, with the
# reason, whatever their length; a refused name writes nothing.
echo "== names the file dialog cannot take"
deep=$work/$(printf 'folder%.0s' $(seq 1 40))
mkdir -p "$deep"
refusals=(
  "--save-params|$deep/$(printf 'n%.0s' $(seq 1 20)).prm|characters long as a full path; the file dialog takes 259 at most"
  "--save-params|$work/$(printf 'x%.0s' $(seq 1 1000)).prm|characters long as a full path"
  "--params|$deep/$(printf 'p%.0s' $(seq 1 20)).prm|characters long as a full path"
  '--save-params|a"b.prm|a file name on Windows holds none of'
  "--save-params|keep?.prm|a file name on Windows holds none of"
  "--save-params|con.prm|names the device CON, not a file"
  "--save-params|Lpt3|names the device LPT3, not a file"
)
for r in "${refusals[@]}"; do
  IFS='|' read -r option value says <<<"$r"
  # Once more when the run said nothing at all: Wine on a loaded machine
  # has lost a run's whole standard error.
  for try in 1 2; do
    rm -rf dialogname && mkdir dialogname
    status=0
    (cd dialogname && win apply "$name" "$work/img8-3.pam" out.pam --plugins "$win64/bin/plugins" "$option" "$value" \
       >/dev/null 2>err.txt) || status=$?
    [ ! -s dialogname/err.txt ] || break
  done
  [ "$status" = 1 ] || fail "$option of ${#value} characters: exit $status, not 1"
  grep -q -- "$says" dialogname/err.txt || fail "$option of ${#value} characters: $(tr -d '\r' <dialogname/err.txt)"
  [ -z "$(ls -A dialogname | grep -v '^err.txt$')" ] || fail "$option $value: left $(ls -A dialogname)"
done

# Two runs at once, each dialog taking the focus from the other's: every
# value typed is still taken.
echo "== two runs at once"
for round in 1 2 3; do
  for k in a b; do
    (win apply "$name" "$work/img8-3.pam" "twice-$k.pam" --plugins "$win64/bin/plugins" "${sets[@]}" \
       >/dev/null 2>"twice-$k.txt" || echo "exit $?" >>"twice-$k.txt") &
  done
  wait
  for k in a b; do
    cmp -s "twice-$k.pam" "$stem-img8-3-set.native/out.pam" ||
      fail "two runs at once, round $round: run $k gave other bytes than the native build: $(tr -d '\r' <"twice-$k.txt")"
    rm -f "twice-$k.pam"
  done
done

# A batch: one process per file, two at a time, each file's bytes those of
# a run on it alone.
echo "== a batch"
rm -rf batch-in batch-out
mkdir -p batch-in
for i in 1 2 3 4 5; do cp "$work/img8-3.pam" "batch-in/b$i.pam"; done
timeout 300 "$WINE" "$win64/bin/velantra.exe" apply "$name" batch-in/b1.pam batch-in/b2.pam batch-in/b3.pam \
  batch-in/b4.pam batch-in/b5.pam --out-dir batch-out --jobs 2 --plugins "$win64/bin/plugins" "${sets[@]}" \
  >/dev/null 2>batch.txt || fail "the batch failed: $(tr -d '\r' <batch.txt)"
for i in 1 2 3 4 5; do
  cmp -s "batch-out/b$i.pam" "$stem-img8-3-set.native/out.pam" || fail "the batch's b$i.pam differs from the native run's"
done

"$WINESERVER" -k >/dev/null 2>&1 || true
echo "Screenshots in $shots:"
ls -1 "$shots"
if [ "$failures" -ne 0 ]; then
  echo "$failures Windows check(s) failed" >&2
  exit 1
fi
echo "Windows tests passed"
