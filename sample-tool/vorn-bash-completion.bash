# bash completion for the sample vorn tool
complete -W "--version --help" vorn
