# fish completion for lintaro-cli.

# The program takes no operands, so no file names unless an option asks for one.
complete -c lintaro-cli -f
# One line per option, as --help lists it; -x takes any word (or one of -a, a comma list
# for --require), -r -F a file.
complete -c lintaro-cli -s n -l count -x -d 'How many passwords to make'
complete -c lintaro-cli -s l -l length -x -d 'Letters in each password, 1 to 30'
complete -c lintaro-cli -s o -l output -r -F -d 'Replace FILE with the list'
complete -c lintaro-cli -l seed -x -d 'Make the reproducible list of SEED (predictable)'
complete -c lintaro-cli -l bits -x -d 'The shortest length whose worst-case strength reaches BITS'
complete -c lintaro-cli -l require -x -a '(__fish_complete_list , "string split , upper,digit,symbol")' -d 'Give each password what LIST names'
complete -c lintaro-cli -l group -x -d 'Write the letters in groups of N'
complete -c lintaro-cli -l separator -x -d 'Join the groups with C'
complete -c lintaro-cli -l users -r -F -d 'A password for each user name in FILE'
complete -c lintaro-cli -l format -x -a 'csv chpasswd htpasswd ldif ad-ldif' -d 'How --users pairs are written'
complete -c lintaro-cli -l hash -x -a 'yescrypt sha512crypt bcrypt' -d 'Write password hashes instead of the passwords'
complete -c lintaro-cli -l plain -r -F -d 'Also replace FILE with the user,password list'
complete -c lintaro-cli -l ldap-base -x -d 'The base of the entries of --format ldif or ad-ldif'
complete -c lintaro-cli -l ldap-rdn -x -a 'cn uid' -d 'How each name is an entry under the base'
complete -c lintaro-cli -l must-change -d 'The passwords are to be changed at the first sign-in'
complete -c lintaro-cli -l avoid -d 'Draw again any password that holds a listed word'
complete -c lintaro-cli -l avoid-file -r -F -d 'Avoid the words of FILE too'
complete -c lintaro-cli -l entropy -d 'Also print the strength in bits of a password'
complete -c lintaro-cli -l sheet -r -F -d 'Also replace FILE with the sheet of the same passwords'
complete -c lintaro-cli -l paper -x -a 'a4 letter' -d 'The paper of the sheet'
complete -c lintaro-cli -l qr -x -d 'A QR code on each card of TEMPLATE'
complete -c lintaro-cli -s h -l help -d 'Display the help and exit'
complete -c lintaro-cli -l version -d 'Output version information and exit'
