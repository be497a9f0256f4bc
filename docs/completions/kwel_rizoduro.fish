# fish completion for kwel_rizoduro

set -l commands chat models tools tool health help
complete -c kwel_rizoduro -f

# --start and --stop stand before the subcommand only.
complete -c kwel_rizoduro -n "not __fish_seen_subcommand_from $commands" -l start -d 'Register all components with kwel_proc and start them'
complete -c kwel_rizoduro -n "not __fish_seen_subcommand_from $commands" -l stop -d 'Stop all components via kwel_proc'
complete -c kwel_rizoduro -l socket -r -F -d 'Unix socket path for the AI Broker server'
complete -c kwel_rizoduro -s m -l model -x -d 'Model to use (for chat)'
complete -c kwel_rizoduro -s h -l help -d 'Print help'

complete -c kwel_rizoduro -n "not __fish_seen_subcommand_from $commands" -a chat -d 'Start interactive chat session'
complete -c kwel_rizoduro -n "not __fish_seen_subcommand_from $commands" -a models -d 'List available models'
complete -c kwel_rizoduro -n "not __fish_seen_subcommand_from $commands" -a tools -d 'List MCP tools'
complete -c kwel_rizoduro -n "not __fish_seen_subcommand_from $commands" -a tool -d 'Call an MCP tool (placeholder)'
complete -c kwel_rizoduro -n "not __fish_seen_subcommand_from $commands" -a health -d 'Check server health'
complete -c kwel_rizoduro -n "not __fish_seen_subcommand_from $commands" -a help -d 'Print this message or the help of the given subcommand'
complete -c kwel_rizoduro -n "__fish_seen_subcommand_from help; and test (count (commandline -opc)) -le 2" -a "$commands"
