# bash completion for nolvik
_nolvik() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
  }
  local commands="exec send ping status get set monitor shell demo"
  local globals="--drive --tcp --timeout --retries --json --color --help"
  case "$prev" in
    --drive|-d|--timeout|--retries|--node|--watch|--count|--interval|-i|--drives|--distance|--velocity|--accel)
      return ;;
    --color)
      COMPREPLY=($(compgen -W "auto always never" -- "$cur")); return ;;
  esac
  local sub="" w
  for w in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case " $commands " in *" $w "*) sub="$w"; break ;; esac
  done
  local opts
  case "$sub" in
    "") opts="$commands $globals" ;;
    exec|send|get|set|shell) opts="--node --help" ;;
    ping) opts="--node --help" ;;
    status) opts="--node --watch --count --help" ;;
    monitor) opts="--interval --count --help" ;;
    demo) opts="--drives --distance --velocity --accel --yes --help" ;;
  esac
  COMPREPLY=($(compgen -W "$opts" -- "$cur"))
}
complete -F _nolvik nolvik
