#!/usr/bin/env python3
"""Runs the README's examples (readme_examples.py) where xarray cannot be
imported, as on a machine without python3-xarray, and checks that they
pass, that the blocks that need xarray are skipped with their line and
the module named, and that the other Python blocks still run.

xarray is hidden by a package of that name, ahead of the installed one,
that raises ImportError: not "No module named 'xarray'", so that the
blocks are found to need it before they run, not from their failure. The
package's folder is first on PYTHONPATH for every Python the blocks run,
and the Python that runs the python blocks is a wrapper that puts it
first again after readme_examples.py has set PYTHONPATH for the build.

Usage: readme_without_xarray.py README BUILD_DIR --cxx CXX [--python PYTHON]
(the arguments of readme_examples.py)
"""

import os
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
# What marks the README blocks that need xarray: one imports it, one calls
# magstation.grid(); and one Python block that needs no more than numpy.
NEED_XARRAY = ["xr.open_dataset(", "magstation.grid("]
PLAIN = "magstation.station(np.arange("


def block_line(readme, marker):
    """The line of the fence that opens the python block holding marker."""
    lines = readme.split("\n")
    opening = None
    for number, line in enumerate(lines, 1):
        if re.match(r"^```python\s*$", line):
            opening = number
        elif line == "```":
            opening = None
        elif opening is not None and marker in line:
            return opening
    raise SystemExit(f"no python block of the README holds {marker!r}")


def main():
    readme_path = pathlib.Path(sys.argv[1])
    readme = readme_path.read_text(encoding="utf-8")
    with tempfile.TemporaryDirectory(prefix="magstation-no-xarray-") as shim:
        package = pathlib.Path(shim) / "xarray"
        package.mkdir()
        (package / "__init__.py").write_text('raise ImportError("xarray is hidden for this test")\n')
        arguments = sys.argv[1:]
        python = arguments[arguments.index("--python") + 1] if "--python" in arguments else sys.executable
        wrapper = pathlib.Path(shim) / "python"
        wrapper.write_text(f'#!/bin/sh\nPYTHONPATH={shim}${{PYTHONPATH:+:$PYTHONPATH}} exec {python} "$@"\n')
        wrapper.chmod(0o755)
        if "--python" in arguments:
            arguments[arguments.index("--python") + 1] = str(wrapper)
        else:
            arguments += ["--python", str(wrapper)]
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join([shim] + [p for p in [os.environ.get("PYTHONPATH")] if p])
        run = subprocess.run([sys.executable, str(HERE / "readme_examples.py")] + arguments, env=env,
                             capture_output=True, text=True, timeout=900, check=False)
    print(run.stdout + run.stderr)
    problems = []
    if run.returncode != 0:
        problems.append(f"readme_examples.py ended with status {run.returncode}")
    for marker in NEED_XARRAY:
        where = f"README.md:{block_line(readme, marker)} (python)"
        skipped = [line for line in run.stdout.splitlines()
                   if line.startswith(where) and "skipped: needs the Python module xarray" in line]
        if not skipped:
            problems.append(f"{where}, the block of {marker!r}, is not reported as skipped for want of xarray")
    plain = f"README.md:{block_line(readme, PLAIN)} (python): ok"
    if plain not in run.stdout.splitlines():
        problems.append(f"the Python block that needs no xarray did not run: no line {plain!r}")
    for problem in problems:
        print(f"FAILED: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
