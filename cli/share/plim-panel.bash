# bash completion for plim-panel; works in bash 3.2 (macOS) and later.
# COMPREPLY from compgen's lines: bash 3.2 has no mapfile, and a file name may hold spaces.
_plim_panel_reply() {
    local lines noglob=""
    lines=$(compgen "$@")
    case $- in *f*) noglob=1 ;; esac
    set -f
    local IFS=$'\n'
    # shellcheck disable=SC2206
    COMPREPLY=($lines)
    [ -n "$noglob" ] || set +f
}

_plim_panel() {
    local cur prev command word i
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=""
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
    command=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        status | install | remove | verify)
            command=$word
            break
            ;;
        esac
    done
    if [ "$prev" = "--user" ]; then
        _plim_panel_reply -u -- "$cur"
        return 0
    fi
    local options
    case $command in
    status) options="--check --user --system --all-users --json --quiet -q --help -h" ;;
    install) options="--force --dry-run -n --user --system --json --quiet -q --help -h" ;;
    remove) options="--dry-run -n --user --system --all-users --json --quiet -q --help -h" ;;
    verify)
        if [ "${cur#-}" = "$cur" ]; then
            _plim_panel_reply -f -- "$cur"
            return 0
        fi
        options="--json --quiet -q --help -h"
        ;;
    *)
        if [ "${cur#-}" = "$cur" ]; then
            _plim_panel_reply -W "status install remove verify" -- "$cur"
            return 0
        fi
        options="--version --json --help -h"
        ;;
    esac
    _plim_panel_reply -W "$options" -- "$cur"
    return 0
}
complete -o default -F _plim_panel plim-panel
