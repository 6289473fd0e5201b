#!/usr/bin/python3
"""Builds the interface fonts from Debian's font packages.

Every character of the given string sources (.str files and package lists,
the latter read through `hii-strings list`) is gathered; the sans-serif font
is subset to them (sans.ttf: Latin, Greek, Cyrillic), and so is the CJK font,
whose glyphs are scaled to the sans-serif's units per em and merged after
the sans-serif's ones (ui.ttf: every script of the strings). Hinting and the
layout tables are dropped: the interface hints with FreeType's auto-hinter
and kerns by side-bearing deltas. sizes.txt records each font's size
before and after.

  make_fonts.py OUTDIR SANS.ttf CJK.ttf HII_STRINGS [--str FILE]... [--hpk-dir DIR]...
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

from fontTools import subset
from fontTools.merge import Merger
from fontTools.ttLib import TTFont
from fontTools.ttLib.scaleUpem import scale_upem

QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')
ESCAPES = {'n': '\n', 'r': '\r', 't': '\t', '"': '"', '\\': '\\'}
DROPPED = ['MATH', 'FFTM', 'kern', 'GSUB', 'GPOS', 'GDEF', 'vhea', 'vmtx', 'DSIG']


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text):
            nxt = text[i + 1]
            if nxt == 'u' and i + 5 < len(text):
                out.append(chr(int(text[i + 2:i + 6], 16)))
                i += 6
                continue
            out.append(ESCAPES.get(nxt, nxt))
            i += 2
            continue
        out.append(c)
        i += 1
    return ''.join(out)


def characters_of(lines):
    chars = set()
    for line in lines:
        for match in QUOTED.findall(line):
            chars.update(unescape(match))
    return chars


def gather(args):
    chars = set()
    for path in args.str:
        with open(path, encoding='utf-8') as f:
            chars |= characters_of(f)
    for folder in args.hpk_dir:
        if not os.path.isdir(folder):  # no OVMF image: only the sources
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith('.hpk'):
                continue
            # A package list without strings (an image, a font) lists nothing.
            listing = subprocess.run([args.hii_strings, 'list', os.path.join(folder, name)],
                                     capture_output=True, text=True, encoding='utf-8')
            if listing.returncode == 0:
                chars |= characters_of(listing.stdout.splitlines())
    # Printable ASCII is always there: values, numbers and file names are
    # made at run time from it.
    chars.update(chr(c) for c in range(0x20, 0x7F))
    return ''.join(sorted(c for c in chars if ord(c) >= 0x20 and not 0xD800 <= ord(c) < 0xE000))


def subset_font(source, text, target):
    options = subset.Options()
    options.hinting = False
    options.layout_features = []
    options.drop_tables += DROPPED
    options.notdef_outline = True
    options.name_IDs = ['*']
    font = subset.load_font(source, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    subset.save_font(font, target, options)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('outdir')
    parser.add_argument('sans')
    parser.add_argument('cjk')
    parser.add_argument('hii_strings')
    parser.add_argument('--str', action='append', default=[])
    parser.add_argument('--hpk-dir', action='append', default=[])
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    text = gather(args)
    with open(os.path.join(args.outdir, 'chars.txt'), 'w', encoding='utf-8') as f:
        f.write(text)

    sans = os.path.join(args.outdir, 'sans.ttf')
    ui = os.path.join(args.outdir, 'ui.ttf')
    subset_font(args.sans, text, sans + '.tmp')
    with tempfile.TemporaryDirectory() as scratch:
        cjk = os.path.join(scratch, 'cjk.ttf')
        subset_font(args.cjk, text, cjk)
        cjk_size = os.path.getsize(cjk)
        units = TTFont(sans + '.tmp')['head'].unitsPerEm
        scaled = TTFont(cjk)
        scale_upem(scaled, units)
        scaled.save(cjk)
        merged = Merger().merge([sans + '.tmp', cjk])
        merged.save(ui + '.tmp')
    missing = sorted(set(text) - set(chr(c) for c in TTFont(ui + '.tmp').getBestCmap()))
    os.replace(sans + '.tmp', sans)
    os.replace(ui + '.tmp', ui)
    with open(os.path.join(args.outdir, 'sizes.txt.tmp'), 'w', encoding='utf-8') as f:
        f.write('characters %d\n' % len(text))
        f.write('sans %s %d -> sans.ttf %d\n' % (args.sans, os.path.getsize(args.sans), os.path.getsize(sans)))
        f.write('cjk %s %d -> %d\n' % (args.cjk, os.path.getsize(args.cjk), cjk_size))
        f.write('ui sans + cjk -> ui.ttf %d\n' % os.path.getsize(ui))
        f.write('missing %s\n' % ' '.join('U+%04X' % ord(c) for c in missing))
    os.replace(os.path.join(args.outdir, 'sizes.txt.tmp'), os.path.join(args.outdir, 'sizes.txt'))
    return 0


if __name__ == '__main__':
    sys.exit(main())
