# fish completion for lintaro-cli.

# The program takes no operands, so no file names unless an option asks for one.
complete -c lintaro-cli -f
# One line per option, as --help lists it; -x takes any word, -r -F a file.
complete -c lintaro-cli -s n -l count -x -d 'How many passwords to make'
complete -c lintaro-cli -s l -l length -x -d 'Letters in each password, 1 to 30'
complete -c lintaro-cli -s o -l output -r -F -d 'Replace FILE with the list'
complete -c lintaro-cli -l seed -x -d 'Make the reproducible list of SEED (predictable)'
complete -c lintaro-cli -l entropy -d 'Also print the strength in bits of a password'
complete -c lintaro-cli -s h -l help -d 'Display the help and exit'
complete -c lintaro-cli -l version -d 'Output version information and exit'
