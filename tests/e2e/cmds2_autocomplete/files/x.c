/* Defines one global int, which starts at zero like all static storage. */
int x;
