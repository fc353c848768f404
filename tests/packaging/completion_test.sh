#!/usr/bin/env bash
# The bash completion of ovconv, in a plain bash without the bash-completion
# package: each case sets COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT as
# bash sets them for a line, calls _ovconv and compares COMPREPLY. Then the
# completion is held against the program itself: each command's options as
# its --help lists them, and the values ovconv takes.
#
#   completion_test.sh COMPLETION OVCONV MAKE_CLASSIC CLASSIC_SAMPLE
set -euo pipefail
completion=$(realpath "$1") ovconv=$(realpath "$2") make_classic=$(realpath "$3") sample=$(realpath "$4")
export LC_ALL=C
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch family.APP famous.DB 'my cal.APP' -- -x.APP
mkdir famdir
status=0
fail() { echo "$*"; status=1; }
# Lines as one line, for the messages.
flat() { tr '\n' ' ' <<<"$1" | sed 's/ *$//'; }

# The replies for a line typed up to its end, one a line. The words are
# split as bash splits them: at blanks, and around "=" while COMP_WORDBREAKS
# holds it ("unsplit" first takes it out, as some users do).
replies() {
  bash --norc --noprofile -c '
    source "$1" || exit 1
    [ "$2" = unsplit ] && COMP_WORDBREAKS=${COMP_WORDBREAKS//=/}
    line=$3
    COMP_WORDS=()
    read -ra parts <<<"$line"
    for part in "${parts[@]}"; do
      if [[ $COMP_WORDBREAKS == *=* && $part == ?*=* ]]; then
        COMP_WORDS+=("${part%%=*}" "=")
        [ -n "${part#*=}" ] && COMP_WORDS+=("${part#*=}")
      else
        COMP_WORDS+=("$part")
      fi
    done
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
    _ovconv ovconv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@" </dev/null | sed '/^$/d' | sort
}

# is: exactly these replies; has / lacks: these among them or not. With
# ",unsplit" the line is completed with "=" out of COMP_WORDBREAKS. The line
# runs up to the second "|", blanks included.
while IFS='|' read -r how line words; do
  [[ -z $how || $how == '#'* ]] && continue
  how=${how// /}
  mode=${how%%,*}
  split='split'
  [[ $how == *,unsplit ]] && split='unsplit'
  got=$(replies "$split" "$line")
  want=$(tr ' ' '\n' <<<"$words" | sed '/^$/d' | sort)
  case $mode in
  is) [ "$got" = "$want" ] || fail "'$line' ($split): expected [$(flat "$want")], got [$(flat "$got")]" ;;
  has | lacks)
    for word in $want; do
      if grep -qxF -- "$word" <<<"$got"; then [ "$mode" = has ] || fail "'$line' offers $word"
      else [ "$mode" = lacks ] || fail "'$line' does not offer $word"; fi
    done
    ;;
  esac
done <<'CASES'
# The commands, the options before any, and nothing for a word that is none.
is      |ovconv |convert export scan dump help
is      |ovconv ex|export
is      |ovconv -|-h --help -V --version
is      |ovconv frobnicate |
is      |ovconv help |convert export scan dump
is      |ovconv help d|dump
is      |ovconv help dump |
# Each command's own options; convert has no time zone or server.
is      |ovconv export --ti|--timezone --timeout
is      |ovconv convert --ti|
is      |ovconv convert --to|--to --today
is      |ovconv dump -|-h --help -V --version
is      |ovconv export --c|--codepage --caldav --cacert
# Values, after the option, after "=" (split by bash or not), and joined to
# a short option.
is      |ovconv convert --type |classic plus v2
is      |ovconv export --type |classic plus v2 ovw
is      |ovconv export -t |classic plus v2 ovw
is      |ovconv export -qt |classic plus v2 ovw
is      |ovconv export --type=o|ovw
is      |ovconv export --type=|classic plus v2 ovw
is,unsplit|ovconv export --type=o|--type=ovw
is      |ovconv convert -tp|-tplus
is      |ovconv convert --codepage 8|850 852 860 863 865
is      |ovconv export --codepage=4|437
is      |ovconv export --timezone Europe/Ber|Europe/Berlin
is      |ovconv export -z Europe/Ber|Europe/Berlin
is      |ovconv export --timezone=Europe/Ber|Europe/Berlin
is,unsplit|ovconv export --timezone=Europe/Ber|--timezone=Europe/Berlin
is      |ovconv export -zAmerica/Argentina/Sal|-zAmerica/Argentina/Salta
has     |ovconv export -z |Europe/Berlin UTC Etc/GMT+1 America/Argentina/Buenos_Aires
lacks   |ovconv export -z |posix/Europe/Berlin right/UTC zone.tab zone1970.tab iso3166.tab tzdata.zi leapseconds posixrules localtime
is      |ovconv convert --from |
is      |ovconv export --caldav |
# File names: for --cacert and the operands, up to the operands a command
# takes (convert and export take several sources); folders for --output-dir;
# the value of an option is no operand, and after "--" a name with a dash is
# a file.
is      |ovconv convert fa|famdir family.APP famous.DB
is      |ovconv export --cacert fa|famdir family.APP famous.DB
is      |ovconv export --cacert=fa|famdir family.APP famous.DB
is      |ovconv dump famo|famous.DB
is      |ovconv export --user -h fa|famdir family.APP famous.DB
is      |ovconv convert -t classic family.APP fa|famdir family.APP famous.DB
is      |ovconv convert family.APP OUT.OVW fa|famdir family.APP famous.DB
is      |ovconv export -o fa|famdir
is      |ovconv scan -r fa|famdir family.APP famous.DB
is      |ovconv dump family.APP |
is      |ovconv convert -- -|-x.APP
is      |ovconv convert -- --|
# Nothing after --help or --version, wherever they stand.
is      |ovconv --help |
is      |ovconv --version |
is      |ovconv convert --help |
is      |ovconv export family.APP -V |
is      |ovconv export -qh |
is      |ovconv dump --help fa|
CASES

# A name with a blank is one reply.
[ "$(replies split 'ovconv dump my')" = 'my cal.APP' ] || fail "'ovconv dump my' does not give 'my cal.APP' whole"

# The completion cannot fall behind the program: the commands of the
# overview's usage lines, and for each command exactly the options that
# "ovconv COMMAND --help" lists, long and short.
commands=$("$ovconv" --help | sed -nE 's/^(Usage:|  or:) +ovconv ([a-z]+).*/\2/p' | sort -u)
[ -n "$commands" ] || fail "no command in 'ovconv --help'"
[ "$(replies split 'ovconv ')" = "$commands" ] ||
  fail "the commands offered differ from those of 'ovconv --help': [$(flat "$commands")]"
for command in $commands; do
  [ "$command" = help ] && continue
  listed=$("$ovconv" "$command" --help |
    sed -nE 's/^  (-[A-Za-z]), (--[a-z][a-z-]*).*/\1\n\2/p; s/^      (--[a-z][a-z-]*).*/\1/p' | sort)
  [ -n "$listed" ] || fail "no option lines in 'ovconv $command --help'"
  offered=$(replies split "ovconv $command -")
  if [ "$offered" != "$listed" ]; then
    fail "options of 'ovconv $command --help' (<) and of its completion (>) differ:"
    diff <(echo "$listed") <(echo "$offered") || true
  fi
done

# ovconv takes every value offered: no --type or --codepage is refused as
# unknown, and an export runs through in every time zone offered.
says() {
  local pattern=$1 out
  shift
  out=$("$ovconv" "$@" 2>&1 >/dev/null </dev/null || true)
  grep -qF -- "$pattern" <<<"$out"
}
"$make_classic" "$sample" CAL.APP
for command in convert export; do
  for type in $(replies split "ovconv $command --type "); do
    says 'unknown --type' "$command" --type "$type" CAL.APP - &&
      fail "ovconv $command refuses the --type $type it is offered"
  done
  for page in $(replies split "ovconv $command --codepage "); do
    says '--codepage needs' "$command" --codepage "$page" MISSING.APP &&
      fail "ovconv $command refuses the --codepage $page it is offered"
  done
done
zones=$(replies split 'ovconv export --timezone ')
[ "$(wc -l <<<"$zones")" -gt 100 ] || fail "only [$(flat "$zones")] offered as time zones"
for zone in $zones; do
  "$ovconv" export -q --timezone "$zone" CAL.APP - >/dev/null 2>&1 </dev/null ||
    fail "ovconv export fails with the time zone $zone it is offered"
done
exit $status
