# Sourced by the wrappers that hand a command a changed copy of an application:
#   run_with_app_copy COPY COMMAND...
# runs COMMAND with every argument "@APP@" replaced by the folder COPY.
run_with_app_copy() {
  local copy=$1 argument
  shift
  local command=()
  for argument in "$@"; do
    [[ $argument == @APP@ ]] && argument=$copy
    command+=("$argument")
  done
  "${command[@]}"
}
