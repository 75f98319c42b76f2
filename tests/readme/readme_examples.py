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
run. A block that uses GMT is skipped without gmt on PATH, and one that
uses magstation-grid or the Python module when the build has none of it.

A block that needs a Python module that cannot be imported (an optional
one: xarray, pandas, netCDF4, matplotlib ...) is skipped, and the output
names the block, its section and the module. What a block needs is found
before it runs: the modules a python block imports, those of the Python
scripts an sh block runs with python3 (examples/modip_map.py), each at
the top level of its source (in try and if blocks too), and the modules
that an HTML comment on the line before the block names,
<!-- needs: xarray, netCDF4 -->, for what it needs without importing it
(magstation.grid() needs xarray). Each is imported once, by the Python
that runs the block, in the blocks' environment, so a module that is
installed but fails to import is missing too. A block that still fails
with "No module named ..." (other than magstation) is reported as skipped,
naming it.

Usage: readme_examples.py README BUILD_DIR --cxx CXX [--python PYTHON]
"""

import argparse
import ast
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
NEEDS = re.compile(r"<!--\s*needs:\s*(.*?)\s*-->", re.S)
# A Python script that an sh block runs: the interpreter, then the script.
SCRIPT = re.compile(r"(?:^|[\s;&|(])((?:\S*/)?python3?(?:\.\d+)?)\s+((?:[\w.-]+/)*[\w.-]+\.py)\b", re.M)
HEADING = re.compile(r"^#{2,}\s+(.*?)\s*$")
TIMEOUT = 300
# Imports each module named after it, and prints "NAME<TAB>the error" for
# each one that raises ImportError.
PROBE = r"""
import importlib, sys
for name in sys.argv[1:]:
    try:
        importlib.import_module(name)
    except ImportError as e:
        print(name + "\t" + " ".join(f"{type(e).__name__}: {e}".split()))
"""


class Block:
    def __init__(self, language, text, line, before, section):
        self.language, self.text, self.line, self.before = language, text, line, before
        self.section = section


def blocks(readme):
    """The fenced blocks: language, text, first line, the text between the
    previous block and this one, and the heading of the section it is in."""
    found, lines, i, last_end, section = [], readme.split("\n"), 0, 0, ""
    while i < len(lines):
        m = re.match(r"^```(\w*)\s*$", lines[i])
        if not m:
            heading = HEADING.match(lines[i])
            if heading:
                section = heading.group(1)
            i += 1
            continue
        start = i
        i += 1
        while i < len(lines) and lines[i] != "```":
            i += 1
        found.append(Block(m.group(1), "\n".join(lines[start + 1:i]) + "\n", start + 1,
                           "\n".join(lines[last_end:start]), section))
        i += 1
        last_end = i
    return found


def imported_modules(source):
    """The packages whose modules a Python source imports at its top level
    (in try, if, with and loop blocks too, not in functions or classes),
    the standard library's, magstation and relative imports left out; None
    when the source does not parse."""
    try:
        tree = ast.parse(source)
    except SyntaxError:
        return None
    names, pending = [], list(tree.body)
    while pending:
        node = pending.pop(0)
        if isinstance(node, ast.Import):
            names += [alias.name.split(".")[0] for alias in node.names]
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
            names.append(node.module.split(".")[0])
        elif not isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            for field in ("body", "orelse", "finalbody", "handlers"):
                pending += getattr(node, field, [])
    stdlib = getattr(sys, "stdlib_module_names", frozenset())
    return [n for n in dict.fromkeys(names) if n != "magstation" and n not in stdlib]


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
        # The built module first; a PYTHONPATH given to the test stays after it.
        self.env["PYTHONPATH"] = os.pathsep.join([str(build / "python")] + [p for p in [os.environ.get(
            "PYTHONPATH")] if p])
        self.env["MPLBACKEND"] = "Agg"
        self.env["LC_ALL"] = "C"
        self.importable = {}  # (interpreter, module): None, or why it cannot be imported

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

    def needs(self, block, paragraph):
        """(interpreter, module) for each Python module the block needs, as
        the module docstring says."""
        wanted = []
        marked = NEEDS.search(paragraph)
        if marked:
            wanted += [(self.args.python, n) for n in re.split(r"[\s,]+", marked.group(1)) if n]
        if block.language == "python":
            wanted += [(self.args.python, n) for n in imported_modules(block.text) or []]
        elif block.language == "sh":
            for interpreter, script in SCRIPT.findall(block.text):
                path = self.scratch / script
                found = shutil.which(interpreter, path=self.env["PATH"])
                if found and path.is_file():
                    wanted += [(found, n) for n in imported_modules(path.read_text(encoding="utf-8")) or []]
        return list(dict.fromkeys(wanted))

    def missing(self, wanted):
        """(interpreter, module, why) for each of the wanted modules that
        its Python cannot import."""
        by_interpreter = {}
        for interpreter, name in wanted:
            if (interpreter, name) not in self.importable:
                by_interpreter.setdefault(interpreter, []).append(name)
        for interpreter, names in by_interpreter.items():
            probe = subprocess.run([interpreter, "-c", PROBE] + names, cwd=self.scratch, env=self.env,
                                   capture_output=True, text=True, timeout=TIMEOUT)
            failed = dict(line.split("\t", 1) for line in probe.stdout.splitlines() if "\t" in line)
            for name in names:
                self.importable[(interpreter, name)] = failed.get(name)
        return [(i, n, self.importable[(i, n)]) for i, n in wanted if self.importable[(i, n)] is not None]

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
            missing = runner.missing(runner.needs(block, paragraph))
            if missing:
                for interpreter, name, why in missing:
                    print(f'{where} in "{block.section}": skipped: needs the Python module {name}, which '
                          f"{interpreter} cannot import ({why})")
                skipped += 1
                continue
            problem = None
            if block.language == "sh" and re.search(r"^\$ ", block.text, re.M):
                problem = runner.prompts(block)
            else:
                result = runner.run(block)
                missing = MISSING_MODULE.search(result.stderr)
                if result.returncode != 0 and missing:
                    print(f'{where} in "{block.section}": skipped: Python has no module {missing.group(1)}')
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
