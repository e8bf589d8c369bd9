#!/bin/sh
# Writes src/app/pegelwart.order: the functions of the program that run from
# its start to its idle ticks, in the order the link lays them out first.
# Packed together, they fill a few pages instead of touching nearly every
# page of the program's code, and an idle program keeps that much less in
# memory. The list comes from the program itself under callgrind, started as
# the idle benchmark starts it (windows shown, a quiet adapter).
#
# Run it again after changes that move much of the start or the tick. A stale
# list costs memory, never correctness: functions it does not name are laid
# out after those it names, and names no longer there are passed over.
#
# scripts/function-order.sh [BUILD_DIR]   (default build/ci; needs valgrind, root for the namespace)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/ci}
program="$build/src/app/pegelwart"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cmake --build "$build" --target idle_bench
# Slow under callgrind: time for the start, then a minute of ticks.
"$build/bench/idle_bench" --warmup 90 --seconds 1 \
    --wrap "valgrind --tool=callgrind --demangle=no --callgrind-out-file=$out/cg.out" >/dev/null
python3 - "$out/cg.out" "$(realpath "$program")" > src/app/pegelwart.order <<'EOF'
import re
import sys

profile, program = sys.argv[1], sys.argv[2]
objects, functions, ran = {}, {}, set()
current = None
for line in open(profile, errors="replace"):
    m = re.match(r"(c?ob)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
    if m:
        if m.group(3):
            objects[m.group(2)] = m.group(3)
        if m.group(1) == "ob":
            current = objects.get(m.group(2))
        continue
    m = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
    if m:
        if m.group(3):
            functions[m.group(2)] = m.group(3)
        if m.group(1) == "fn" and current == program:
            ran.add(functions[m.group(2)])
if not ran:
    sys.exit("no function of %s in the profile" % program)
for name in sorted(ran):
    if not name.startswith("0x") and " " not in name:
        print(name)
EOF
echo "src/app/pegelwart.order: $(wc -l < src/app/pegelwart.order) functions"
