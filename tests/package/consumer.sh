#!/usr/bin/env bash
# The installed package as a user finds it: installs the build tree into a
# fresh prefix, builds a separate CMake project with find_package, the
# installed examples with their own CMakeLists.txt, a C program with
# pkg-config (magstation) and a C++ one (magstation-cxx), and runs them.
# With a Python given, the installed module too.
# Usage: consumer.sh BUILD_DIR SOURCE_DIR [PYTHON PYTHON_DIR]
set -euo pipefail
build=$1
source=$2
python=${3:-}
python_dir=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
test -x "$work/prefix/bin/magstation"
test -x "$work/prefix/bin/magstation-table"
test -f "$work/prefix/include/magstation.h"
test -f "$work/prefix/include/magstation/station.hpp"

cmake -S "$source/tests/package/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_BUILD_TYPE=Release > "$work/configure.log"
cmake --build "$work/consumer" > "$work/build.log"
"$work/consumer/consumer"

# The examples as installed, built by their own CMakeLists.txt against the
# prefix, and run.
examples=$work/prefix/share/doc/magstation/examples
test -f "$examples/station.cpp" && test -f "$examples/station.c" && test -x "$examples/modip-map.sh"
cmake -S "$examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" > "$work/examples-configure.log"
cmake --build "$work/examples" > "$work/examples-build.log"
bash "$source/tests/examples/check_station.sh" "$work/examples/station_cpp" "$work/examples/station_c"

pc=$(find "$work/prefix" -name magstation.pc)
export PKG_CONFIG_PATH=$(dirname "$pc")
cc -std=c99 -Wall -Wextra -Werror $(pkg-config --cflags magstation) "$source/tests/package/consumer.c" \
  -o "$work/consumer-c" $(pkg-config --libs magstation) -Wl,-rpath,"$(pkg-config --variable=libdir magstation)"
"$work/consumer-c"
# C++ through pkg-config: magstation-cxx adds the C++20 that the headers
# need to magstation's flags, which stay those of C.
case " $(pkg-config --cflags magstation) " in
  *" -std="*) echo "magstation.pc gives a C compiler a -std: $(pkg-config --cflags magstation)" >&2; exit 1 ;;
esac
c++ -Wall -Wextra -Werror $(pkg-config --cflags magstation-cxx) "$source/tests/package/consumer/consumer.cpp" \
  -o "$work/consumer-cxx" $(pkg-config --libs magstation-cxx) -Wl,-rpath,"$(pkg-config --variable=libdir magstation)"
"$work/consumer-cxx"

# The programs from the prefix, on the PATH.
PATH="$work/prefix/bin:$PATH" magstation-table --version
printf '40 250\n' | PATH="$work/prefix/bin:$PATH" magstation-table | tail -1

# The Python module from the prefix alone.
if [ -n "$python" ]; then
  modip=$(PYTHONPATH="$work/prefix/$python_dir" "$python" -c \
    "import magstation; r = magstation.station(40, 250); print(type(r.modip).__name__, r.modip)")
  echo "Python: $modip"
  test "$modip" = "float32 52.958"
fi
