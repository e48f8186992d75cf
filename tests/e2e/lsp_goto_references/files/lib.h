/*
 * Supplies add together with its body, so an including file needs no other source to link.
 */
#pragma once
int add(int a, int b) { return a + b; }
