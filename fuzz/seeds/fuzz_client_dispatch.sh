#!/usr/bin/env bash
# Seeds of fuzz_client_dispatch: a description of each replica kind naming the
# sample world's sprite sets, followed by its states, a keep-alive, its
# deletion, and each effect message. A seed is messages back to back, each
# followed by a frame-time byte.
# Usage: fuzz_client_dispatch.sh <sample directory> <corpus directory>
set -euo pipefail
sample=$1
corpus=$2
mkdir -p "$corpus"
. "$(dirname "$0")/message_seeds.sh"

# msg <kind> <length> <body hex>: one message (header to 0x0001) and a
# frame-time byte of 1 (40 ms).
msg() {
  local kind=$1 length=$2 body=$3
  local pad=$((length - 4 - ${#body} / 2))
  printf '%s%s%s%s01' "$(u16 1)" "$(u16 $((length | (kind << 9))))" "$body" "$(zeros $pad)"
}
# A set name as it lies in a description: its characters, zero-padded to 8.
setname() {
  local n=${1:0:8} i out=""
  for ((i = 0; i < 8; i++)); do
    if ((i < ${#n})); then out+=$(printf '%02x' "'${n:i:1}"); else out+='00'; fi
  done
  printf '%s' "$out"
}
pos="40000040000800"  # a PackedPosition near the origin

n=0
for f in "$sample"/csprites/*.spr "$sample"/sprites/*.spr; do
  [ -f "$f" ] || continue
  set=$(setname "$(basename "$f" .spr)")
  id=$((100 + n))
  {
    msg 26 43 "$(u32 $id)$(u16 0)$set""201014""$(u32 3)$(u32 0)040410${pos}0707$(printf '%02x' 1)80"
    msg 6 21 "$(u32 $id)$(u16 0)${pos}1020$(printf '%02x' 0x81)81"
    msg 46 12 "$(u32 $id)$(u16 0)"
    msg 30 12 "$(u32 $id)"
  } | xxd -r -p >"$corpus/viewstate$n"
  {
    msg 27 52 "$(u32 $id)$(u16 0)$set""101014""$(u32 1)${set}1008""0180${pos}${pos}05"
    msg 8 15 "$(u32 $id)$(u16 0)00$(u32 1065353216)"
  } | xxd -r -p >"$corpus/effect$n"
  {
    msg 29 54 "$(u32 $id)$(u16 0)$set""1010ff$(u32 1)${set}1020${pos}03${pos}"
    msg 9 21 "$(u32 $id)$(u16 0)${pos}10200000"
  } | xxd -r -p >"$corpus/flying$n"
  {
    msg 25 84 "$(u32 $id)$(zeros 4)$set$(u32 1073741824)$(u32 1065353216)$(u32 1036831949)$(zeros 4)$(u32 0)"
    msg 5 56 "$(u32 $id)$(zeros 4)$(zeros 12)$(u32 0)$(u32 1065353216)$(u32 0)$(u32 0)$(u32 0)$(u32 1065353216)0000$(zeros 2)$(u32 1)"
  } | xxd -r -p >"$corpus/placed$n"
  {
    msg 36 52 "$(u32 0)$(u32 1065353216)$(zeros 24)${set}$(u32 0)$(u32 0)"
    msg 36 40 "$(u32 1)$(u32 1065353216)$(zeros 12)$(u32 3)${set}$(u32 0)"
    msg 36 40 "$(u32 2)$(u32 1065353216)$(zeros 12)${set}$(u32 0)$(u32 0)"
    msg 36 44 "$(u32 3)$(u32 1065353216)$(zeros 12)$(u32 4294967295)${set}${set}"
    msg 36 28 "$(u32 4)$(u32 1065353216)$(zeros 12)$(u32 2)"
  } | xxd -r -p >"$corpus/effects$n"
  n=$((n + 1))
done
{
  msg 28 26 "$(u32 7)$(u16 0)03${pos}${pos}19"
  msg 7 15 "$(u32 7)$(u16 0)00$(u32 1036831949)"
  msg 40 8 "$(u32 $(((2 << 16) | 300)))"
} | xxd -r -p >"$corpus/beam"
