# bash completion for kwel_rizoduro                                -*- shell-script -*-

_kwel_rizoduro() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="chat models tools tool health help"
    local command="" arguments=0 i word

    # "--socket=PATH" comes as three words, the "=" in the middle.
    if [[ $cur == "=" ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        cur=""
    elif [[ $prev == "=" ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    case $prev in
        --socket)
            compopt -o filenames
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        -m | --model)
            return ;;
    esac

    # The first word that is neither an option nor an option's value is the subcommand.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --socket | -m | --model)
                [[ ${COMP_WORDS[i + 1]} == "=" ]] && ((i++))
                ((i++)) ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then command=$word; else ((arguments++)); fi ;;
        esac
    done

    if [[ $cur == -* ]]; then
        # --start and --stop stand before the subcommand only.
        local options="--socket -m --model -h --help"
        [[ -z $command ]] && options="--start --stop $options"
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    elif [[ -z $command || ($command == help && $arguments -eq 0) ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    fi
}
complete -F _kwel_rizoduro kwel_rizoduro
