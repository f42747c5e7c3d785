# Sourced by the example scripts: the loopback addresses of their simulated drives.
# sim_base DEFAULT ARGS... reads --base ADDR from the arguments (else $NOLVIK_SIM_BASE, else
# DEFAULT) and sets sim_first and sim_second (the next address), sim_key_first and
# sim_key_second (their port-list keys: the address bytes read as a little-endian number)
# and rest_args (the other arguments). The simulator serves loopback addresses only.
sim_base() {
  local base=${NOLVIK_SIM_BASE:-$1}
  shift
  rest_args=()
  while (($#)); do
    case $1 in
      --base) base=${2:?--base needs an address}; shift 2 ;;
      --base=*) base=${1#--base=}; shift ;;
      *) rest_args+=("$1"); shift ;;
    esac
  done
  local a b c d
  IFS=. read -r a b c d <<<"$base"
  if [[ $a != 127 || ! $b =~ ^[0-9]+$ || ! $c =~ ^[0-9]+$ || ! $d =~ ^[0-9]+$ ]] ||
     ((b > 255 || c > 255 || d < 1 || d > 253)); then
    echo "$0: the base address $base is not a loopback address 127.x.y.1 to 127.x.y.253" >&2
    exit 2
  fi
  sim_first=$a.$b.$c.$d
  sim_second=$a.$b.$c.$((d + 1))
  sim_key_first=$(((d << 24) | (c << 16) | (b << 8) | a))
  sim_key_second=$((((d + 1) << 24) | (c << 16) | (b << 8) | a))
  echo "== simulated drives on $sim_first and $sim_second (--base or NOLVIK_SIM_BASE moves them)"
}
