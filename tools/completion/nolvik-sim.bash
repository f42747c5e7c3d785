# bash completion for nolvik-sim: its options, and file names for --trace.
_nolvik_sim() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
  }
  case "$prev" in
    --drives|-n|--base|-b|--address|-a|--duration|--loss|--delay|--reply-delay-us|--busy|--seed|--alarm)
      return ;;
    --trace)
      COMPREPLY=($(compgen -f -- "$cur")); return 0 ;;
  esac
  local opts="--drives -n --base -b --address -a --duration --loss --delay --reply-delay-us
    --busy --seed --alarm --verbose -v --trace --help -h --version"
  COMPREPLY=($(compgen -W "$opts" -- "$cur"))
  return 0
}
complete -F _nolvik_sim nolvik-sim
