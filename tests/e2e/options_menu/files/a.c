/* Defines a lone global int that is zero until something assigns it. */
int x;
