# Repository builders for end-to-end cases: a setup script sources this file with
#   . "$E2E_LIB/git_repo.sh"
# The runner's fixed identity and dates make the commit ids the same on every run.

# new_repo DIR: makes DIR (created when missing) a repository on main with one commit,
# "initial", of the files in it.
new_repo() {
  mkdir -p "$1"
  git -C "$1" init -q
  git -C "$1" add -A
  git -C "$1" commit -q --allow-empty -m initial
}

# add_add_conflict DIR FILE: FILE added with different text on main and on a branch
# "side", then side merged into main, which stops with an add/add conflict on FILE.
add_add_conflict() {
  git -C "$1" checkout -q -b side
  echo side > "$1/$2"
  git -C "$1" add "$2"
  git -C "$1" commit -q -m "side $2"
  git -C "$1" checkout -q main
  echo main > "$1/$2"
  git -C "$1" add "$2"
  git -C "$1" commit -q -m "main $2"
  git -C "$1" merge -q side > /dev/null 2>&1 || true
}
