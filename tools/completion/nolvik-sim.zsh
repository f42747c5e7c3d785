#compdef nolvik-sim
# zsh completion for nolvik-sim: its options.

_arguments \
  '(-n --drives -a --address)'{-n,--drives}'[number of drives, from --base upwards]:count:' \
  '(-b --base -a --address)'{-b,--base}'[address of the first drive (127.0.0.0/8)]:address:' \
  '*'{-a,--address}'[address of a drive (127.0.0.0/8)]:address:' \
  '--duration[seconds to run; 0 runs until Ctrl-C]:seconds:' \
  '--loss[share of requests left unanswered, 0 to 1]:share:' \
  '--delay[milliseconds added before every reply]:milliseconds:' \
  '--reply-delay-us[microseconds before each reply]:microseconds:' \
  '--busy[share of requests answered busy, 0 to 1]:share:' \
  '--seed[seed of the fault generator]:seed:' \
  '--alarm[alarm word every drive raises at start, in hex]:word:' \
  '(-v --verbose)'{-v,--verbose}'[print every request and its reply]' \
  '--trace[capture the traffic into a pcapng file]:file:_files' \
  '(- *)'{-h,--help}'[print the help]' \
  '(- *)--version[print the version]'
