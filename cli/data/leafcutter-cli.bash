# bash completion for leafcutter-cli: commands, their options, and PDF files or
# folders where a path is expected. The option lists are those of
# `leafcutter-cli COMMAND --help` (the install test compares them).

_leafcutter_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="remove scan info copy-pages render --help --version"
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi

    case $prev in
        --output-dir|--backup-dir)
            _filedir -d
            return ;;
        --report)
            _filedir '@(csv|txt)'
            return ;;
        --output)
            _filedir '@(png|bmp)'
            return ;;
        --format)
            COMPREPLY=($(compgen -W "png bmp" -- "$cur"))
            return ;;
        --page)
            COMPREPLY=($(compgen -W "last" -- "$cur"))
            return ;;
        --sheet)
            _filedir '@(pdf|png)'
            return ;;
        --pages|--tolerance|--crop|--fuzz|--suffix|--backup-suffix|--jobs|--dpi|--password)
            return ;;
    esac

    local options=""
    case ${words[1]} in
        remove)
            options="--pages --blank --tolerance --crop --fuzz --output-dir --suffix --backup-dir
                     --backup-suffix --report --jobs --quiet --progress --recursive --keep-structure
                     --password --help" ;;
        scan) options="--tolerance --crop --fuzz --recursive --jobs --sheet --password --help" ;;
        info) options="--recursive --json --verbose --password --help" ;;
        copy-pages) options="--password --help" ;;
        render) options="--page --dpi --output --format --password --help" ;;
        *) return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir pdf
} && complete -F _leafcutter_cli leafcutter-cli
