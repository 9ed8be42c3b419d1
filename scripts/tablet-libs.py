#!/usr/bin/env python3
"""Copies into a package's lib/ folder Debian's arm64 dynamic loader and every shared library
a program needs, directly or through another library, so the program can start on a tablet
through that loader without using any library of the tablet's own system.

    tablet-libs.py PROGRAM LIBDIR SYSROOT

Libraries come from the arm64 folders of SYSROOT (Debian's arm64 packages the program was
built against, scripts/tablet-sysroot), never from this machine's. A library that cannot be
found is an error: a package that lacks one would only fail on the tablet.
"""
import os
import shutil
import subprocess
import sys

SEARCH = ["usr/lib/aarch64-linux-gnu", "lib/aarch64-linux-gnu"]
LOADER = "ld-linux-aarch64.so.1"


def needed(path):
    out = subprocess.run(["aarch64-linux-gnu-readelf", "-d", "-W", path],
                         check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        if "(NEEDED)" in line and "[" in line:
            names.append(line[line.index("[") + 1:line.rindex("]")])
    return names


def find(sysroot, name):
    for d in SEARCH:
        p = os.path.join(sysroot, d, name)
        if os.path.exists(p):
            return p
    return None


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: tablet-libs.py PROGRAM LIBDIR SYSROOT")
    program, libdir, sysroot = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(libdir, exist_ok=True)
    todo, seen = [program], {LOADER}
    copied = [LOADER]
    shutil.copy(find(sysroot, LOADER), os.path.join(libdir, LOADER))
    while todo:
        for name in needed(todo.pop()):
            if name in seen:
                continue
            seen.add(name)
            src = find(sysroot, name)
            if src is None:
                sys.exit(f"tablet-libs.py: {name} not found in {sysroot}")
            dst = os.path.join(libdir, name)
            shutil.copy(src, dst)  # follows the symbolic link: one file under the SONAME
            os.chmod(dst, 0o755 if name == LOADER else 0o644)
            # Debian's libraries come stripped of debug data; drop the symbol tables the loader
            # does not read as well.
            subprocess.run(["aarch64-linux-gnu-strip", "--strip-unneeded", dst], check=True)
            copied.append(name)
            todo.append(dst)
    os.chmod(os.path.join(libdir, LOADER), 0o755)
    total = sum(os.path.getsize(os.path.join(libdir, n)) for n in copied)
    print(f"tablet-libs.py: {len(copied)} files, {total // 1024} KiB in {libdir}")


if __name__ == "__main__":
    main()
