# bash completion for zentrava-cli: sub-commands and options come from the
# program's own --help texts, profile ids from the installed catalog.

_zentrava_cli() {
    local cli="$1" cur="${COMP_WORDS[COMP_CWORD]}" prev=""
    ((COMP_CWORD > 0)) && prev="${COMP_WORDS[COMP_CWORD - 1]}"
    COMPREPLY=()

    if ((COMP_CWORD == 1)); then
        local commands
        commands=$("$cli" --help 2>/dev/null |
            awk '/^Commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }')
        mapfile -t COMPREPLY < <(compgen -W "$commands --help" -- "$cur")
        return 0
    fi

    local command="${COMP_WORDS[1]}"
    case "$prev" in
        --profile)
            local ids
            ids=$("$cli" profiles 2>/dev/null | sed -n 's/.*  id: \([^ ]*\)$/\1/p')
            mapfile -t COMPREPLY < <(compgen -W "$ids" -- "$cur")
            return 0
            ;;
        -o | --output-dir | --dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return 0
            ;;
        --thumbnail | --subtitles)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return 0
            ;;
    esac

    # "  -o, --output-dir DIR  ..." in the help: option names, then the value's name if any.
    local help options valued
    help=$("$cli" "$command" --help 2>/dev/null)
    options=$(awk '/^  -/ { for (i = 1; i <= NF; i++) { w = $i; sub(/,$/, "", w)
        if (w ~ /^-/) print w; else break } }' <<<"$help")
    valued=$(awk '/^  -/ { n = 0; for (i = 1; i <= NF; i++) { w = $i; sub(/,$/, "", w)
        if (w ~ /^-/) o[++n] = w; else { if (w ~ /^[A-Z]/) for (j = 1; j <= n; j++) print o[j]; break } } }' <<<"$help")
    if [[ -n "$prev" && "$prev" == -* ]] && grep -qxF -- "$prev" <<<"$valued"; then
        # A value of the user's own (a size, a rate, a text...).
        return 0
    fi

    if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return 0
    fi

    # Media files (profiles takes none).
    [ "$command" = profiles ] && return 0
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _zentrava_cli zentrava-cli
