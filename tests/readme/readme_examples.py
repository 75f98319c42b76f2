#!/usr/bin/env python3
"""Runs the examples of README.md and checks the output it shows.

Every fenced block marked sh, python, c or cpp is run, in the order of the
README, in one scratch folder, so that a later block finds the files an
earlier one made. A block is passed over when the HTML comment before it
says so: <!-- not run: REASON -->. The scratch folder has build/release
(the build tree, so that ./build/release/dialogue/magstation works) and
examples (the source's); the built programs are first on PATH and the
built Python module on PYTHONPATH.

What a block is checked against:
  - sh with "$ " prompts: each command's output (standard output, then
    standard error) is the text up to the next prompt; the commands run in
    one shell, so "$ echo $?" shows the status of the command before.
  - any other block: its exit status is 0, and when the next block is a
    text block with <!-- output --> before it, its output is that text.
    A last line "..." there stands for the rest of the output. The output's
    CRs are dropped before comparing (the README shows plain lines).
A text block whose paragraph ends with a file name in backticks and a colon
("Example input, `stations.txt`:") is that file, written before the blocks
after it run; so is the output shown for "$ cat FILE" when FILE is not there.

c and cpp blocks are compiled against the build's headers and library and
run. A block that uses GMT is skipped without gmt on PATH, one that uses
magstation-grid or the Python module when the build has none of it, and
one that fails because Python lacks a module (other than magstation) is
reported as skipped, naming it.

Usage: readme_examples.py README BUILD_DIR --cxx CXX [--python PYTHON]
"""

import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

RUN = {"sh", "python", "c", "cpp"}
NOT_RUN = re.compile(r"<!--\s*not run:\s*(.*?)\s*-->", re.S)
OUTPUT = re.compile(r"<!--\s*output\s*-->")
FILE_PARAGRAPH = re.compile(r"`([\w.-]+)`:\s*$")
MISSING_MODULE = re.compile(r"No module named '(?!magstation)([\w.]+)'")
TIMEOUT = 300


class Block:
    def __init__(self, language, text, line, before):
        self.language, self.text, self.line, self.before = language, text, line, before


def blocks(readme):
    """The fenced blocks: language, text, first line, and the text between
    the previous block and this one."""
    found, lines, i, last_end = [], readme.split("\n"), 0, 0
    while i < len(lines):
        m = re.match(r"^```(\w*)\s*$", lines[i])
        if not m:
            i += 1
            continue
        start = i
        i += 1
        while i < len(lines) and lines[i] != "```":
            i += 1
        found.append(Block(m.group(1), "\n".join(lines[start + 1:i]) + "\n", start + 1,
                           "\n".join(lines[last_end:start])))
        i += 1
        last_end = i
    return found


def compare(shown, output):
    output = output.replace("\r", "")
    if shown.endswith("...\n"):
        return output.startswith(shown[:-4])
    return output == shown


def prompt_commands(text):
    """(command, shown output) pairs of a block of "$ " prompts."""
    pairs, command, shown = [], None, []
    lines = text.rstrip("\n").split("\n")
    k = 0
    while k < len(lines):
        line = lines[k]
        if line.startswith("$ "):
            if command is not None:
                pairs.append((command, "".join(s + "\n" for s in shown)))
            command, shown = line[2:], []
            while command.endswith("\\") and k + 1 < len(lines):
                k += 1
                command = command[:-1] + "\n" + lines[k]
        else:
            shown.append(line)
        k += 1
    if command is not None:
        pairs.append((command, "".join(s + "\n" for s in shown)))
    return pairs


class Runner:
    def __init__(self, args, scratch):
        self.args, self.scratch = args, scratch
        build = pathlib.Path(args.build).resolve()
        self.build = build
        self.env = dict(os.environ)
        self.env["PATH"] = os.pathsep.join([str(build / "tools"), str(build / "dialogue"), self.env.get("PATH", "")])
        self.env["PYTHONPATH"] = str(build / "python")
        self.env["MPLBACKEND"] = "Agg"
        self.env["LC_ALL"] = "C"

    def shell(self, script):
        return subprocess.run(["bash", "-e", "-c", script], cwd=self.scratch, env=self.env, capture_output=True,
                              text=True, timeout=TIMEOUT)

    def prompts(self, block):
        """None when every command shows what the README shows, else what differs."""
        pairs = prompt_commands(block.text)
        out = self.scratch / ".readme-out"
        out.mkdir(exist_ok=True)
        for n, (command, shown) in enumerate(pairs):
            cat = re.fullmatch(r"cat ([\w.-]+)", command)
            if cat and not (self.scratch / cat.group(1)).exists():
                (self.scratch / cat.group(1)).write_text(shown)
        script = "\n".join(f"{{ {c}\n}} > .readme-out/{n}.out 2> .readme-out/{n}.err"
                           for n, (c, _) in enumerate(pairs))
        run = subprocess.run(["bash", "-c", script], cwd=self.scratch, env=self.env, capture_output=True, text=True,
                             timeout=TIMEOUT)
        for n, (command, shown) in enumerate(pairs):
            got = (out / f"{n}.out").read_text() + (out / f"{n}.err").read_text()
            if not compare(shown, got):
                return f"$ {command}\nshows:\n{shown}gives:\n{got}"
        if run.stderr:
            return f"the shell said: {run.stderr}"
        return None

    def compiled(self, block):
        source = self.scratch / (f"readme_{block.line}." + ("c" if block.language == "c" else "cpp"))
        source.write_text(block.text)
        program = self.scratch / f"readme_{block.line}"
        if block.language == "c":
            compiler = [shutil.which("cc") or "cc", "-std=c99"]
        else:
            compiler = [self.args.cxx, "-std=c++20"]
        library = self.build / "library"
        command = compiler + ["-Wall", "-Werror", f"-I{self.args.source}/include", f"-I{self.build}/include",
                              str(source), f"-L{library}", "-lmagstation", f"-Wl,-rpath,{library}", "-o",
                              str(program)]
        build = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT)
        if build.returncode != 0:
            return build
        return subprocess.run([str(program)], cwd=self.scratch, env=self.env, capture_output=True, text=True,
                              timeout=TIMEOUT)

    def run(self, block):
        if block.language == "sh":
            return self.shell(block.text)
        if block.language == "python":
            return subprocess.run([self.args.python, "-c", block.text], cwd=self.scratch, env=self.env,
                                  capture_output=True, text=True, timeout=TIMEOUT)
        return self.compiled(block)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("readme")
    parser.add_argument("build")
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--python", default=sys.executable)
    args = parser.parse_args()
    readme = pathlib.Path(args.readme).resolve()
    args.source = readme.parent
    all_blocks = blocks(readme.read_text(encoding="utf-8"))
    passed, failed, skipped = 0, 0, 0
    with tempfile.TemporaryDirectory(prefix="magstation-readme-") as scratch:
        scratch = pathlib.Path(scratch)
        (scratch / "build").mkdir()
        (scratch / "build" / "release").symlink_to(pathlib.Path(args.build).resolve())
        (scratch / "examples").symlink_to(args.source / "examples")
        runner = Runner(args, scratch)
        for i, block in enumerate(all_blocks):
            where = f"README.md:{block.line} ({block.language})"
            paragraph = block.before.strip().split("\n\n")[-1] if block.before.strip() else ""
            if block.language == "text" and not OUTPUT.search(block.before):
                named = FILE_PARAGRAPH.search(paragraph)
                if named:
                    (scratch / named.group(1)).write_text(block.text)
                continue
            if block.language not in RUN:
                continue
            not_run = NOT_RUN.search(paragraph)
            if not_run:
                print(f"{where}: not run: {not_run.group(1)}")
                skipped += 1
                continue
            if re.search(r"\bgmt\b|modip-map\.sh", block.text) and not shutil.which("gmt"):
                print(f"{where}: skipped: needs GMT (Debian: gmt gmt-gshhg-low ghostscript)")
                skipped += 1
                continue
            if re.search(r"\bmagstation-grid\b", block.text) and not shutil.which("magstation-grid",
                                                                                  path=runner.env["PATH"]):
                print(f"{where}: skipped: magstation-grid is not built (it needs libnetcdf-dev)")
                skipped += 1
                continue
            if re.search(r"^\s*import magstation", block.text, re.M) and not (runner.build / "python" /
                                                                             "magstation").is_dir():
                print(f"{where}: skipped: the Python module is not built")
                skipped += 1
                continue
            problem = None
            if block.language == "sh" and re.search(r"^\$ ", block.text, re.M):
                problem = runner.prompts(block)
            else:
                result = runner.run(block)
                missing = MISSING_MODULE.search(result.stderr)
                if result.returncode != 0 and missing:
                    print(f"{where}: skipped: Python has no module {missing.group(1)}")
                    skipped += 1
                    continue
                if result.returncode != 0:
                    problem = f"exit status {result.returncode}\n{result.stdout}{result.stderr}"
                else:
                    following = all_blocks[i + 1] if i + 1 < len(all_blocks) else None
                    if following and following.language == "text" and OUTPUT.search(following.before):
                        if not compare(following.text, result.stdout):
                            problem = f"shows:\n{following.text}gives:\n{result.stdout}{result.stderr}"
            if problem:
                print(f"{where}: FAILED\n{block.text}{problem}")
                failed += 1
            else:
                print(f"{where}: ok")
                passed += 1
    print(f"readme: {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
