# bash completion for brellowctl
_brellowctl()
{
    local current=${COMP_WORDS[COMP_CWORD]}
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "status watch connect disconnect switch add-network sign-out open --help --version" -- "$current"))
    elif [ "$COMP_CWORD" -eq 2 ] && [ "${COMP_WORDS[1]}" = status ]; then
        COMPREPLY=($(compgen -W "--json" -- "$current"))
    elif [ "$COMP_CWORD" -eq 2 ] && [ "${COMP_WORDS[1]}" = open ]; then
        COMPREPLY=($(compgen -W "brellow://sign-in larkspan://sign-in" -- "$current"))
    else
        COMPREPLY=()
    fi
}
complete -F _brellowctl brellowctl
