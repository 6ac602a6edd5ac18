# bash completion for vorlix-cli: its options, the values of the options that take a fixed
# set, and otherwise the audio files and folders it converts.
_vorlix_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # --type=m4 arrives as "--type" "=" "m4".
  if [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == = ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    cur=
  fi
  local IFS=$'\n'
  case $prev in
    --cbr)
      COMPREPLY=($(compgen -W $'33\n66\n100\n128\n146\n192\n238\n285\n332\n381' -- "$cur"))
      return ;;
    --type)
      COMPREPLY=($(compgen -W $'mp4\nm4a\nm4r\nm4b' -- "$cur"))
      return ;;
    --rate)
      COMPREPLY=($(compgen -W $'auto\nkeep\n44100\n48000' -- "$cur"))
      return ;;
    --br | --quality | --jobs | --temp-limit | --cover-max | --name | --title | --artist | --album | \
      --album-artist | --composer | --genre | --year | --comment | --track | --disc)
      COMPREPLY=()
      return ;;
    --cover)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
      local picture
      for picture in $(compgen -f -- "$cur"); do
        case ${picture,,} in
          *.jpg | *.jpeg | *.png) [[ -d $picture ]] || COMPREPLY+=("$picture") ;;
        esac
      done
      return ;;
    -o | --output)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W $'--separate\n-o\n--output\n--cbr\n--br\n--quality\n--type\n--rate\n--replaygain\n--cover-max\n-r\n--recursive\n--jobs\n--temp-limit\n--per-folder\n--skip-existing\n--overwrite\n--name\n--title\n--artist\n--album\n--album-artist\n--composer\n--genre\n--year\n--comment\n--track\n--disc\n--cover\n--verify\n--no-title-from-name\n--no-cue\n--allow-short\n-q\n--quiet\n-v\n--verbose\n--progress\n-V\n--version\n-h\n--help' -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -d -- "$cur"))
  local name
  for name in $(compgen -f -- "$cur"); do
    case ${name,,} in
      *.wav | *.w64 | *.flac | *.mp3 | *.ape | *.cue) [[ -d $name ]] || COMPREPLY+=("$name") ;;
    esac
  done
}
complete -F _vorlix_cli vorlix-cli
