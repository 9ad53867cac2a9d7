#!/usr/bin/env bash
# Sets up the machine, builds the program and starts it. The user's data
# (archive DATI/, KELMA.ini, working file) lives outside the build tree, in
# ${XDG_DATA_HOME:-~/.local/share}/Orvanta: the program makes it from the
# standard library on first start and never overwrites it. ORVANTA_DATI or
# --dati CARTELLA (passed on to the program) choose another data folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
ORVANTA_BUILD_TESTS=OFF "$root/scripts/build.sh" -DORVANTA_BUILD_TESTS=OFF -DORVANTA_BUILD_BENCH=OFF -DORVANTA_BUILD_FUZZ=OFF
bin="$root/build/bin"

# Earlier versions kept the data in build/bin, where a clean build deletes
# it (and where a DATI/ would still be taken for a portable copy): move it
# to the data folder, beside what is there already rather than over it.
data=${ORVANTA_DATI:-${XDG_DATA_HOME:-$HOME/.local/share}/Orvanta}
stamp=$(date +%Y%m%d-%H%M%S)
for name in DATI KELMA.ini actdoc.txm; do
    [ -e "$bin/$name" ] || continue
    mkdir -p "$data"
    target="$data/$name"
    [ -e "$target" ] && target="$data/$name.da-build-$stamp"
    mv "$bin/$name" "$target"
    echo "Spostato $bin/$name in $target"
done

exec "$bin/orvanta" "$@"
