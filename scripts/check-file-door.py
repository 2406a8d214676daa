#!/usr/bin/env python3
"""Lists every call that makes, writes, renames, links or removes a file or
folder outside the one door (platform/file_door.cpp and the walk beside it,
platform/file_open.cpp) in the setup, the platform layers and the installer,
and exits 1 when there is one.

A new road to the disk that skips the walk is easy to add by mistake: an
open() with O_CREAT, a std::ofstream, a rename() by path. This check keeps
them beside the walk, where every folder is judged and every name is taken
relative to the folder judged. A file is read through OpenRegularFile or a
held folder, never by a raw open. The serial port opens a device, not a
file of ours, and stays outside the check.

Usage: check-file-door.py [SOURCE_ROOT]
"""

import os
import re
import sys

FOLDERS = ("setup", "platform", "tools/installer", "tools/package")
DOOR = {"platform/file_door.cpp", "platform/file_open.cpp", "platform/serial_port.cpp"}
SUFFIXES = (".cpp", ".h", ".hpp", ".cc")

# Calls that change what a folder holds, whatever their arguments.
CALLS = re.compile(
    r"(?<![\w.>])(?:::|std::)?"
    r"(mkdir|mkdirat|mkdtemp|mkstemp|mkostemp|mkstemps|mkfifo|mkfifoat|mknod|mknodat|tmpfile|"
    r"rename|renameat|renameat2|link|linkat|symlink|symlinkat|unlink|unlinkat|rmdir|remove|"
    r"truncate|creat|freopen|archive_write_disk_new)\s*\(")
# std::filesystem's calls that make, copy, move or remove.
FILESYSTEM = re.compile(
    r"\b(?:fs|filesystem)::(create_directory|create_directories|create_directory_symlink|"
    r"create_symlink|create_hard_link|copy|copy_file|copy_symlink|remove|remove_all|rename|"
    r"resize_file|permissions)\s*\(")
STREAMS = re.compile(r"\bstd::(ofstream|fstream|ifstream)\b")
# An open by path, whatever it is for: a file is read through file_open.h's
# OpenRegularFile (never blocking, regular files only) or through a folder
# the walk holds, and a folder is held through the walk, never opened again
# by a path that may have changed since it was judged.
BY_PATH = re.compile(r"(?<![\w.>])(?:::)?(open|open64|fopen)\s*\(")
# Qt's writers and its calls that change a folder.
QT = re.compile(
    r"\bQSaveFile\b|\bQTemporary(File|Dir)\b|\bQ(File|IODevice)::(WriteOnly|ReadWrite|Append|"
    r"Truncate|NewOnly)\b|\bQFile::(remove|rename|copy|link|moveToTrash)\s*\(|"
    r"\bQDir\b.*\b(mkdir|mkpath|rmdir|rmpath|removeRecursively|rename|remove)\s*\(")
# An open for writing, through whatever wrapper the flags are handed to.
WRITE_FLAGS = re.compile(r"\b(O_CREAT|O_WRONLY|O_RDWR|O_TRUNC|O_APPEND)\b")
DOOR_OPEN = re.compile(r"\.OpenOwnFile\s*\(")


def strip(text):
    """The code without comments and string or character literals, line
    numbers kept (a literal becomes an empty one)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            k = text.find("(", i)
            delim = ")" + text[i + 2:k] + '"'
            j = text.find(delim, k)
            j = n if j < 0 else j + len(delim)
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c + "\n" * text.count("\n", i, j))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def statement(lines, index):
    """The line and those that follow it up to the end of its statement."""
    text = ""
    for line in lines[index:index + 8]:
        text += line + " "
        if ";" in line or "{" in line:
            break
    return text


def findings(path, text):
    lines = strip(text).split("\n")
    for number, line in enumerate(lines, 1):
        what = []
        for match in CALLS.finditer(line):
            name = match.group(1)
            # std::remove(first, last, value) is the algorithm, not a file.
            if name == "remove" and "," in statement(lines, number - 1)[match.end():]:
                continue
            what.append(name)
        what += ["filesystem::" + m.group(1) for m in FILESYSTEM.finditer(line)]
        what += ["std::" + m.group(1) for m in STREAMS.finditer(line)]
        what += [m.group(1) + " by path" for m in BY_PATH.finditer(line)]
        what += [m.group(0).split("(")[0].strip() for m in QT.finditer(line)]
        # Flags handed to the door's own open are the door's to judge.
        if not DOOR_OPEN.search(" ".join(lines[max(0, number - 3):number])):
            what += ["open with " + m.group(1) for m in WRITE_FLAGS.finditer(line)][:1]
        for item in what:
            yield number, item


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    found = 0
    for folder in FOLDERS:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(base, name)
                relative = os.path.relpath(path, root)
                if relative in DOOR:
                    continue
                with open(path, encoding="utf-8", errors="replace") as source:
                    text = source.read()
                for number, item in findings(relative, text):
                    print(f"{relative}:{number}: {item} outside the file door")
                    found += 1
    if found:
        print(f"{found} call(s) make, write, rename, remove or open files by path outside "
              "platform/file_door.cpp: go through krv::platform::HeldFolder instead")
        return 1
    print("file door: no file is written outside platform/file_door.cpp")
    return 0


if __name__ == "__main__":
    sys.exit(main())
