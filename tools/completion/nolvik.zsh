#compdef nolvik
# zsh completion for nolvik: options, subcommands, and the Vexl codes the tool knows.

_nolvik_codes() {
  local -a codes
  codes=(${(f)"$(_call_program codes $_nolvik_program codes $1 2>/dev/null | \
    awk '{ printf "%s:%s %s\n", $1, $3, "(" $2 ")" }')"})
  _describe -t codes 'Vexl code' codes
}

_nolvik() {
  # The program as typed; _arguments shifts words to the subcommand's own.
  local _nolvik_program=$words[1]
  local -a globals
  globals=(
    '*'{-d,--drive}'[drive address or host name]:address:_hosts'
    '(--udp)--tcp[connect over TCP]'
    '(--tcp)--udp[connect over UDP]'
    '--timeout[reply time-out in ms]:milliseconds:'
    '--retries[attempts per command]:count:(1 2 3 4 5 6 7 8 9 10)'
    '--json[only JSON lines on stdout]'
    '--color[colour]:when:(auto always never)'
    '--trace[capture the traffic into a pcapng file]:file:_files'
    '(- *)'{-h,--help}'[help with every subcommand]'
    '(- *)--version[print the version]'
  )
  local -a subcommands
  subcommands=(
    'exec:execute Vexl commands and print each reply'
    'send:send Vexl commands without waiting'
    'ping:ping drives'
    'get:read a parameter by its code'
    'set:write a parameter by its code'
    'status:status, alarms and readings of the drives'
    'monitor:live view of all drives'
    'shell:interactive prompt for Vexl commands'
    'demo:move each drive a little and show a summary'
    'codes:list the Vexl codes the tool knows'
  )
  local curcontext="$curcontext" state line
  _arguments -C $globals ':subcommand:->subcommand' '*::argument:->argument' && return
  case $state in
    subcommand) _describe -t subcommands 'nolvik subcommand' subcommands ;;
    argument)
      case $line[1] in
        get) _arguments $globals '--node[drive, from 1]:node:' ':code:{_nolvik_codes --parameters}' ;;
        set) _arguments $globals '--node[drive, from 1]:node:' \
               ':code:{_nolvik_codes --parameters}' ':value:' ;;
        exec|send) _arguments $globals '--node[drive, from 1]:node:' '*:command:{_nolvik_codes}' ;;
        ping|shell) _arguments $globals '--node[drive, from 1]:node:' ;;
        status) _arguments $globals '--node[only this drive]:node:' \
                  '--watch[repeat every MS ms]:milliseconds:' \
                  '--count[stop after this many passes]:count:' '--csv[comma-separated values]' ;;
        monitor) _arguments $globals {-i,--interval}'[ms between refreshes]:milliseconds:' \
                   '--count[stop after this many refreshes]:count:' '--csv[comma-separated values]' ;;
        demo) _arguments $globals '--drives[number of simulated drives]:count:' \
                '--distance[base distance in steps]:steps:' '--velocity[rev/s]:velocity:' \
                '--accel[rev/s^2]:acceleration:' {-y,--yes}'[move real motors without asking]' \
                '--base[first loopback address of the simulated drives]:address:' ;;
        codes) _arguments '--parameters[only parameter codes]' ;;
      esac ;;
  esac
}

_nolvik "$@"
