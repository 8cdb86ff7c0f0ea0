#!/usr/bin/python3
"""Runs the demo cases and writes the results page.

Reads the list of demo cases (scripts/demo-cases.txt), applies each with
`velantra apply`, and writes into the results folder: the outputs under
their own names, the parameter files the cases save, the input photos
(photos/), each case's dialog screenshot (dialogs/<output>/), thumbnails
(thumbs/) and index.html, which shows every result beside its input with
the settings used and the dialog that set them.

Needs Debian's python3-pil for the thumbnails.
"""

import argparse
import html
import os
import re
import shlex
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

try:
    from PIL import Image
except ImportError:
    sys.exit("demo: needs Pillow: Debian's python3-pil for /usr/bin/python3 (scripts/setup.sh installs it)")

ROOT = Path(__file__).resolve().parent.parent
WEB_IMAGES = (".png", ".jpg", ".jpeg")
# What a line may pass to the tool; the rest of its options (settings
# folder, screenshots) are the job's own.
VALUE_OPTIONS = ("--set", "--params", "--save-params")
# Thumbnails fit in a square of this side, in pixels.
THUMB_SIDE = 256


class CaseError(Exception):
    pass


@dataclass
class Case:
    line: int
    filter: str
    photo: str
    output: str
    options: list
    sets: list = field(default_factory=list)  # (name, value) in the line's order
    params: str = ""
    save_params: str = ""

    @property
    def stem(self):
        return Path(self.output).stem


def plain_name(value, what, line):
    if not value or "/" in value or "\\" in value or value in (".", ".."):
        raise CaseError(f"line {line}: {what} '{value}' must be a plain file name")
    return value


def parse_cases(text, samples):
    """The cases of a list, checked; CaseError names the first bad line."""
    cases, outputs, saved = [], {}, {}
    for number, raw in enumerate(text.splitlines(), 1):
        try:
            words = shlex.split(raw, comments=True)
        except ValueError as e:
            raise CaseError(f"line {number}: {e}") from None
        if not words:
            continue
        if len(words) < 3:
            raise CaseError(f"line {number}: expected: filter photo output [options]")
        filt, photo, output, options = words[0], words[1], words[2], words[3:]
        plain_name(photo, "photo", number)
        if Path(photo).suffix.lower() not in WEB_IMAGES:
            raise CaseError(f"line {number}: photo '{photo}' is not a PNG or JPEG file")
        if not (samples / photo).is_file():
            raise CaseError(f"line {number}: no photo '{photo}' in {samples}")
        plain_name(output, "output", number)
        if Path(output).suffix.lower() not in WEB_IMAGES:
            raise CaseError(f"line {number}: output '{output}' must end in .png or .jpg")
        # The name without its extension names the case's own folders too.
        key = Path(output).stem.lower()
        if key in outputs:
            raise CaseError(f"line {number}: output '{output}' has the name of line {outputs[key]}'s")
        outputs[key] = number
        case = Case(number, filt, photo, output, options)
        i = 0
        while i < len(options):
            option = options[i]
            if option not in VALUE_OPTIONS:
                raise CaseError(f"line {number}: unknown option '{option}' (use {', '.join(VALUE_OPTIONS)})")
            if i + 1 == len(options):
                raise CaseError(f"line {number}: {option} needs a value")
            value = options[i + 1]
            if option == "--set":
                name, eq, setting = value.partition("=")
                if not name or not eq:
                    raise CaseError(f"line {number}: --set takes NAME=VALUE, not '{value}'")
                case.sets.append((name, setting))
            elif option == "--params":
                case.params = plain_name(value, "parameter file", number)
            else:
                case.save_params = plain_name(value, "parameter file", number)
                if Path(value).suffix.lower() in WEB_IMAGES:
                    raise CaseError(f"line {number}: parameter file '{value}' has an image's extension")
                if value.lower() in saved:
                    raise CaseError(f"line {number}: '{value}' is also saved by line {saved[value.lower()]}")
                saved[value.lower()] = number
            i += 2
        cases.append(case)
    if not cases:
        raise CaseError("the list holds no case")
    return cases


def run(command, cwd=None):
    """The tool's standard output; CaseError with its messages on failure."""
    r = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if r.returncode != 0:
        raise CaseError(f"{shlex.join(command)} failed ({r.returncode}):\n{r.stderr.strip()}")
    return r.stdout


def filter_names(tool):
    """Each plug-in's name as the tool lists it, by its lower-case name."""
    names = {}
    for line in run([tool, "list"]).splitlines():
        # Columns stand two spaces apart at least; a display name may hold
        # a space, and its first word names it too, as the library's file
        # name does for the tool.
        display = re.split(r"\s{2,}", line.strip())[0]
        if display:
            names[display.lower()] = display
            names.setdefault(display.split()[0].lower(), display)
    return names


def thumbnail(source, target):
    """A copy of source scaled down (never up) to fit THUMB_SIDE: its file and size."""
    with Image.open(source) as im:
        im.load()
        if im.mode in ("I;16", "I;16B", "I;16L", "I"):
            # 16-bit grey: its high byte.
            im = im.convert("I").point(lambda v: v * (1 / 256)).convert("L")
        elif im.mode not in ("RGB", "RGBA", "L", "LA"):
            im = im.convert("RGBA" if "A" in im.getbands() else "RGB")
        im.thumbnail((THUMB_SIDE, THUMB_SIDE), Image.Resampling.LANCZOS)
        if im.mode in ("RGBA", "LA"):
            target = target.with_suffix(".png")
            im.save(target, optimize=True)
        else:
            target = target.with_suffix(".jpg")
            im.save(target, quality=88)
        return target, im.size


def image_size(path):
    with Image.open(path) as im:
        return im.size


@dataclass
class Shown:
    """One image on the page: the full file and its thumbnail, relative to the page."""
    full: str
    thumb: str
    size: tuple
    thumb_size: tuple


def show(out, full, thumb_name):
    target, size = thumbnail(out / full, out / "thumbs" / thumb_name)
    return Shown(full, target.relative_to(out).as_posix(), image_size(out / full), size)


def figure(shown, caption, alt):
    e = html.escape
    w, h = shown.thumb_size
    return (f'<figure><a href="{e(shown.full)}"><img src="{e(shown.thumb)}" width="{w}" height="{h}" '
            f'alt="{e(alt)}"></a><figcaption>{e(caption)} ({shown.size[0]} &times; {shown.size[1]})'
            f'</figcaption></figure>')


def settings_html(case):
    e = html.escape
    items = []
    if case.params:
        items.append(f'<li>parameters loaded from <a href="{e(case.params)}">{e(case.params)}</a></li>')
    for name, value in case.sets:
        items.append(f"<li><code>{e(name)}</code> = <code>{e(value)}</code></li>")
    if not items:
        items.append("<li>the defaults</li>")
    elif not case.params:
        items.append("<li>the rest at the defaults</li>")
    if case.save_params:
        items.append(f'<li>saved as <a href="{e(case.save_params)}">{e(case.save_params)}</a></li>')
    return "<ul class=settings>" + "".join(items) + "</ul>"


STYLE = """
body { font: 15px/1.4 sans-serif; margin: 1.5em; color: #222; background: #fafafa; }
h2 { margin-top: 1.6em; border-bottom: 1px solid #ccc; }
.case { display: grid; grid-template-columns: auto auto auto minmax(12em, 1fr); align-items: start;
        gap: 1em; margin: 1em 0; padding: 0.8em; background: #fff; border: 1px solid #ddd; }
figure { margin: 0; width: min-content; }
figcaption { font-size: 13px; color: #555; }
img { display: block; border: 1px solid #bbb; }
.settings { margin: 0; padding-left: 1.2em; }
.command { grid-column: 1 / -1; font-size: 12px; color: #666; }
pre { background: #fff; border: 1px solid #ddd; padding: 0.5em; overflow-x: auto; }
"""


def write_page(out, filters, cases, shown, params_text):
    e = html.escape
    parts = ["<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8">',
             "<title>velantra: results</title>", f"<style>{STYLE}</style></head><body>",
             "<h1>velantra: results</h1>",
             "<p>Each filter applied to the sample photos: the input, the result and the filter's "
             "dialog as the settings below left it. Click a picture for the full image.</p>"]
    for key, name in filters.items():
        parts.append(f'<section id="{e(key)}"><h2>{e(name)}</h2>')
        parts.append(f"<details><summary>Settings and defaults</summary><pre>{e(params_text[key])}</pre></details>")
        for case in (c for c in cases if c.filter.lower() == key):
            photo, result, dialog = shown[case.line]
            command = ["velantra", "apply", case.filter, case.photo, case.output, *case.options]
            parts.append(f'<div class="case" id="case-{e(case.stem)}">')
            parts.append(figure(photo, f"input: {case.photo}", f"{case.photo}"))
            parts.append(figure(result, f"{name}: {case.output}", f"{case.photo} through {name}"))
            parts.append(figure(dialog, f"{name}'s dialog", f"{name}'s dialog for {case.output}"))
            parts.append(settings_html(case))
            parts.append(f'<code class="command">{e(shlex.join(command))}</code></div>')
        parts.append("</section>")
    parts.append("</body></html>\n")
    (out / "index.html").write_text("\n".join(parts), encoding="utf-8")


def build(tool, cases_file, samples, out):
    """Runs every case into out and writes out/index.html; the number of cases."""
    tool = str(Path(tool).resolve())
    samples = samples.resolve()
    cases = parse_cases(cases_file.read_text(encoding="utf-8"), samples)
    known = filter_names(tool)
    filters = {}
    for case in cases:
        key = case.filter.lower()
        if key not in known:
            raise CaseError(f"line {case.line}: no filter '{case.filter}' (velantra list names {', '.join(known.values())})")
        filters.setdefault(key, known[key])
    for c in cases:
        if c.params and not any(d.save_params == c.params for d in cases if d.line < c.line):
            raise CaseError(f"line {c.line}: no earlier line saves '{c.params}'")

    if out.exists() and any(out.iterdir()):
        raise CaseError(f"{out} is not empty: results of an earlier run would mix with this one's")
    out.mkdir(parents=True, exist_ok=True)
    out = out.resolve()
    for sub in ("photos", "dialogs", "thumbs", "settings"):
        (out / sub).mkdir()
    params_text = {key: run([tool, "params", key]) for key in filters}

    failures, shown, photos = [], {}, {}
    for case in cases:
        name = filters[case.filter.lower()]
        shots = out / "dialogs" / case.stem
        command = [tool, "apply", case.filter, str(samples / case.photo), case.output, *case.options,
                   "--settings-dir", str(out / "settings" / case.stem), "--screenshots", str(shots)]
        print(f"line {case.line}: {shlex.join(['velantra', 'apply', case.filter, case.photo, case.output, *case.options])}",
              flush=True)
        try:
            run(command, cwd=out)
        except CaseError as e:
            failures.append(f"line {case.line}: {e}")
            continue
        dialog = shots / f"{name}-dialog.png"
        if not dialog.is_file():
            failures.append(f"line {case.line}: {name} left no dialog screenshot")
            continue
        if case.photo not in photos:
            shutil.copyfile(samples / case.photo, out / "photos" / case.photo)
            photos[case.photo] = show(out, f"photos/{case.photo}", f"photo-{Path(case.photo).stem}")
        shown[case.line] = (photos[case.photo],
                            show(out, case.output, f"result-{case.stem}"),
                            show(out, dialog.relative_to(out).as_posix(), f"dialog-{case.stem}"))
    if failures:
        raise CaseError("\n".join(failures))
    write_page(out, filters, cases, shown, params_text)
    return len(cases)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", default=str(ROOT / "build/bin/velantra"), help="the velantra tool")
    parser.add_argument("--cases", default=str(ROOT / "scripts/demo-cases.txt"), help="the list of demo cases")
    parser.add_argument("--samples", default=str(ROOT / "samples"), help="the folder of the photos")
    parser.add_argument("--out", default=str(ROOT / "build/demo"), help="the results folder (new or empty)")
    a = parser.parse_args()
    try:
        n = build(a.tool, Path(a.cases), Path(a.samples), Path(a.out))
    except (CaseError, OSError) as e:
        print(f"demo: {e}", file=sys.stderr)
        return 1
    print(f"demo: {n} cases, results page {Path(a.out) / 'index.html'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
