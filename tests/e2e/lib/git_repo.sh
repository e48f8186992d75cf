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
