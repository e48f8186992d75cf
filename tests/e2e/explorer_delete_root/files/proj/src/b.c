/* A single file-scope int without an initialiser, so it starts at zero. */
int x;
