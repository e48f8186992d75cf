# three_file_commit DIR: a repository on main whose newest commit, "Rework the widgets"
# with a body paragraph, authored 2024-03-05T21:07:03+01:00, renames old.txt to
# moved.txt unchanged, changes line 3 of the 40-line f1.txt and inserts a line after
# its line 35, and appends two lines to f2.txt. A setup script sources this file with
#   . "$E2E_LIB/three_file_commit.sh"
. "$E2E_LIB/git_repo.sh"

three_file_commit() {
  mkdir -p "$1"
  i=1; while [ $i -le 40 ]; do echo "f1 line $i"; i=$((i+1)); done > "$1/f1.txt"
  printf 'f2 line 1\nf2 line 2\nf2 line 3\n' > "$1/f2.txt"
  printf 'kept as it was\n' > "$1/old.txt"
  new_repo "$1"
  git -C "$1" mv old.txt moved.txt
  sed -i 's/^f1 line 3$/f1 line three/; s/^f1 line 35$/f1 line 35\nf1 inserted/' "$1/f1.txt"
  printf 'f2 added 1\nf2 added 2\n' >> "$1/f2.txt"
  git -C "$1" add -A
  GIT_AUTHOR_DATE=2024-03-05T21:07:03+01:00 git -C "$1" commit -q \
    -m "Rework the widgets" -m "The body paragraph explains why the widgets moved."
}
