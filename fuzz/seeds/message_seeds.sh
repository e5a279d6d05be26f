# Helpers of the message seed scripts (sourced): fields as hexadecimal text,
# and a seed file of a mode byte, a connection byte and one game message.

# A 16-bit and a 32-bit little-endian value; n zero bytes; a packed name (its
# eight characters in reverse order, zero-padded).
u16() { printf '%02x%02x' $(($1 & 255)) $((($1 >> 8) & 255)); }
u32() { printf '%s%s' "$(u16 $(($1 & 65535)))" "$(u16 $((($1 >> 16) & 65535)))"; }
zeros() { local i; for ((i = 0; i < $1; i++)); do printf '00'; done; }
name() {
  local n=${1:0:8} i out=""
  for ((i = 7; i >= 0; i--)); do
    if ((i < ${#n})); then out+=$(printf '%02x' "'${n:i:1}"); else out+='00'; fi
  done
  printf '%s' "$out"
}
# seed <file> <mode> <connection> <kind> <length> <body hex>: the body is
# padded with zeros to the message length.
seed() {
  local file=$1 mode=$2 index=$3 kind=$4 length=$5 body=$6
  local pad=$((length - 4 - ${#body} / 2))
  printf '%02x%02x%s%s%s%s' "$mode" "$index" "$(u16 0)" "$(u16 $((length | (kind << 9))))" "$body" "$(zeros $pad)" |
    xxd -r -p >"$file"
}
