# bash completion for nolvik: options, subcommands, and the Vexl codes the tool knows
# (nolvik codes) for get, set, exec and send.
_nolvik() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
  }
  local commands="exec send ping status get set monitor shell demo codes"
  local globals="--drive -d --tcp --udp --timeout --retries --json --color --trace --help -h --version"
  case "$prev" in
    --drive|-d|--timeout|--retries|--node|--watch|--count|--interval|-i|--drives|--distance|--velocity|--accel|--base)
      return ;;
    --color)
      COMPREPLY=($(compgen -W "auto always never" -- "$cur")); return ;;
    --trace)
      COMPREPLY=($(compgen -f -- "$cur")); return ;;
  esac
  local sub="" w
  for w in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case " $commands " in *" $w "*) sub="$w"; break ;; esac
  done
  local opts codes=""
  case "$sub" in
    "") opts="$commands" ;;
    get|set) opts="--node"; codes=$("${COMP_WORDS[0]}" codes --parameters 2>/dev/null | cut -d' ' -f1) ;;
    exec|send) opts="--node"; codes=$("${COMP_WORDS[0]}" codes 2>/dev/null | cut -d' ' -f1) ;;
    ping|shell) opts="--node" ;;
    status) opts="--node --watch --count --csv" ;;
    monitor) opts="--interval -i --count --csv" ;;
    demo) opts="--drives --distance --velocity --accel --yes -y --base" ;;
    codes) opts="--parameters" ;;
  esac
  # The value of set is the drive's, not a code: only the word after "set [--node N]" gets one.
  if [[ $sub == set && $prev != set && ${COMP_WORDS[COMP_CWORD-2]} != --node ]]; then codes=""; fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$opts $globals" -- "$cur"))
  else
    COMPREPLY=($(compgen -W "$opts $codes" -- "${cur^^}"))
    if [[ -z $sub ]]; then COMPREPLY=($(compgen -W "$commands" -- "$cur")); fi
  fi
  return 0
}
complete -F _nolvik nolvik
