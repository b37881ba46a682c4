# Run as root, the script works only in a folder the asking user cannot change: root's own, not
# writable by others, and writable by its group only when that group is root's or the administrators';
# and with no ACL entry that lets anyone but root or the administrators write there (Linux, where ls
# marks an ACL with "+" but cannot say what it grants: with no ACL beyond the mode bits at all).
userCannotChange() {
  local it owner mode group acl
  it=$(/usr/bin/stat -f '%u %Lp %Sg' "$1") || return 1
  owner=${it%% *} it=${it#* }
  mode=${it%% *} group=${it#* }
  [[ $owner == 0 ]] && (( (8#$mode & 8#002) == 0 )) && { (( (8#$mode & 8#020) == 0 )) || [[ $group == wheel || $group == admin ]]; } || return 1
  acl=$(/bin/ls -lde "$1") || return 1
  ! printf '%s\n' "$acl" | /usr/bin/awk 'NR > 1 && / allow / && !/ (user:root|group:wheel|group:admin) / && /(write|append|add_|delete|chown)/ { found = 1 } END { exit !found }'
}
# Enters the folder $1 part by part, the one way root reaches a folder: it follows a link only where
# the user cannot change it (userCannotChange on the folder holding the link), otherwise steps only
# into a real subfolder of the folder it is in, and ends in a folder the user cannot change; as
# anyone else it just enters. With $2 "make" it makes what is missing. Returns 1 when root refuses
# the way, 2 when a part is missing or cannot be entered; when making, a failing mkdir or cd ends
# the script with its own status.
enterFolder() {
  local rest=$1/ part step
  if [[ $1 == /* ]]; then cd /; fi
  while [[ -n $rest ]]; do
    part=${rest%%/*} rest=${rest#*/} step=real
    if [[ -z $part || $part == . ]]; then continue; fi
    if [[ $USERID == 0 && -L ./$part ]]; then userCannotChange . || return 1; step=followed; fi
    if [[ ! -e ./$part && ! -L ./$part ]]; then [[ ${2:-} == make ]] || return 2; /bin/mkdir "./$part" || exit; fi
    if [[ $USERID == 0 ]]; then exec 3<.; fi
    if [[ ${2:-} == make ]]; then cd -P "./$part" || exit; else cd -P "./$part" 2>/dev/null || return 2; fi
    if [[ $USERID == 0 && $step == real ]] && ! [[ .. -ef /dev/fd/3 ]]; then return 1; fi
  done
  exec 3<&-
  if [[ $USERID == 0 ]] && ! userCannotChange .; then return 1; fi
}
