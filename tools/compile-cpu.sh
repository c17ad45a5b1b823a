#!/usr/bin/env bash
# Prints the CPU time (user + system) a clean build spends compiling the agent
# library's objects, one line per object and the sum: how header fan-out is
# judged. Usage: [JOBS=N] tools/compile-cpu.sh [BUILD_DIR] (default build-cpu;
# fewer jobs than cores keep one object from sharing a core with another).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-cpu}
log=$PWD/$dir/compile-cpu.log
rm -rf "$dir"
mkdir -p "$dir"
launcher=$PWD/$dir/launch.sh
cat >"$launcher" <<'INNER'
#!/usr/bin/env bash
# Runs one compiler command and appends "cpu-seconds object" to the log.
out=""
prev=""
for a in "$@"; do
  [ "$prev" = "-o" ] && out=$a
  prev=$a
done
TIMEFORMAT='%U %S'
{ time "$@" 2>&3; } 3>&2 2>"$out.cpu"
rc=$?
read -r u s <"$out.cpu" || true
echo "$(echo "$u + $s" | bc) $out" >>"$ZELK_CPU_LOG"
rm -f "$out.cpu"
exit $rc
INNER
chmod +x "$launcher"
cmake -S . -B "$dir" -G Ninja -DZELK_BUILD_BENCH=OFF -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" >/dev/null
: >"$log"
ZELK_CPU_LOG=$log cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target ZelkTunnelAgentObjects >/dev/null
grep 'ZelkTunnelAgentObjects' "$log" | sort -n
grep 'ZelkTunnelAgentObjects' "$log" | awk '{s += $1; n++} END {printf "agent objects: %d, CPU %.1f s\n", n, s}'
