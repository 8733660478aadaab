# bash completion for zentrovactl
_zentrovactl() {
    local cur prev words cword
    _init_completion -s 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    }
    local commands="state list log clear-log settings selftest calibrate panel-test power-on cancel-off
        simulate-failure test-mail power-off off-until-mains factory-reset battery-health-max set-battery-date
        step answer hash-password config metrics mail-settings nut-user"
    local options="--agent --password --password-hash --ask-password --timeout --wait --yes --json --raw --from
        --count --follow --config --all --output --users --help"
    local steps="hi-transfer lo-transfer selftest-interval alarm charge-for-on on-delay sensitivity
        low-battery-warning off-delay overheat-off-delay"
    local keys="EditRunBeforeShutDown CheckBoxRunPrgImmediateFaul EditRunPrgImmediateFaul SpinEditMinLoadEventFaul
        MaxWrkTimeAtBatEdit CheckBoxRunPrgFaulEventFaul CheckBoxWaitRunProgramFaul SpinEditWaitRunProgramFaul
        CheckBoxShutDownPCfaul ComboBoxMethodShutDownPCfaul CheckBoxSutDownUPSFaul CheckBoxRunPrgRestoreFaul
        EditRunPrgRestoreFaul SpinEditOverHeatVal CheckBoxOverHeatRunProg CheckBoxOverHeatWait SpinEditOverHeatWait
        CheckBoxOverHeatShutDownOrHibernate ComboBoxOverHeatShutDownMethod CheckBoxOverHeatUPSOff
        CheckBoxRunPrgPlanner CheckBoxWaitRunPrgPlanner SpinEditWaitRunPrgPlanner CheckBoxSutDownComputerPlanner
        ComboBoxMethodShutDownCompPlanner CheckBoxShutDownUPSPlanner"
    local mailkeys="MessageToEdit CheckBoxSendInformMes CheckBoxSendWarnMes CheckBoxSendCriticalMes MaxMessagePerHour
        SMTPServerEdit TlsConnect IpPortSMTPMail MessageFromEdit MessageEmailEdit AutorezCheckBox EmailUserNameEdit
        EmailPasswordEdit AddMessageTextMemo UseInternalMailService"

    case $prev in
    --config | --output | --users)
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    --agent | --password | --password-hash | --timeout | --wait | --from | --count)
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    # The command word and what follows it, options skipped.
    local i command="" args=()
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        --agent | --password | --password-hash | --timeout | --wait | --from | --count | --config | --output | --users)
            ((i++))
            ;;
        -*) ;;
        *)
            if [[ -z $command ]]; then command=${words[i]}; else args+=("${words[i]}"); fi
            ;;
        esac
    done
    case $command in
    "") COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
    step) [[ ${#args[@]} -eq 0 ]] && COMPREPLY=($(compgen -W "$steps" -- "$cur")) ;;
    answer) [[ ${#args[@]} -eq 0 ]] && COMPREPLY=($(compgen -W "act cancel" -- "$cur")) ;;
    config) [[ ${#args[@]} -eq 0 ]] && COMPREPLY=($(compgen -W "set-password" -- "$cur")) ;;
    nut-user) [[ ${#args[@]} -eq 0 ]] && COMPREPLY=($(compgen -W "add" -- "$cur")) ;;
    settings)
        if [[ ${#args[@]} -eq 0 ]]; then
            COMPREPLY=($(compgen -W "set describe" -- "$cur"))
        elif [[ ${args[0]} == set ]]; then
            compopt -o nospace 2>/dev/null
            COMPREPLY=($(compgen -W "$keys" -S = -- "$cur"))
        fi
        ;;
    mail-settings)
        if [[ ${#args[@]} -eq 0 ]]; then
            COMPREPLY=($(compgen -W "set" -- "$cur"))
        elif [[ ${args[0]} == set ]]; then
            compopt -o nospace 2>/dev/null
            COMPREPLY=($(compgen -W "$mailkeys" -S = -- "$cur"))
        fi
        ;;
    esac
}
complete -F _zentrovactl zentrovactl
