# The 200-line C file of the scroll cases, as a.c.
awk 'BEGIN {
  split("alpha beta gamma delta epsilon zeta eta theta iota kappa", name, " ")
  for (n = 1; n <= 200; n++)
    if (n % 10 == 1) printf "static int f_%03d(int a) { /* beta */\n", n
    else printf "  int v_%03d = a * %d + strlen(\"%s\"); // row %03d\n", n, n, name[n % 10 + 1], n
}' > a.c
