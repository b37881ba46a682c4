# Run as root, the script works only in a folder the asking user cannot change: root's own, not
# writable by others, and writable by its group only when that group is root's or the administrators'.
userCannotChange() {
  local it owner mode group
  it=$(/usr/bin/stat -f '%u %Lp %Sg' "$1") || return 1
  owner=${it%% *} it=${it#* }
  mode=${it%% *} group=${it#* }
  [[ $owner == 0 ]] && (( (8#$mode & 8#002) == 0 )) && { (( (8#$mode & 8#020) == 0 )) || [[ $group == wheel || $group == admin ]]; }
}
