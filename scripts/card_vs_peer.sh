#!/usr/bin/env bash
# Runs the card's peer workloads and the peer benchmark (shared/peer) back to
# back, PASSES times, and prints each figure's median over the passes with
# the ratios the card's speed targets are stated in. The machine's load moves
# single figures by tens of percent; a card figure is only compared with the
# peer figure of the same pass.
# Usage: scripts/card_vs_peer.sh [passes [build-dir [peer-dir]]]
set -euo pipefail
cd "$(dirname "$0")/.."
passes=${1:-3}
build=${2:-build}
# shared/ lies beside the main checkout, two levels up from a work tree.
peer_src=${3:-}
if [ -z "$peer_src" ]; then
  for d in ../shared/peer ../../shared/peer; do
    if [ -f "$d/llvmpipe_fill.c" ]; then peer_src=$d; break; fi
  done
fi
[ -n "$peer_src" ] || { echo "no peer directory (shared/peer); give it as the third argument" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The peer's directory is read-only: build a copy.
cp -r "$peer_src"/. "$work/peer"
chmod -R u+w "$work/peer"
make -s -C "$work/peer" llvmpipe_fill
for ((i = 1; i <= passes; i++)); do
  "$build/bench/card_bench" --benchmark_filter='^Peer/' --benchmark_min_time=0.5 \
    --benchmark_format=json >"$work/card_$i.json" 2>/dev/null
  (cd "$work/peer" &&
    LP_NUM_THREADS=1 GALLIUM_DRIVER=llvmpipe ./llvmpipe_fill -n _1t -m 2>/dev/null &&
    env -u LP_NUM_THREADS GALLIUM_DRIVER=llvmpipe ./llvmpipe_fill -n _mt 2>/dev/null) \
    >"$work/peer_$i.txt"
done
python3 - "$work" "$passes" <<'PY'
import json, statistics, sys
work, passes = sys.argv[1], int(sys.argv[2])
figures = {}  # name -> [value per pass]
def put(name, value):
    figures.setdefault(name, []).append(value)
for i in range(1, passes + 1):
    card = json.load(open(f"{work}/card_{i}.json"))
    peer = {}
    for line in open(f"{work}/peer_{i}.txt"):
        f = line.split()
        if len(f) >= 2:
            peer[f[0]] = float(f[1])
    got, cpu, peer_cpu = {}, {}, {}
    for b in card["benchmarks"]:
        name = b["name"].replace("/real_time", "")
        key = "Mtri/s" if "Mtri/s" in b else "Mpixel/s"
        got[name] = b[key]
        put("card " + name, b[key])
        # Per second of the drawing thread's processor time: with one
        # thread everything runs on the benchmark's own thread.
        if name.endswith("threads:1") or name == "Peer/memset_fill":
            cpu[name] = b[key] * b["real_time"] / b["cpu_time"]
            put("card cpu " + name, cpu[name])
    for k, v in peer.items():
        put("peer " + k, v)
    # The peer's figure per second of its processor time (its _cpu lines:
    # process time over wall time).
    for k, v in peer.items():
        base = k.rsplit(".", 1)
        if len(base) == 2 and base[0] == "llvmpipe_1t" and base[1].endswith(("_fill", "_tris")):
            stem = base[1].rsplit("_", 1)[0]
            load = peer.get(f"llvmpipe_1t.{stem}_cpu", 0.0)
            if load > 0:
                peer_cpu[k] = v / load
                put("peer cpu " + k, peer_cpu[k])
    def ratio(label, a, b):
        if a in got and b in peer and peer[b] > 0:
            put(label, got[a] / peer[b])
        if a in cpu and b in peer_cpu and peer_cpu[b] > 0:
            put("cpu " + label, cpu[a] / peer_cpu[b])
    for t, p in (("1", "_1t"), ("all", "_mt")):
        for state in ("opaque", "translucent"):
            ratio(f"ratio tex_bilinear_fill/{state}/threads:{t} / llvmpipe{p}",
                  f"Peer/tex_bilinear_fill/{state}/threads:{t}", f"llvmpipe{p}.tex_bilinear_fill")
            ratio(f"ratio tex_point_fill/{state}/threads:{t} / llvmpipe{p}",
                  f"Peer/tex_point_fill/{state}/threads:{t}", f"llvmpipe{p}.tex_point_fill")
            ratio(f"ratio flat_fill/{state}/threads:{t} / llvmpipe{p}",
                  f"Peer/flat_fill/{state}/threads:{t}", f"llvmpipe{p}.flat_fill")
            ratio(f"ratio small_tex/{state}/threads:{t} / llvmpipe{p}",
                  f"Peer/small_tex/{state}/threads:{t}", f"llvmpipe{p}.small_tex_tris")
        ratio(f"ratio tex_bilinear_blend_fill/translucent/threads:{t} / llvmpipe{p}",
              f"Peer/tex_bilinear_blend_fill/translucent/threads:{t}",
              f"llvmpipe{p}.tex_bilinear_blend_fill")
    for state in ("opaque", "translucent"):
        ratio(f"ratio flat_fill/{state}/threads:1 / peer memset",
              f"Peer/flat_fill/{state}/threads:1", "memset_fill")
        if f"Peer/flat_fill/{state}/threads:1" in got and "Peer/memset_fill" in got:
            put(f"ratio flat_fill/{state}/threads:1 / card memset",
                got[f"Peer/flat_fill/{state}/threads:1"] / got["Peer/memset_fill"])
        if f"Peer/flat_fill/{state}/threads:1" in cpu and "Peer/memset_fill" in cpu:
            put(f"cpu ratio flat_fill/{state}/threads:1 / card memset",
                cpu[f"Peer/flat_fill/{state}/threads:1"] / cpu["Peer/memset_fill"])
for name, values in figures.items():
    print(f"{name:70s} {statistics.median(values):10.3f}  "
          f"({min(values):.3f}-{max(values):.3f}, {len(values)} passes)")
PY
