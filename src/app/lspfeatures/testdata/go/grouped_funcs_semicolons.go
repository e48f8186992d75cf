package p; func A() {}; func B() {}

type T struct { X, Y int; Z string }

var v int; const c = 1
